// What the server answers to requests that are malformed, unknown or not
// allowed: a clear 4xx, and the studio left as it was. Only the page's own
// files and the files of loaded panels are ever served.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { exampleStudio, startServer } from './harness.mjs';

let server;
let origin;

// A request sent as written: the path is not normalised on the way.
function send({ method = 'GET', path, body, headers = {} }) {
  return new Promise((resolve, reject) => {
    const request = http.request(`${origin}/`, { method, path, headers }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text }));
    });
    request.on('error', reject);
    if (body !== undefined) request.write(body);
    request.end();
  });
}

// A request written byte for byte; resolves with all that comes back.
function raw(text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(new URL(origin).port), '127.0.0.1', () => socket.write(text));
    let received = '';
    socket.on('data', (chunk) => { received += chunk; });
    socket.on('close', () => resolve(received));
    socket.on('error', reject);
  });
}

const json = { 'Content-Type': 'application/json' };
const post = (path, body, headers = json) =>
  send({ method: 'POST', path, body: typeof body === 'string' ? body : JSON.stringify(body), headers });

async function state() {
  const answer = await send({ path: '/api/state' });
  assert.equal(answer.status, 200);
  return JSON.parse(answer.text);
}

before(async () => {
  server = await startServer({ paused: true });
  origin = server.url.replace(/\/$/, '');
});
after(async () => { await server.stop(); });

describe('files', () => {
  test('the page and the files of loaded panels are served', async () => {
    const page = await send({ path: '/' });
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /^text\/html/);
    assert.match(page.text, /<script type="module" src="app.js">/);
    const panel = await send({ path: '/panels/3' });
    assert.equal(panel.status, 200);
    assert.match(panel.headers['content-type'], /^application\/xml/);
    assert.match(panel.text, /<panel title="CTA video X-Y">/);
  });

  const outside = [
    '/../../etc/passwd',
    '/%2e%2e/%2e%2e/etc/passwd',
    '/..%2f..%2fetc%2fpasswd',
    '/panels/../../run.sh',
    '/panels/..%2f..%2frun.sh',
    '/panels/VideoXY.ulvo_ui',
    '/panels/99',
    '/app.js/../../serve/server.cpp',
    '/.hidden',
    '/server.cpp',
  ];
  for (const path of outside) {
    test(`nothing else is served: ${path}`, async () => {
      const answer = await send({ path });
      assert.equal(answer.status, 404);
      assert.ok(JSON.parse(answer.text).error, 'the answer says why');
    });
  }
});

