// What the modules of the page share: the studio as the server last sent
// it, whether that is live, and the few helpers every view uses.

export const strip = '50';
// The keys of the panel, each shown on its control.
export const keys = { take: 't', undo: 'u', clear: 'Escape' };

export const page = {
  studio: { layout: [], panels: {}, devices: {}, status: {} },
  live: false, // the stream is up and the state is the server's
  statusAt: performance.now(), // when the status arrived: the clock runs on from there
  acting: 0, // actions sent and not yet answered
  frameAwaited: 0, // the frame that shows the last action answered
  frameSeen: 0,
};

export const $ = (selector) => document.querySelector(selector);

export function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// ---- the studio's names

export function deviceNamed(name) {
  return Object.values(page.studio.devices).find((device) => device.name === name);
}

export function entryName(device, database, index) {
  const names = device && device.names[String(database)];
  return (names && names[String(index)]) || '';
}
