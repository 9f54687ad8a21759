// The panels as the operator sees them: the switcher strip and the shown
// sub-panel, drawn from the panel files' controls and kept showing what the
// studio's state says of them.
import { $, deviceNamed, element, entryName, keys, page, strip } from './page-state.js';
import { act, pick, press, say, turnPage } from './requests.js';

let drawnLayout = '';
export const drawn = new Map(); // panel id -> { element, controls: Map(name -> { declared, element }) }

// ---- drawing a panel from its file's controls

function keyOf(declared) {
  if (declared.name === 'Take') return keys.take;
  if (declared.name === 'Undo') return keys.undo;
  return '';
}

function drawButton(panelId, declared) {
  const button = element('button', 'control button', declared.label);
  button.type = 'button';
  const key = keyOf(declared);
  if (key) {
    button.append(element('kbd', 'key', key.toUpperCase()));
    button.title = `${declared.label} (key ${key.toUpperCase()})`;
  }
  if (declared.name === 'Take') button.append(element('span', 'take-note'));
  button.addEventListener('click', () => press(panelId, declared.name));
  return button;
}

function drawAlarm(panelId, declared) {
  const box = element('div', 'control alarm');
  const button = element('button', 'alarm-button', declared.label);
  button.type = 'button';
  button.addEventListener('click', () => press(panelId, declared.name));
  box.append(button, element('span', 'alarm-state'));
  return box;
}

function drawDisplay(declared) {
  const box = element('div', 'control display');
  box.append(element('span', 'label', declared.label), element('output', 'display-text'));
  return box;
}

function drawPages(declared) {
  const box = element('div', 'control pages');
  box.append(element('span', 'label', declared.label), element('div', 'page-buttons'));
  return box;
}

function drawGrid(panelId, declared) {
  const box = element('div', `control grid ${declared.kind}`);
  // A grid takes the keyboard when focused: digits, then Enter, choose.
  box.tabIndex = 0;
  box.title = 'click here, then type a number and Enter to choose it';
  const head = element('div', 'grid-head');
  const none = element('button', 'grid-none', 'clear (\u22121)');
  none.type = 'button';
  none.title = 'sends the value -1; the script treats it as a choice of its own, which arms the Take like any other';
  none.addEventListener('click', () => pick(panelId, declared.name, 0));
  head.append(element('span', 'label', declared.label), element('span', 'grid-page'), element('span', 'grid-typed'), none);
  box.append(head, element('div', 'items'));
  // Digits typed stay while the focus is anywhere in the grid, its items included.
  box.addEventListener('focusout', (event) => {
    if (!box.contains(event.relatedTarget)) box.querySelector('.grid-typed').textContent = '';
  });
  return box;
}

// A number typed into a grid: its page is turned to first when the item is
// on another, as the operator would with the page buttons.
async function chooseTyped(panelId, declared, item) {
  const panel = page.studio.panels[panelId];
  const state = panel && panel.controls[declared.name];
  if (!state || item < 1 || item > state.items) {
    say(`${declared.label || declared.name} has items 1 to ${state ? state.items : 0}, not ${item}`, true);
    return;
  }
  const itemPage = Math.ceil(item / declared.pageSize);
  const layout = page.studio.layout.find((known) => known.id === panelId);
  const pages = layout && layout.controls.find((known) => known.kind === 'pages' && known.grid === declared.name);
  if (pages && itemPage !== state.page && !(await act('/api/page', { panel: panelId, control: pages.name, page: itemPage }))) return;
  await pick(panelId, declared.name, item);
}

export function typeIntoGrid(box, key) {
  const panelId = box.closest('.panel').dataset.panel;
  const { declared } = drawn.get(panelId).controls.get(box.dataset.control);
  const typed = box.querySelector('.grid-typed');
  if (/^[0-9]$/.test(key)) {
    typed.textContent = (typed.textContent + key).slice(-6);
  } else if (key === 'Backspace') {
    typed.textContent = typed.textContent.slice(0, -1);
  } else if (key === 'Enter' && typed.textContent) {
    const item = Number(typed.textContent);
    typed.textContent = '';
    chooseTyped(panelId, declared, item);
  }
}

function drawControl(panelId, declared) {
  switch (declared.kind) {
    case 'button': return drawButton(panelId, declared);
    case 'alarm': return drawAlarm(panelId, declared);
    case 'display': return drawDisplay(declared);
    case 'pages': return drawPages(declared);
    default: return drawGrid(panelId, declared);
  }
}

