// The operator's actions as requests to the server, and what the page says
// of their answers: the outcome line under the panel (the page's one live
// region) tells what the studio did with each.
import { $, page } from './page-state.js';

// An action not answered by then shows as pending on its control.
const pendingAfter = 250; // ms

let messageTimer = 0;
// A passing note for what is not the operator's action on the panel (the
// side pane's doings, a reconnection).
export function say(text, isError) {
  const message = $('#message');
  message.textContent = text;
  message.classList.toggle('error', Boolean(isError));
  message.classList.add('visible');
  clearTimeout(messageTimer);
  messageTimer = setTimeout(() => message.classList.remove('visible'), 4000);
}

const answeredHooks = [];
// `hook` runs whenever an action is answered (or fails).
export function whenAnswered(hook) {
  answeredHooks.push(hook);
}

// Sends an action; the answer, or null when it was refused or not sent.
// `refused(text)` hears why, when given; else the page says it in passing.
// Until it is answered, and the page has the frame that shows what it did,
// the panel keys are held (a press may bring up another panel).
export async function act(path, body, refused = (text) => say(text, true)) {
  if (!page.live) {
    refused(`not sent: ${$('#connection').textContent}`);
    return null;
  }
  page.acting++;
  try {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({}));
    if (!response.ok) {
      refused(answer.error || `${path}: ${response.status}`);
      return null;
    }
    page.frameAwaited = Math.max(page.frameAwaited, answer.frame || 0);
    return answer;
  } catch (error) {
    refused(`the server cannot be reached: ${error.message}`);
    return null;
  } finally {
    page.acting--;
    for (const hook of answeredHooks) hook();
  }
}

// ---- the outcome line

function declaredControl(panelId, name) {
  const panel = page.studio.layout.find((known) => known.id === panelId);
  return panel && panel.controls.find((declared) => declared.name === name);
}

// The levels a route carried, by the labels of the panel's level buttons
// ("Lvl_…", level 1 first): ", levels VIDEO, AUDIO, TIME".
function levelText(panelId, levels) {
  const panel = page.studio.layout.find((known) => known.id === panelId);
  const buttons = panel ? panel.controls.filter((declared) => declared.name.startsWith('Lvl_')) : [];
  // A route with no level named is one whose router has no levels (the
  // level buttons of the CAR line choose routers, not levels).
  if (!buttons.length || !levels.length) return '';
  return `, levels ${levels.map((level) => (buttons[level - 1] ? buttons[level - 1].label : String(level))).join(', ')}`;
}

function routeText(panelId, route, undoing) {
  const end = (kind, number, name) => (name ? `${number} ${name}` : `${kind} ${number}`);
  const ends = `${route.router}: ${end('destination', route.destination, route.destinationName)}` +
    ` \u2190 ${end('source', route.source, route.sourceName)}`;
  const levels = route.levels ? levelText(panelId, route.levels) : '';
  if (!route.made) return `${ends}${levels} asked for, but the router has no such crosspoint`;
  return `${ends}${levels} ${undoing ? 'put back' : 'routed'}`;
}

// What the outcome line says now, for a second Take to refer to.
let shown = { panel: null, control: null, routes: [] };

function tell(text, kind) {
  const line = $('#outcome');
  line.textContent = text;
  line.className = `outcome${kind ? ` ${kind}` : ''}`;
}

function tellOutcome(action, answer) {
  shown = { panel: action.panel, control: action.control, routes: answer.routes };
  const undoing = action.control === 'Undo';
  if (answer.routes.length) {
    const routes = answer.routes.map((route) => routeText(action.panel, route, undoing)).join('; ');
    tell(action.kind === 'press' ? `${action.what}: ${routes}` : `${action.what} — ${routes}`);
  } else if (action.control === 'Take' || undoing) {
    tell(`${action.what}: no route was sent`, 'none');
  } else if (action.kind === 'pick') {
    tell(`${action.what} chosen`);
  } else if (action.kind === 'page') {
    tell(`${action.what} shown`);
  } else {
    tell(`${action.what}: pressed; ${answer.commands ? `the script answered with ${answer.commands} command${answer.commands === 1 ? '' : 's'}, no route` : 'the script sent nothing back'}`, 'none');
  }
}

// A Take refused while the line still shows that same Take's route: the
// second of a double press, which the first already took.
function alreadyTaken(action) {
  return action.control === 'Take' && shown.panel === action.panel && shown.control === 'Take' &&
    shown.routes.some((route) => route.made);
}

// ---- the operator's actions on a panel

// The element that shows control `name` of panel `panelId`.
function controlElement(panelId, name) {
  return document.querySelector(`.panel[data-panel="${CSS.escape(panelId)}"] [data-control="${CSS.escape(name)}"]`);
}

async function operate(action, path, body) {
  const box = controlElement(action.panel, action.control);
  const pending = setTimeout(() => {
    if (box) {
      box.classList.add('pending');
      box.setAttribute('aria-busy', 'true');
    }
    $('#connection').dataset.pending = `waiting for the script (${action.what})`;
    $('#connection').classList.add('pending');
  }, pendingAfter);
  const answer = await act(path, body, (text) => {
    if (alreadyTaken(action)) {
      tell(`${action.what}: already taken \u2014 ${shown.routes.map((route) => routeText(action.panel, route, false)).join('; ')}`);
    } else {
      shown = { panel: null, control: null, routes: [] };
      tell(`${action.what}: ${text}`, 'error');
    }
  });
  clearTimeout(pending);
  if (box) {
    box.classList.remove('pending');
    box.removeAttribute('aria-busy');
  }
  $('#connection').classList.remove('pending');
  delete $('#connection').dataset.pending;
  if (answer) tellOutcome(action, answer);
  return answer;
}

// A control as the outcome line names it: Take and Undo by their names, as
// the keys call them; the others by their labels.
const labelOf = (panel, control) => {
  const declared = declaredControl(panel, control);
  if (control === 'Take' || control === 'Undo') return control;
  return (declared && declared.label) || control;
};

export function press(panel, control) {
  return operate({ kind: 'press', panel, control, what: labelOf(panel, control) }, '/api/press', { panel, control });
}

export function pick(panel, control, item, itemName) {
  const what = `${labelOf(panel, control)}: ${item ? `${item}${itemName ? ` ${itemName}` : ''}` : '\u22121 (clear)'}`;
  return operate({ kind: 'pick', panel, control, what }, '/api/pick', { panel, control, item });
}

export function turnPage(panel, control, pageNumber) {
  return operate({ kind: 'page', panel, control, what: `${labelOf(panel, control)}: page ${pageNumber}` },
    '/api/page', { panel, control, page: pageNumber });
}

// The outcome line told directly: what a key did that sent nothing.
export const tellOperator = (text) => tell(text, 'none');
