// The page of ulvo-host serve. The server pushes the studio's state and the
// command trace as server-sent events, read once for all pages of the
// browser by a shared worker (stream.js); the page draws the switcher strip
// and the shown sub-panel from the panel files' controls and sends the
// operator's clicks and keys back as the events the host would send.
'use strict';

const strip = '50';
const traceKinds = ['step', 'message', 'command', 'note', 'debug', 'violation', 'failure'];
const changedFor = 1500; // ms a router row stays marked after its source changed
// The keys of the panel, each shown on its control.
const keys = { take: 't', undo: 'u', clear: 'Escape' };

let studio = { layout: [], panels: {}, devices: {}, status: {} };
let live = false; // the stream is up and the state is the server's
let statusAt = performance.now(); // when the status arrived: the clock runs on from there
let drawnLayout = '';
const drawn = new Map(); // panel id -> { element, controls: Map(name -> { declared, element }) }
const sourceSeen = new Map(); // "device/destination" -> source, to mark what changed

const $ = (selector) => document.querySelector(selector);

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// ---- requests

let messageTimer = 0;
function say(text, isError) {
  const message = $('#message');
  message.textContent = text;
  message.classList.toggle('error', Boolean(isError));
  message.classList.add('visible');
  clearTimeout(messageTimer);
  messageTimer = setTimeout(() => message.classList.remove('visible'), 4000);
}

// Sends an action; the answer, or null when it was refused or not sent.
// Until it is answered, and the page has the frame that shows what it did,
// the panel keys are held (a press may bring up another panel).
async function act(path, body) {
  if (!live) {
    say(`not sent: ${$('#connection').textContent}`, true);
    return null;
  }
  acting++;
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
    frameAwaited = Math.max(frameAwaited, answer.frame || 0);
    return answer;
  } catch (error) {
    say(`the server cannot be reached: ${error.message}`, true);
    return null;
  } finally {
    acting--;
    releaseKeys();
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

const press = (panel, control) => operate(control, '/api/press', { panel, control });
const pick = (panel, control, item) => operate(`${control} ${item || 'clear'}`, '/api/pick', { panel, control, item });
const turnPage = (panel, control, page) => operate(`${control} page ${page}`, '/api/page', { panel, control, page });

// ---- the studio's names

function deviceNamed(name) {
  return Object.values(studio.devices).find((device) => device.name === name);
}

function entryName(device, database, index) {
  const names = device && device.names[String(database)];
  return (names && names[String(index)]) || '';
}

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
  const panel = studio.panels[panelId];
  const state = panel && panel.controls[declared.name];
  if (!state || item < 1 || item > state.items) {
    say(`${declared.label || declared.name} has items 1 to ${state ? state.items : 0}, not ${item}`, true);
    return;
  }
  const page = Math.ceil(item / declared.pageSize);
  const layout = studio.layout.find((known) => known.id === panelId);
  const pages = layout && layout.controls.find((known) => known.kind === 'pages' && known.grid === declared.name);
  if (pages && page !== state.page && !(await act('/api/page', { panel: panelId, control: pages.name, page }))) return;
  await pick(panelId, declared.name, item);
}

