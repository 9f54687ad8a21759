// The side pane: the router state, the studio's own doings (a route made
// elsewhere, a name changed), the clock and the script's status.
import { $, deviceNamed, element, entryName, page } from './page-state.js';
import { act, say } from './requests.js';

const changedFor = 1500; // ms a router row stays marked after its source changed
const sourceSeen = new Map(); // "device/destination" -> source, to mark what changed

function fillDeviceChoices(select, devices) {
  const names = devices.map((device) => device.name);
  const now = [...select.options].map((option) => option.value);
  if (JSON.stringify(names) === JSON.stringify(now)) return;
  const kept = select.value;
  select.replaceChildren(...names.map((name) => new Option(name, name)));
  if (names.includes(kept)) select.value = kept;
}

export function showRouters() {
  const routers = Object.values(page.studio.devices).filter((device) => device.router);
  const choice = $('#router-choice');
  const first = choice.options.length === 0;
  fillDeviceChoices(choice, routers);
  if (first && deviceNamed('CTA SDI Router')) choice.value = 'CTA SDI Router';
  fillDeviceChoices($('#route-form [name=device]'), routers);
  fillDeviceChoices($('#rename-form [name=device]'), Object.values(page.studio.devices));
  showRouterTable();
}

export function showRouterTable() {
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

export function showClock() {
  const status = page.studio.status;
  const running = Boolean(status.running) && page.live;
  const now = (status.now || 0) + (running ? performance.now() - page.statusAt : 0);
  $('#clock-time').textContent = clockText(Math.floor(now));
  $('#clock-time').classList.toggle('paused', !running);
}

export function showStatus() {
  const status = page.studio.status;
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
  showSharing(status.screens || 0);
  showClock();
}

// All screens drive the one panel of the one script, as the facility's
// host does: a source picked on one is taken by another.
function showSharing(screens) {
  $('#sharing').textContent = screens > 1
    ? `${screens} screens share this panel: a choice made on one is a choice on all`
    : '';
}

// What the studio's files say otherwise than the script reads them.
function showWarnings(warnings) {
  $('#warnings').hidden = warnings.length === 0;
  $('#warnings-head').textContent = `The studio's files: ${warnings.length} warning${warnings.length === 1 ? '' : 's'}`;
  const list = $('#warnings-list');
  if (JSON.stringify(warnings) === JSON.stringify([...list.children].map((item) => item.textContent))) return;
  list.replaceChildren(...warnings.map((warning) => element('li', '', warning)));
}

// When another sub-panel comes up, the router state shows the router its
// grids work on, if they work on one.
let lastShown = '';
export function followShownPanels(shown) {
  if (shown.join() === lastShown) return;
  lastShown = shown.join();
  for (const id of shown) {
    const panel = page.studio.layout.find((known) => known.id === id);
    const grid = panel && panel.controls.find((declared) => declared.device && (deviceNamed(declared.device) || {}).router);
    if (grid) {
      $('#router-choice').value = grid.device;
      showRouterTable();
      return;
    }
  }
}

// The side pane's own controls: the router shown, the clock, the studio's
// doings and a reload.
// The side pane folds away, and starts folded on a screen narrower than
// this: the panel has the room.
const unfoldedFrom = 1280; // px

function fold(folded) {
  document.body.classList.toggle('side-folded', folded);
  $('#side-toggle').setAttribute('aria-expanded', String(!folded));
  $('#side-body').hidden = folded;
}

export function startSidePane() {
  fold(window.innerWidth < unfoldedFrom);
  $('#side-toggle').addEventListener('click', () => fold(!document.body.classList.contains('side-folded')));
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
  setInterval(showClock, 100);
}
