// The command trace: every line the host printed, filtered by kind and text,
// following its newest line unless the reader has scrolled back.
import { $, element } from './page-state.js';

const traceKinds = ['step', 'message', 'command', 'note', 'debug', 'violation', 'failure'];
const traceShown = new Set(traceKinds);

function traceVisible(line, filter) {
  return traceShown.has(line.dataset.kind) && (!filter || line.textContent.toLowerCase().includes(filter));
}

// The trace follows its newest line unless the reader has scrolled back.
let traceFollows = true;
let traceScrolledTo = 0;

export function addTrace(entries) {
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

export function startTrace() {
  drawTraceKinds();
  $('#trace-filter').addEventListener('input', filterTrace);
  $('#trace-lines').addEventListener('scroll', (event) => {
    // A resize of the pane moves nothing back; only the reader does.
    const list = event.target;
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - 8) traceFollows = true;
    else if (list.scrollTop < traceScrolledTo - 8) traceFollows = false;
  });
}