describe('requests that change nothing', () => {
  const cases = [
    { name: 'a body that is not JSON', path: '/api/press', body: '{"panel": "50",', status: 400, error: /not JSON/ },
    { name: 'a body that is not an object', path: '/api/press', body: '[1,2]', status: 400, error: /object/ },
    { name: 'a missing field', path: '/api/press', body: { panel: '50' }, status: 400, error: /'control'/ },
    { name: 'an unknown field', path: '/api/press', body: { panel: '50', control: 'Pnl_3', force: true },
      status: 400, error: /unknown field 'force'/ },
    { name: 'a number where a text belongs', path: '/api/press', body: { panel: 50, control: 'Pnl_3' },
      status: 400, error: /text for 'panel'/ },
    { name: 'a text where a number belongs', path: '/api/pick', body: { panel: '3', control: 'DestBtn', item: '5' },
      status: 400, error: /whole number/ },
    { name: 'a negative item', path: '/api/pick', body: { panel: '3', control: 'DestBtn', item: -1 },
      status: 400, error: /whole number/ },
    { name: 'a page beyond 32 bits', path: '/api/page', body: { panel: '3', control: 'SrcGrp', page: 2 ** 40 },
      status: 400, error: /whole number/ },
    { name: 'an unknown clock action', path: '/api/clock', body: { action: 'rewind' }, status: 400, error: /rewind/ },
    { name: 'a form instead of JSON', path: '/api/press', body: 'panel=50&control=Pnl_3',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, status: 415, error: /JSON/ },
    { name: 'JSON sent as plain text', path: '/api/press', body: { panel: '50', control: 'Pnl_3' },
      headers: { 'Content-Type': 'text/plain' }, status: 415, error: /JSON/ },
    { name: 'an unknown request', path: '/api/explode', body: {}, status: 404, error: /no request/ },
    { name: 'a disabled control', path: '/api/press', body: { panel: '3', control: 'Take' }, status: 409,
      error: /not shown|disabled/ },
    { name: 'a control the panel does not carry', path: '/api/press', body: { panel: '50', control: 'Pnl_9' },
      status: 409, error: /no control Pnl_9/ },
    { name: 'a panel that is not shown', path: '/api/pick', body: { panel: '3', control: 'DestBtn', item: 5 },
      status: 409, error: /not shown/ },
    { name: 'an item beyond the grid', path: '/api/pick', body: { panel: '50', control: 'Pnl_3', item: 1 },
      status: 409, error: /not a grid/ },
    { name: 'a route beyond the router', path: '/api/route',
      body: { device: 'CTA SDI Router', source: 7, destination: 201 }, status: 409, error: /destinations 1 to 200/ },
    { name: 'an unknown device', path: '/api/rename', body: { device: 'Toaster', database: 0, index: 1, text: 'x' },
      status: 409, error: /no instrument 'Toaster'/ },
    { name: 'a step with no timer running', path: '/api/clock', body: { action: 'step' }, status: 409,
      error: /no timer/ },
    { name: 'a number beyond what JSON numbers hold', path: '/api/pick',
      body: '{"panel": "3", "control": "DestBtn", "item": 1e400}', status: 400, error: /not JSON/ },
    { name: 'a number beyond 64 bits', path: '/api/pick',
      body: '{"panel": "3", "control": "DestBtn", "item": 18446744073709551617}', status: 400 },
    { name: 'a fraction where a whole number belongs', path: '/api/pick',
      body: { panel: '3', control: 'DestBtn', item: 5.5 }, status: 400, error: /whole number/ },
    { name: 'a content type that only begins like JSON', path: '/api/press', body: { panel: '50', control: 'Pnl_3' },
      headers: { 'Content-Type': 'application/jsonfoo' }, status: 415, error: /JSON/ },
    { name: 'a rename in a database the device does not have', path: '/api/rename',
      body: { device: 'CTA SDI Router', database: 7, index: 1, text: 'x' }, status: 409, error: /no database 7; it has 0, 1/ },
    { name: 'a rename beyond the entries of the database', path: '/api/rename',
      body: { device: 'CTA SDI Router', database: 1, index: 201, text: 'x' }, status: 409, error: /entries 0 to 200, not 201/ },
    { name: 'a rename longer than a studio entry holds', path: '/api/rename',
      body: { device: 'CTA SDI Router', database: 1, index: 5, text: 'x'.repeat(256) }, status: 400, error: /at most 255/ },
    { name: 'a request from another origin', path: '/api/press', body: { panel: '50', control: 'Pnl_3' },
      headers: { ...json, Origin: 'http://studio.example' }, status: 403, error: /origin/ },
    { name: 'a request a browser sent from another site', path: '/api/press', body: { panel: '50', control: 'Pnl_3' },
      headers: { ...json, 'Sec-Fetch-Site': 'cross-site' }, status: 403, error: /origin/ },
    { name: 'a body too large, sent in chunks', path: '/api/rename',
      body: { device: 'CTA SDI Router', database: 0, index: 1, text: 'x'.repeat(100000) }, status: 413 },
    { name: 'a body too large, its length stated', path: '/api/rename',
      body: JSON.stringify({ device: 'CTA SDI Router', database: 0, index: 1, text: 'x'.repeat(100000) }),
      headers: { ...json, 'Content-Length': '100060' }, status: 413 },
  ];

  test('each gets its 4xx with a reason, and the studio is as it was', async () => {
    const before = await state();
    for (const { name, path, body, headers, status, error } of cases) {
      const answer = await post(path, body, headers);
      assert.equal(answer.status, status, `${name}: ${answer.text}`);
      assert.match(answer.headers['content-type'], /^application\/json/, name);
      if (error) assert.match(JSON.parse(answer.text).error, error, name);
    }
    assert.deepEqual(await state(), before);
  });

  test('a request with the wrong method is refused, naming the right one', async () => {
    const get = await send({ path: '/api/press' });
    assert.equal(get.status, 405);
    assert.equal(get.headers.allow, 'POST');
    const postState = await post('/api/state', {});
    assert.equal(postState.status, 405);
    assert.equal(postState.headers.allow, 'GET, HEAD');
    for (const [method, target] of [['PUT', '/api/press'], ['DELETE', '/api/press'], ['PATCH', '/api/press'],
      ['OPTIONS', '/api/press'], ['TRACE', '/'], ['CONNECT', '127.0.0.1:22'], ['PROPFIND', '/']]) {
      const answer = await raw(`${method} ${target} HTTP/1.1\r\nHost: ${origin.slice(7)}\r\nContent-Length: 2\r\n` +
        'Connection: close\r\n\r\n{}');
      assert.match(answer, /^HTTP\/1\.1 405 /, method);
      assert.match(answer, /\r\nAllow: GET, HEAD, POST\r\n/, method);
    }
    const head = await send({ method: 'HEAD', path: '/api/state' });
    assert.equal(head.status, 200);
    assert.equal(head.text, '');
    assert.ok(Number(head.headers['content-length']) > 0, 'HEAD tells the length GET would send');
  });

  test('a request that cannot be read as HTTP gets its status and the connection closes', async () => {
    const host = `Host: ${origin.slice(7)}\r\n`;
    const cases = [
      { name: 'a head over 16 kB', text: `GET / HTTP/1.1\r\n${host}X-Big: ${'x'.repeat(17000)}\r\n\r\n`, status: 431 },
      { name: 'a transfer coding other than chunked', text: `POST /api/press HTTP/1.1\r\n${host}Transfer-Encoding: gzip\r\n\r\n`,
        status: 501 },
      { name: 'both a length and chunks', text: `POST /api/press HTTP/1.1\r\n${host}Content-Length: 2\r\n` +
        'Transfer-Encoding: chunked\r\n\r\n{}', status: 400 },
      { name: 'a length that is not a number', text: `POST /api/press HTTP/1.1\r\n${host}Content-Length: 2x\r\n\r\n{}`,
        status: 400 },
      { name: 'a chunk size that is not hex', text: `POST /api/press HTTP/1.1\r\n${host}Transfer-Encoding: chunked\r\n\r\n` +
        'zz\r\n{}\r\n0\r\n\r\n', status: 400 },
      { name: 'another HTTP version', text: `GET / HTTP/2.0\r\n${host}\r\n`, status: 505 },
      { name: 'a request line without a version', text: 'GET /\r\n\r\n', status: 400 },
      { name: 'a header without a colon', text: `GET / HTTP/1.1\r\n${host}Broken header\r\n\r\n`, status: 400 },
    ];
    for (const { name, text, status } of cases) assert.match(await raw(text), new RegExp(`^HTTP/1\\.1 ${status} `), name);
    // The near miss: a chunked body that is well formed is read.
    const chunked = await raw(`POST /api/press HTTP/1.1\r\n${host}Content-Type: application/json\r\n` +
      'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n' +
      '10\r\n{"panel": "50", \r\n13\r\n"control": "Pnl_1"}\r\n0\r\n\r\n');
    assert.match(chunked, /^HTTP\/1\.1 200 /);
  });

  test('an event stream is not served to a request another origin makes', async () => {
    for (const headers of [{ 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'image' }, { Origin: 'http://studio.example' }]) {
      // The status is enough: a stream served by mistake would never end.
      const status = await new Promise((resolve, reject) => {
        const request = http.get(`${origin}/api/events`, { headers }, (response) => {
          resolve(response.statusCode);
          request.destroy();
        });
        request.on('error', reject);
      });
      assert.equal(status, 403, JSON.stringify(headers));
    }
  });

  test('a rename within the device\'s databases is made, and a newline in it cannot start a trace line', async () => {
    const answer = await post('/api/rename', { device: 'CTA SDI Router', database: 1, index: 5,
      text: "Mon 5\n  << PS '1' 'Forged.ulvo_ui'" });
    assert.equal(answer.status, 200, answer.text);
    const sdi = Object.values((await state()).devices).find((device) => device.name === 'CTA SDI Router');
    assert.equal(sdi.names['1']['5'], "Mon 5\n  << PS '1' 'Forged.ulvo_ui'", 'the studio keeps the text as sent');
  });

  test('a request that names another host is refused: a page elsewhere cannot drive the studio', async () => {
    const before = await state();
    const answer = await post('/api/press', { panel: '50', control: 'Pnl_3' },
      { ...json, Host: 'studio.example:80' });
    assert.equal(answer.status, 403);
    assert.deepEqual(await state(), before);
  });

  test('a good request acts, and the state shows it', async () => {
    const answer = await post('/api/press', { panel: '50', control: 'Pnl_3' });
    assert.equal(answer.status, 200, answer.text);
    const now = await state();
    assert.equal(now.panels['3'].shown, true);
    assert.equal(now.panels['1'].shown, false);
    assert.equal(now.panels['50'].controls.Pnl_3.properties.statesheet, 'ZKSourceSelected');
  });
});

