// The keyboard: the panel keys, digits typed into a grid, and the arrows
// that move within one.
import { $, keys, page, strip } from './page-state.js';
import { drawn, focusItem, gridsOf, showDigitsGrid, takeDigits, typeIntoGrid } from './panel-view.js';
import { press, tellOperator, turnPage, whenAnswered } from './requests.js';

// The panel keys go to the panel in view. While something the operator did
// is on its way (a press may bring up another panel) they are held, shown
// as held, and used in order once the page shows what it did: never on a
// panel that is no longer in view.
const held = []; // { key, target }

const behind = () => page.acting > 0 || page.frameSeen < page.frameAwaited;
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
  const [first] = gridsOf(shownPanelId());
  if (!first) return null;
  takeDigits(first.element);
  return first.element;
}

function panelKey(key, target) {
  if (panelWide(key)) return true;
  const grid = gridOf(target);
  // Digits find a grid of their own when none has the focus.
  if (/^[0-9]$/.test(key)) return Boolean(grid) || gridsOf(shownPanelId()).length > 0;
  if (!grid) return false;
  // Enter with nothing typed is the focused item's own click.
  return key !== 'Enter' ? key === 'Backspace'
    : held.length > 0 || grid.querySelector('.grid-typed').textContent !== '';
}

// Esc clears the choices with the panel's own control for it: its Cancel;
// else its page buttons, each turned to the page it shows, as the script's
// page buttons do (unlike "clear (-1)", this arms nothing).
function clearChoices(id, made) {
  if (made.controls.has('Cancel')) {
    press(id, 'Cancel');
    return;
  }
  let cleared = false;
  for (const { declared } of made.controls.values()) {
    if (declared.kind !== 'pages') continue;
    const state = page.studio.panels[id] && page.studio.panels[id].controls[declared.name];
    if (state && state.enabled && state.page >= 1) {
      turnPage(id, declared.name, state.page);
      cleared = true;
    }
  }
  if (!cleared) tellOperator('Esc: nothing to clear — this panel has no control that clears its choices');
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
  clearChoices(id, made);
}

// The arrows move among a grid's items, Home and End to its ends; up and
// down by a row as the items are laid out.
const moves = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

function moveInGrid(item, key) {
  const items = [...item.parentElement.children];
  const at = items.indexOf(item);
  const columns = Math.max(1, items.filter((other) => other.offsetTop === items[0].offsetTop).length);
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[key];
  const to = key === 'Home' ? 0 : key === 'End' ? items.length - 1 : Math.min(Math.max(at + step, 0), items.length - 1);
  focusItem(items[to]);
}

function showHeld() {
  $('#keys-held').textContent = held.length ? `held until the panel is shown: ${held.map(({ key }) => keyName(key)).join(' ')}` : '';
}

export function releaseKeys() {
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
  if (moves.has(key) && target instanceof Element && target.matches('.control.grid .item')) {
    event.preventDefault();
    moveInGrid(target, key);
    return;
  }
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

export function startKeys() {
  document.addEventListener('keydown', onKey, true);
  // The page says which grid the digits go to.
  document.addEventListener('focusin', (event) => {
    const grid = gridOf(event.target);
    if (grid) showDigitsGrid(grid);
  });
  whenAnswered(releaseKeys);
}
