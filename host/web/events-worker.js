// The one event stream that every page of a browser shares: a browser keeps
// only a few connections open to one server, and a stream a page holds is
// one of them. Each page gets what the stream holds as it joins, then every
// message as it comes.
'use strict';

importScripts('stream.js');

const pages = new Set();

const held = followEvents((message) => {
  for (const page of pages) page.postMessage(message);
});

self.addEventListener('connect', (event) => {
  const page = event.ports[0];
  pages.add(page);
  page.addEventListener('message', (message) => {
    if (message.data === 'leaving') pages.delete(page);
  });
  page.start();
  page.postMessage({ type: 'link', live: held.live, note: held.note });
  if (held.live && held.whole) page.postMessage({ type: 'whole', state: held.whole.state, trace: held.whole.trace });
});
