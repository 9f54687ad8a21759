// The operator's actions as requests to the server, and what the page says
// of their answers.
import { $, page } from './page-state.js';

let messageTimer = 0;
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
// Until it is answered, and the page has the frame that shows what it did,
// the panel keys are held (a press may bring up another panel).
export async function act(path, body) {
  if (!page.live) {
    say(`not sent: ${$('#connection').textContent}`, true);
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
      say(answer.error || `${path}: ${response.status}`, true);
      return null;
    }
    page.frameAwaited = Math.max(page.frameAwaited, answer.frame || 0);
    return answer;
  } catch (error) {
    say(`the server cannot be reached: ${error.message}`, true);
    return null;
  } finally {
    page.acting--;
    for (const hook of answeredHooks) hook();
  }
}

// ---- what the operator did, and what it routed

function routeText(route) {
  const name = (text) => (text ? ` ${text}` : '');
  return `${route.router}: ${route.destinationName ? '' : 'destination '}${route.destination}${name(route.destinationName)}` +
    ` \u2190 ${route.sourceName ? '' : 'source '}${route.source}${name(route.sourceName)}` +
    (route.made ? ' routed' : ' asked for, but the router has no such crosspoint');
}

// The line under the panel says what the last action routed, and stays
// until the next one.
function tellOutcome(what, answer) {
  const line = $('#outcome');
  line.classList.toggle('none', !answer.routes.length);
  if (answer.routes.length) line.textContent = `${what}: ${answer.routes.map(routeText).join('; ')}`;
  else if (/^(Take|Undo)$/.test(what)) line.textContent = `${what}: no route was sent`;
  else line.textContent = '';
}

async function operate(what, path, body) {
  $('#outcome').textContent = '';
  const answer = await act(path, body);
  if (answer) tellOutcome(what, answer);
}

export const press = (panel, control) => operate(control, '/api/press', { panel, control });
export const pick = (panel, control, item) => operate(`${control} ${item || 'clear'}`, '/api/pick', { panel, control, item });
export const turnPage = (panel, control, page) => operate(`${control} page ${page}`, '/api/page', { panel, control, page });