function typeIntoGrid(box, key) {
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

function drawLayout() {
  const text = JSON.stringify(studio.layout);
  if (text === drawnLayout) return;
  drawnLayout = text;
  drawn.clear();
  $('#strip').replaceChildren();
  $('#shown').replaceChildren();
  for (const panel of studio.layout) {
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

function showPanels() {
  for (const [id, made] of drawn) {
    const panel = studio.panels[id];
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
  if (shown.join() !== lastShown) {
    lastShown = shown.join();
    followShownRouter(shown);
  }
}

// When another sub-panel comes up, the router state shows the router its
// grids work on, if they work on one.
let lastShown = '';
function followShownRouter(shown) {
  for (const id of shown) {
    const panel = studio.layout.find((known) => known.id === id);
    const grid = panel && panel.controls.find((declared) => declared.device && (deviceNamed(declared.device) || {}).router);
    if (grid) {
      $('#router-choice').value = grid.device;
      showRouterTable();
      return;
    }
  }
}

// ---- the side pane: routers, device events, clock

function fillDeviceChoices(select, devices) {
  const names = devices.map((device) => device.name);
  const now = [...select.options].map((option) => option.value);
  if (JSON.stringify(names) === JSON.stringify(now)) return;
  const kept = select.value;
  select.replaceChildren(...names.map((name) => new Option(name, name)));
  if (names.includes(kept)) select.value = kept;
}

function showRouters() {
  const routers = Object.values(studio.devices).filter((device) => device.router);
  const choice = $('#router-choice');
  const first = choice.options.length === 0;
  fillDeviceChoices(choice, routers);
  if (first && deviceNamed('CTA SDI Router')) choice.value = 'CTA SDI Router';
  fillDeviceChoices($('#route-form [name=device]'), routers);
  fillDeviceChoices($('#rename-form [name=device]'), Object.values(studio.devices));
  showRouterTable();
}

function showRouterTable() {
  const device = deviceNamed($('#router-choice').value);
  const body = $('#router-table tbody');
  body.replaceChildren();
  if (!device) return;
  const now = performance.now();
  const destinations = device.sizes['1'] || 0;
  for (let destination = 1; destination <= destinations; destination++) {
    const source = device.crosspoints[String(destination)] || 0;
    const key = `${device.number}/${destination}`;
    const seen = sourceSeen.get(key);
    if (!seen || seen.source !== source) {
      sourceSeen.set(key, { source, at: seen ? now : -Infinity });
    }
    const row = element('tr');
    row.dataset.destination = String(destination);
    row.dataset.source = String(source);
    const since = now - sourceSeen.get(key).at;
    if (since < changedFor) {
      row.classList.add('changed');
      setTimeout(() => row.classList.remove('changed'), changedFor - since);
    }
    const watched = device.watches.some(([low, high]) => destination >= low && destination <= high);
    row.classList.toggle('watched', watched);
    row.append(
      element('td', 'number', String(destination)),
      element('td', 'name', entryName(device, 1, destination)),
      element('td', 'number source', String(source)),
      element('td', 'name source-name', entryName(device, 0, source)),
    );
    body.append(row);
  }
}

function clockText(time) {
  return `${(time / 1000).toFixed(3)}s`;
}

function showClock() {
  const status = studio.status;
  const running = Boolean(status.running) && live;
  const now = (status.now || 0) + (running ? performance.now() - statusAt : 0);
  $('#clock-time').textContent = clockText(Math.floor(now));
  $('#clock-time').classList.toggle('paused', !running);
}

function showStatus() {
  const status = studio.status;
  const file = (status.library || '').split('/').pop();
  $('#library').textContent = status.loaded ? file : `${file} (not loaded)`;
  $('#library').title = status.library || '';
  $('#clock-run').disabled = Boolean(status.running);
  $('#clock-pause').disabled = !status.running;
  const timers = status.timers || [];
  $('#clock-step').disabled = timers.length === 0;
  $('#clock-timers').textContent = timers.length
    ? `timers ${timers.map((timer) => `${timer.id} (${timer.interval} ms)`).join(', ')}`
    : 'no timer runs';
  $('#violations').textContent = status.violations
    ? `${status.violations} violation${status.violations === 1 ? '' : 's'} of the host contract`
    : '';
  const crash = status.crash;
  $('#crash').hidden = !crash;
  $('#crash-text').textContent = !crash ? ''
    : crash.notAnswering ? `The script was not answering, and was ended: ${crash.signal} during ${crash.step}.`
      : `The script crashed: ${crash.signal} during ${crash.step}.`;
  showWarnings(status.warnings || []);
  showClock();
}

// What the studio's files say otherwise than the script reads them.
function showWarnings(warnings) {
  $('#warnings').hidden = warnings.length === 0;
  $('#warnings-head').textContent = `The studio's files: ${warnings.length} warning${warnings.length === 1 ? '' : 's'}`;
  const list = $('#warnings-list');
  if (JSON.stringify(warnings) === JSON.stringify([...list.children].map((item) => item.textContent))) return;
  list.replaceChildren(...warnings.map((warning) => element('li', '', warning)));
}

// ---- the trace

const traceShown = new Set(traceKinds);

function traceVisible(line, filter) {
  return traceShown.has(line.dataset.kind) && (!filter || line.textContent.toLowerCase().includes(filter));
}

// The trace follows its newest line unless the reader has scrolled back.
let traceFollows = true;
let traceScrolledTo = 0;

function addTrace(entries) {
  const list = $('#trace-lines');
  const filter = $('#trace-filter').value.toLowerCase();
  for (const entry of entries) {
    const line = element('li', `trace-line kind-${entry.kind}`, entry.text);
    line.dataset.kind = entry.kind;
    line.hidden = !traceVisible(line, filter);
    list.append(line);
  }
  while (list.childElementCount > traceKept) list.firstElementChild.remove();
  if (traceFollows) {
    list.scrollTop = list.scrollHeight;
    traceScrolledTo = list.scrollTop;
  }
}

function filterTrace() {
  const filter = $('#trace-filter').value.toLowerCase();
  for (const line of $('#trace-lines').children) line.hidden = !traceVisible(line, filter);
}

function drawTraceKinds() {
  const box = $('#trace-kinds');
  for (const kind of traceKinds) {
    const label = element('label', `trace-kind kind-${kind}`);
    const check = element('input');
    check.type = 'checkbox';
    check.checked = true;
    check.dataset.kind = kind;
    check.addEventListener('change', () => {
      if (check.checked) traceShown.add(kind);
      else traceShown.delete(kind);
      filterTrace();
    });
    label.append(check, ` ${kind}`);
    box.append(label);
  }
}

// ---- the push channel

function onState(changed) {
  if ('status' in changed) statusAt = performance.now();
  if ('layout' in changed) drawLayout();
  if ('devices' in changed) showRouters();
  if ('panels' in changed || 'devices' in changed || 'layout' in changed) showPanels();
  if ('status' in changed) showStatus();
}

let everLive = false;

// While the stream is down the page shows it, and sends nothing: what it
// shows may be out of date. It is live again with the next whole state.
function onLink(message) {
  $('#connection').textContent = message.note;
  $('#connection').classList.toggle('lost', !message.live);
  if (message.live) return;
  live = false;
  document.body.classList.add('offline');
  showClock();
}

function onWhole(message) {
  // The panels are drawn again only when their files changed: the control
  // the operator is typing into keeps the focus.
  studio = structuredClone(message.state);
  // A server started again numbers its frames afresh.
  frameSeen = studio.status.frame || 0;
  frameAwaited = 0;
  $('#trace-lines').replaceChildren();
  addTrace(message.trace);
  live = true;
  document.body.classList.remove('offline');
  onState(studio);
  if (everLive) say('reconnected: the whole state is loaded again');
  everLive = true;
}

function onMessage(message) {
  switch (message.type) {
    case 'link': onLink(message); break;
    case 'whole': onWhole(message); break;
    case 'changes': {
      studio = applyChanges(studio, message.changes);
      onState(message.changes);
      frameSeen = studio.status.frame || frameSeen;
      releaseKeys();
      break;
    }
    case 'trace': addTrace(message.lines); break;
    default: break;
  }
}

// One stream for all pages of this browser, through a shared worker; a page
// reads its own where there are none.
function listen() {
  if (typeof SharedWorker === 'function') {
    const worker = new SharedWorker('events-worker.js');
    worker.port.addEventListener('message', (event) => onMessage(event.data));
    worker.port.start();
    window.addEventListener('pagehide', () => worker.port.postMessage('leaving'));
  } else {
    followEvents(onMessage);
  }
}

// ---- the keyboard

// The panel keys go to the panel in view. While something the operator did
// is on its way (a press may bring up another panel) they are held, shown
// as held, and used in order once the page shows what it did: never on a
// panel that is no longer in view.
const held = []; // { key, target }
let acting = 0; // actions sent and not yet answered
let frameAwaited = 0; // the frame that shows the last action answered
let frameSeen = 0;

const behind = () => acting > 0 || frameSeen < frameAwaited;
// Take, Undo and Esc act on the whole panel in view; the other keys on a grid.
const panelWide = (key) => key === keys.take || key === keys.undo || key === keys.clear;
const keyName = (key) => (key === keys.clear ? 'Esc' : key.length === 1 ? key.toUpperCase() : key);

function shownPanelId() {
  for (const [id, made] of drawn) if (id !== strip && !made.element.hidden) return id;
  return null;
}

const gridOf = (target) => (target instanceof Element ? target.closest('.control.grid') : null);

// The grid that digits go to: the one they were typed into while its panel
// is in view, else the first grid of the panel in view, given the focus.
function gridInView(target) {
  const grid = gridOf(target);
  if (grid && !grid.closest('.panel').hidden) return grid;
  const made = drawn.get(shownPanelId());
  const first = made && [...made.controls.values()].find(({ declared }) => declared.kind === 'grid' || declared.kind === 'selector');
  if (!first) return null;
  first.element.focus();
  return first.element;
}

function panelKey(key, target) {
  if (panelWide(key)) return true;
  const grid = gridOf(target);
  if (!grid) return false;
  // Enter with nothing typed is the focused item's own click.
  return key !== 'Enter' ? /^[0-9]$/.test(key) || key === 'Backspace'
    : held.length > 0 || grid.querySelector('.grid-typed').textContent !== '';
}

function useKey(key, target) {
  if (!panelWide(key)) {
    const grid = gridInView(target);
    if (grid) typeIntoGrid(grid, key);
    return;
  }
  const id = shownPanelId();
  const made = id && drawn.get(id);
  if (!made) return;
  if (key === keys.take || key === keys.undo) {
    const name = key === keys.take ? 'Take' : 'Undo';
    // Sent even when the page shows the control disabled: the server knows
    // better than a page that may be a frame behind, and says why it refuses.
    if (made.controls.has(name)) press(id, name);
    return;
  }
  // A grid's choice is cleared by turning it to the page it shows, as the
  // script's page buttons do: unlike "clear (-1)", this arms nothing.
  for (const { declared } of made.controls.values()) {
    if (declared.kind !== 'pages') continue;
    const state = studio.panels[id] && studio.panels[id].controls[declared.name];
    if (state && state.enabled && state.page >= 1) turnPage(id, declared.name, state.page);
  }
}

function showHeld() {
  $('#keys-held').textContent = held.length ? `held until the panel is shown: ${held.map(({ key }) => keyName(key)).join(' ')}` : '';
}

function releaseKeys() {
  while (held.length && !behind()) {
    const { key, target } = held.shift();
    useKey(key, target);
  }
  showHeld();
}

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (!panelKey(key, target)) return;
  event.preventDefault();
  event.stopPropagation();
  if (behind() || held.length) {
    held.push({ key, target });
    showHeld();
  } else {
    useKey(key, target);
  }
}

function start() {
  drawTraceKinds();
  $('#trace-filter').addEventListener('input', filterTrace);
  $('#trace-lines').addEventListener('scroll', (event) => {
    // A resize of the pane moves nothing back; only the reader does.
    const list = event.target;
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - 8) traceFollows = true;
    else if (list.scrollTop < traceScrolledTo - 8) traceFollows = false;
  });
  $('#router-choice').addEventListener('change', showRouterTable);
  $('#clock-run').addEventListener('click', () => act('/api/clock', { action: 'run' }));
  $('#clock-pause').addEventListener('click', () => act('/api/clock', { action: 'pause' }));
  $('#clock-step').addEventListener('click', () => act('/api/clock', { action: 'step' }));
  $('#route-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.target;
    act('/api/route', {
      device: form.device.value,
      source: Number(form.source.value),
      destination: Number(form.destination.value),
    });
  });
  $('#rename-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const form = event.target;
    act('/api/rename', {
      device: form.device.value,
      database: Number(form.database.value),
      index: Number(form.index.value),
      text: form.text.value,
    });
  });
  $('#reload').addEventListener('click', async () => {
    if (await act('/api/reload', {})) say('the script is loaded again');
  });
  document.addEventListener('keydown', onKey, true);
  setInterval(showClock, 100);
  listen();
}

start();