describe('a server listening on every address', () => {
  let everywhere;
  let port;

  // Bound to every address for the test's few requests; they are sent to the
  // loopback address only.
  before(async () => {
    everywhere = await startServer({ paused: true, extra: ['--listen', '0.0.0.0', '--allow-host', 'studio.example'] });
    port = new URL(everywhere.url).port;
  });
  after(async () => { await everywhere.stop(); });

  const stateBy = (host) => new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/api/state', headers: { Host: `${host}:${port}` } },
      (response) => { response.resume(); resolve(response.statusCode); });
    request.on('error', reject);
  });

  test('still refuses a request that names another host, and serves its own names and --allow-host', async () => {
    assert.equal(await stateBy('studio.example.evil'), 403, 'another host');
    assert.equal(await stateBy('elsewhere.example'), 403, 'another host');
    assert.equal(await stateBy('127.0.0.1'), 200, 'the loopback address');
    assert.equal(await stateBy('localhost'), 200, 'the loopback name');
    assert.equal(await stateBy('studio.example'), 200, 'the name --allow-host adds');
  });
});

describe('stopping', () => {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    test(`${signal} destroys the script and stops with status 0`, async () => {
      const stopping = await startServer({ paused: true });
      const ended = await stopping.stop(signal);
      assert.deepEqual(ended, { code: 0, signal: null });
      assert.match(stopping.output(), /ulvo-host: stopped\n$/);
    });
  }
});

describe('a studio whose names are not UTF-8', () => {
  let folder;
  let latin;

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), 'ulvo-serve-studio-'));
    cpSync(exampleStudio, folder, { recursive: true });
    // A name written in Latin-1, as an older configuration tool may leave it,
    // in place of the one the range gave entry 5.
    const file = path.join(folder, 'STUDIO3', 'config', 'system', 'dev_031.ini');
    const text = readFileSync(file, 'latin1')
      .replace('1-32=Monitor %n\n', '1-4=Monitor %n\n5=Caf\u00e9 Wall\n6-32=Monitor %i\n');
    writeFileSync(file, Buffer.from(text, 'latin1'));
    latin = await startServer({ paused: true, extra: ['--studio', folder] });
  });
  after(async () => {
    await latin.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test('is served with the unreadable character replaced', async () => {
    const response = await fetch(`${latin.url}api/state`);
    assert.equal(response.status, 200);
    const sdi = Object.values((await response.json()).devices).find((device) => device.name === 'CTA SDI Router');
    assert.equal(sdi.names['1']['5'], 'Caf\uFFFD Wall');
  });
});
