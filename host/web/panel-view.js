// The panels as the operator sees them: the switcher strip and the shown
// sub-panel, drawn from the panel files' controls and kept showing what the
// studio's state says of them. A state told by colour is told as well by
// aria-pressed or aria-current, which the style marks with more than colour.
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
  const button = element('button', 'control button');
  button.type = 'button';
  button.append(element('span', 'button-label', declared.label));
  const key = keyOf(declared);
  if (key) {
    // Shown on the control, not read into its name.
    const hint = element('kbd', 'key', key.toUpperCase());
    hint.setAttribute('aria-hidden', 'true');
    button.append(hint);
    button.setAttribute('aria-keyshortcuts', key.toUpperCase());
  }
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

// A display is read when the operator goes to it; only the outcome line
// announces by itself.
function drawDisplay(declared) {
  const box = element('div', 'control display');
  box.append(element('span', 'label', declared.label), element('span', 'display-text'));
  return box;
}

function drawPages(declared) {
  const box = element('div', 'control pages');
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', declared.label || declared.name);
  box.append(element('span', 'label', declared.label), element('div', 'page-buttons'));
  return box;
}

function drawGrid(panelId, declared) {
  const box = element('div', `control grid ${declared.kind}`);
  box.setAttribute('role', 'group');
  box.setAttribute('aria-label', declared.label || declared.name);
  // Focused by the page when digits come for it; one Tab stop, its current item.
  box.tabIndex = -1;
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

// The grids of a panel, in its file's order: destination first where it has both.
export function gridsOf(panelId) {
  const made = drawn.get(panelId);
  if (!made) return [];
  return [...made.controls.values()].filter(({ declared }) => declared.kind === 'grid' || declared.kind === 'selector');
}

// The item of a grid that takes the Tab stop: the chosen one when shown, else the first.
export function currentItem(box) {
  const items = [...box.querySelectorAll('.item')];
  return items.find((item) => item.tabIndex === 0) || items[0] || null;
}

function rove(box, item) {
  for (const other of box.querySelectorAll('.item')) other.tabIndex = other === item ? 0 : -1;
}

// Moves the focus to `item` of its grid, which then holds the grid's Tab stop.
export function focusItem(item) {
  rove(item.closest('.control.grid'), item);
  item.focus();
}

// Whether `item` is one of grid `declared`'s items; says why not.
function itemExists(panelId, declared, item) {
  const panel = page.studio.panels[panelId];
  const state = panel && panel.controls[declared.name];
  if (state && item >= 1 && item <= state.items) return true;
  say(`${declared.label || declared.name} has items 1 to ${state ? state.items : 0}, not ${item}`, true);
  return false;
}

// A number typed into a grid: its page is turned to first when the item is
// on another, as the operator would with the page buttons.
async function chooseTyped(panelId, declared, item) {
  const state = page.studio.panels[panelId].controls[declared.name];
  const itemPage = Math.ceil(item / declared.pageSize);
  const layout = page.studio.layout.find((known) => known.id === panelId);
  const pages = layout && layout.controls.find((known) => known.kind === 'pages' && known.grid === declared.name);
  if (pages && itemPage !== state.page && !(await act('/api/page', { panel: panelId, control: pages.name, page: itemPage }))) return;
  await pick(panelId, declared.name, item, entryName(deviceNamed(declared.device), declared.database, item));
}

// Digits, Backspace and Enter typed into grid `box`. A number chosen moves
// the digits on to the panel's next grid (a source after its destination)
// at once, so that the keys typed while the choice is on its way go there.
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
    if (!itemExists(panelId, declared, item)) return;
    const grids = gridsOf(panelId);
    const next = grids[grids.findIndex((grid) => grid.element === box) + 1];
    if (next) takeDigits(next.element);
    chooseTyped(panelId, declared, item);
  }
}

// Gives grid `box` the focus, for the digits to come, and says so.
export function takeDigits(box) {
  const item = currentItem(box);
  if (item) focusItem(item);
  else box.focus();
  showDigitsGrid(box);
}

