// The event stream of ulvo-host serve, read by the shared worker that all
// pages of a browser share (events-worker.js), or by a page itself where
// shared workers are not to be had. It reconnects by itself, with backoff,
// after a dropped stream, a restart of the server or a refusal, and keeps
// the whole state and the trace, so that a page that joins late is drawn at
// once.
'use strict';

const traceKept = 5000;
const firstRetry = 500; // ms; doubled on each failed attempt
const lastRetry = 5000;
const silenceAllowed = 40000; // ms without a byte, beacons included, before the stream counts as gone

// `target` with the merge patch `changes` applied: members set, null removes.
function applyChanges(target, changes) {
  if (changes === null || typeof changes !== 'object' || Array.isArray(changes)) return changes;
  const result = target !== null && typeof target === 'object' && !Array.isArray(target) ? target : {};
  for (const [key, value] of Object.entries(changes)) {
    if (value === null) delete result[key];
    else result[key] = applyChanges(result[key], value);
  }
  return result;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Follows /api/events for good. `tell(message)` hears, in order:
//   { type: 'link', live, note }      the stream came up, or went (note says why and when it retries)
//   { type: 'whole', state, trace }   everything, on each (re)connection
//   { type: 'changes', changes }      what changed, as a merge patch of the state
//   { type: 'trace', lines }          new trace lines
// Returns what it holds now, for a reader that joins later.
function followEvents(tell) {
  const held = { live: false, note: 'connecting', whole: null };

  function link(live, note) {
    held.live = live;
    held.note = note;
    tell({ type: 'link', live, note });
  }

  function onFrame(event, data) {
    if (event === 'whole') {
      held.whole = { state: data.state, trace: data.trace.slice(-traceKept) };
      tell({ type: 'whole', state: held.whole.state, trace: held.whole.trace });
    } else if (event === 'changes' && held.whole) {
      held.whole.state = applyChanges(held.whole.state, data);
      tell({ type: 'changes', changes: data });
    } else if (event === 'trace' && held.whole) {
      held.whole.trace.push(...data);
      if (held.whole.trace.length > traceKept) held.whole.trace.splice(0, held.whole.trace.length - traceKept);
      tell({ type: 'trace', lines: data });
    }
  }

  // Reads frames until the stream ends; true when it was ever live.
  async function readStream(response, abort) {
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    let silence = setTimeout(() => abort.abort(), silenceAllowed);
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        clearTimeout(silence);
        silence = setTimeout(() => abort.abort(), silenceAllowed);
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const frame = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let event = 'message';
          let data = '';
          for (const line of frame.split('\n')) {
            if (line.startsWith('event: ')) event = line.slice(7);
            else if (line.startsWith('data: ')) data += line.slice(6);
          }
          if (data) onFrame(event, JSON.parse(data));
        }
      }
    } finally {
      clearTimeout(silence);
    }
  }

  async function follow() {
    let retry = firstRetry;
    for (;;) {
      const abort = new AbortController();
      let why;
      try {
        const response = await fetch('/api/events', { cache: 'no-store', signal: abort.signal });
        if (response.ok) {
          link(true, 'live');
          retry = firstRetry;
          await readStream(response, abort);
          why = 'the connection was lost';
        } else {
          const answer = await response.json().catch(() => ({}));
          // Refused for want of room: every stream the server keeps is in use.
          why = response.status === 503
            ? `all of the server's stream slots are taken (${answer.error || 'it is full'})`
            : answer.error || `the server answered ${response.status}`;
        }
      } catch (error) {
        why = abort.signal.aborted ? 'the server went silent' : 'the server cannot be reached';
      }
      link(false, `${why}; this page tries again by itself in ${(retry / 1000).toFixed(1)} s`);
      await pause(retry);
      retry = Math.min(retry * 2, lastRetry);
      link(false, `${why}; trying again now`);
    }
  }

  follow();
  return held;
}