function drawPanel(panel) {
  const box = element('section', 'panel');
  box.dataset.panel = panel.id;
  box.hidden = true;
  if (panel.id !== strip) {
    const head = element('h2', 'panel-title', panel.title || panel.file);
    const file = element('a', 'panel-file', `panel ${panel.id} · ${panel.file}`);
    file.href = `/panels/${encodeURIComponent(panel.id)}`;
    file.target = '_blank';
    head.append(file);
    box.append(head);
  }
  const body = element('div', 'panel-body');
  const controls = new Map();
  let lastKind = '';
  for (const declared of panel.controls) {
    // Displays and buttons each keep to rows of their own.
    const kind = declared.kind === 'display' ? 'display' : 'other';
    if (lastKind && kind !== lastKind) body.append(element('div', 'row-break'));
    lastKind = kind;
    const drawnControl = drawControl(panel.id, declared);
    drawnControl.dataset.control = declared.name;
    drawnControl.dataset.kind = declared.kind;
    body.append(drawnControl);
    controls.set(declared.name, { declared, element: drawnControl });
  }
  box.append(body);
  return { element: box, controls };
}

export function drawLayout() {
  const text = JSON.stringify(page.studio.layout);
  if (text === drawnLayout) return;
  drawnLayout = text;
  drawn.clear();
  $('#strip').replaceChildren();
  $('#shown').replaceChildren();
  for (const panel of page.studio.layout) {
    const made = drawPanel(panel);
    drawn.set(panel.id, made);
    (panel.id === strip ? $('#strip') : $('#shown')).append(made.element);
  }
}

// ---- what the controls show now

function showButton(box, state) {
  box.disabled = !state.enabled;
  const note = box.querySelector('.take-note');
  if (!note) return;
  // The flash ran out with nothing taken: the choices have to be made again.
  const timedOut = !state.enabled && Boolean(state.disabledByClock);
  note.textContent = timedOut ? 'Take timed out \u2014 choose again' : '';
  box.classList.toggle('timed-out', timedOut);
}

function showAlarm(box, state) {
  box.querySelector('.alarm-button').disabled = !state.enabled;
  const alarm = state.properties.alarm || '';
  const value = state.properties.value || '';
  box.querySelector('.alarm-state').textContent = alarm || value ? `${alarm} ${value}`.trim() : 'no alarm';
}

function showDisplay(box, state) {
  box.querySelector('.display-text').textContent = state.properties.text || '';
}

function showPages(panelId, declared, box, state) {
  const buttons = box.querySelector('.page-buttons');
  if (buttons.childElementCount !== state.pages) {
    buttons.replaceChildren();
    for (let page = 1; page <= state.pages; page++) {
      const button = element('button', 'page-button', String(page));
      button.type = 'button';
      button.dataset.page = String(page);
      button.addEventListener('click', () => turnPage(panelId, declared.name, page));
      buttons.append(button);
    }
  }
  for (const button of buttons.children) {
    button.classList.toggle('marked', Number(button.dataset.page) === state.page);
    button.disabled = !state.enabled;
  }
}

function showGrid(panelId, declared, box, state) {
  box.querySelector('.grid-page').textContent =
    state.pages > 1 ? `page ${state.page} of ${state.pages}` : `${state.items} items`;
  const device = deviceNamed(declared.device);
  const first = (state.page - 1) * declared.pageSize + 1;
  const last = Math.min(first + declared.pageSize - 1, state.items);
  const items = box.querySelector('.items');
  const shownRange = `${first}-${last}`;
  if (items.dataset.range !== shownRange) {
    items.dataset.range = shownRange;
    // An item that had the focus goes with its page: the grid keeps it, and
    // the digits typed so far.
    if (items.contains(document.activeElement)) box.focus();
    items.replaceChildren();
    for (let item = first; item <= last; item++) {
      const button = element('button', 'item');
      button.type = 'button';
      button.dataset.item = String(item);
      button.append(element('span', 'item-number', String(item)), element('span', 'item-name'));
      button.addEventListener('click', () => pick(panelId, declared.name, item));
      items.append(button);
    }
  }
  for (const button of items.children) {
    const item = Number(button.dataset.item);
    button.querySelector('.item-name').textContent = entryName(device, declared.database, item);
    button.classList.toggle('chosen', item === state.selected);
    button.disabled = !state.enabled;
  }
  box.querySelector('.grid-none').disabled = !state.enabled;
  box.dataset.items = String(state.items);
}

export function showPanels() {
  for (const [id, made] of drawn) {
    const panel = page.studio.panels[id];
    if (!panel) continue;
    made.element.hidden = !panel.shown;
    for (const [name, { declared, element: box }] of made.controls) {
      const state = panel.controls[name];
      if (!state) continue;
      box.dataset.statesheet = state.properties.statesheet || '';
      box.classList.toggle('disabled', !state.enabled);
      switch (declared.kind) {
        case 'button': showButton(box, state); break;
        case 'alarm': showAlarm(box, state); break;
        case 'display': showDisplay(box, state); break;
        case 'pages': showPages(id, declared, box, state); break;
        default: showGrid(id, declared, box, state); break;
      }
    }
  }
  const shown = [...drawn].filter(([id, made]) => id !== strip && !made.element.hidden).map(([id]) => id);
  $('#shown').classList.toggle('empty', shown.length === 0);
  return shown;
}
