// The page of ulvo-host serve. The server pushes the studio's state and the
// command trace as server-sent events, read once for all pages of the
// browser by a shared worker (stream.js); the page draws the switcher strip
// and the shown sub-panel from the panel files' controls and sends the
// operator's clicks and keys back as the events the host would send.
//
// Its modules, by concern: requests.js (actions and what their answers
// say), panel-view.js, side-pane.js, trace-view.js, keys.js; page-state.js
// holds what they share. stream.js, a classic script the shared worker
// loads too, gives followEvents and applyChanges.
import { $, page } from './page-state.js';
import { releaseKeys, startKeys } from './keys.js';
import { drawLayout, showPanels } from './panel-view.js';
import { say } from './requests.js';
import { followShownPanels, showClock, showRouters, showStatus, startSidePane } from './side-pane.js';
import { addTrace, startTrace } from './trace-view.js';

function onState(changed) {
  if ('status' in changed) page.statusAt = performance.now();
  if ('layout' in changed) drawLayout();
  if ('devices' in changed) showRouters();
  if ('panels' in changed || 'devices' in changed || 'layout' in changed) followShownPanels(showPanels());
  if ('status' in changed) showStatus();
}

let everLive = false;

// While the stream is down the page shows it, and sends nothing: what it
// shows may be out of date. It is live again with the next whole state.
function onLink(message) {
  $('#connection').textContent = message.note;
  $('#connection').classList.toggle('lost', !message.live);
  // A page with nothing drawn yet says plainly why, where the panel would be.
  $('#link-notice').hidden = message.live || page.studio.layout.length > 0;
  $('#link-notice').textContent = message.live ? '' : `No panel yet: ${message.note}.`;
  if (message.live) return;
  page.live = false;
  document.body.classList.add('offline');
  showClock();
}

function onWhole(message) {
  // The panels are drawn again only when their files changed: the control
  // the operator is typing into keeps the focus.
  page.studio = structuredClone(message.state);
  // A server started again numbers its frames afresh.
  page.frameSeen = page.studio.status.frame || 0;
  page.frameAwaited = 0;
  $('#trace-lines').replaceChildren();
  addTrace(message.trace);
  page.live = true;
  document.body.classList.remove('offline');
  onState(page.studio);
  if (everLive) say('reconnected: the whole state is loaded again');
  everLive = true;
}

function onMessage(message) {
  switch (message.type) {
    case 'link': onLink(message); break;
    case 'whole': onWhole(message); break;
    case 'changes': {
      page.studio = applyChanges(page.studio, message.changes);
      onState(message.changes);
      page.frameSeen = page.studio.status.frame || page.frameSeen;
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
  const receive = (message) => window.ulvoPage.receive(message);
  if (typeof SharedWorker === 'function') {
    const worker = new SharedWorker('events-worker.js');
    worker.port.addEventListener('message', (event) => receive(event.data));
    worker.port.start();
    window.addEventListener('pagehide', () => worker.port.postMessage('leaving'));
  } else {
    followEvents(receive);
  }
}

// What the page holds, and where its messages go, for the console and the
// browser tests: a test holds frames back by replacing `receive`.
window.ulvoPage = { page, onMessage, receive: onMessage };

function start() {
  // The panel alone (?view=panel), for a tablet at the operator's desk.
  document.body.classList.toggle('panel-only', new URLSearchParams(location.search).get('view') === 'panel');
  startTrace();
  startSidePane();
  startKeys();
  listen();
}

start();