export function showDigitsGrid(box) {
  const declared = box && drawn.get(box.closest('.panel').dataset.panel).controls.get(box.dataset.control).declared;
  $('#keys-grid').textContent = declared ? declared.label || declared.name : "the panel's first grid";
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
    box.setAttribute('aria-label', panel.title || panel.file);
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
    // The Take's time-out is told beside it, in text of its own.
    if (declared.name === 'Take') body.append(element('p', 'take-note'));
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

// Whether a button's statesheet lights it: a chosen line, a level that is
// on. The Take's own statesheets are its flash, not a state.
function litByStatesheet(declared, statesheet) {
  if (declared.name === 'Take' || declared.name === 'Undo') return null;
  if (statesheet === 'ZKSourceSelected' || statesheet === 'ZK_TakeHigh') return true;
  if (statesheet === 'ZKSourceDeselected' || statesheet === 'ZK_TakeLow') return false;
  return null;
}

function showButton(panelId, declared, box, state) {
  box.disabled = !state.enabled;
  if (panelId === strip) {
    // The strip's button of the sub-panel in view.
    const shownPanel = page.studio.panels[declared.name.replace(/^Pnl_/, '')];
    if (shownPanel && shownPanel.shown) box.setAttribute('aria-current', 'page');
    else box.removeAttribute('aria-current');
    return;
  }
  const lit = litByStatesheet(declared, state.properties.statesheet);
  if (lit === null) box.removeAttribute('aria-pressed');
  else box.setAttribute('aria-pressed', String(lit));
  if (declared.name !== 'Take') return;
  // The flash ran out with nothing taken: the choices have to be made again.
  const timedOut = !state.enabled && Boolean(state.disabledByClock);
  box.closest('.panel').classList.toggle('take-timed-out', timedOut);
  box.parentElement.querySelector('.take-note').textContent = timedOut ? 'Take timed out \u2014 choose again' : '';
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
    for (let number = 1; number <= state.pages; number++) {
      const button = element('button', 'page-button', String(number));
      button.type = 'button';
      button.dataset.page = String(number);
      button.setAttribute('aria-label', `page ${number}`);
      button.addEventListener('click', () => turnPage(panelId, declared.name, number));
      buttons.append(button);
    }
  }
  for (const button of buttons.children) {
    const marked = Number(button.dataset.page) === state.page;
    button.classList.toggle('marked', marked);
    if (marked) button.setAttribute('aria-current', 'true');
    else button.removeAttribute('aria-current');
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
    const hadFocus = items.contains(document.activeElement);
    if (hadFocus) box.focus();
    items.replaceChildren();
    for (let item = first; item <= last; item++) {
      const button = element('button', 'item');
      button.type = 'button';
      button.tabIndex = -1;
      button.dataset.item = String(item);
      button.append(element('span', 'item-number', String(item)), element('span', 'item-name'));
      button.addEventListener('click', () => pick(panelId, declared.name, item, entryName(device, declared.database, item)));
      items.append(button);
    }
    if (items.firstElementChild) items.firstElementChild.tabIndex = 0;
    if (hadFocus && items.firstElementChild) focusItem(items.firstElementChild);
  }
  let chosen = null;
  for (const button of items.children) {
    const item = Number(button.dataset.item);
    button.querySelector('.item-name').textContent = entryName(device, declared.database, item);
    const isChosen = item === state.selected;
    button.classList.toggle('chosen', isChosen);
    button.setAttribute('aria-pressed', String(isChosen));
    if (isChosen) chosen = button;
    button.disabled = !state.enabled;
  }
  // The chosen item holds the Tab stop, unless the operator is moving in the grid.
  if (chosen && !items.contains(document.activeElement)) rove(box, chosen);
  box.querySelector('.grid-none').disabled = !state.enabled;
  box.dataset.items = String(state.items);
}

// Shows every drawn panel as the state has it; returns the sub-panels in view.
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
        case 'button': showButton(id, declared, box, state); break;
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
