// The server under clients that misbehave, on loopback only and bounded in
// count and time: clients that trickle their requests, crowd from one
// address, state a body they never send, or open event streams and stop
// reading while a burst of routes goes out. Every other client is still
// answered at once, and the server's memory stays bounded.
//
// The slow clients come from several loopback addresses (127.0.0.2 to
// 127.0.0.5), the probes from 127.0.0.1, so that the bound on connections
// from one address is not what keeps the probe waiting.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { eventually, startServer } from './harness.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const perAddress = 32; // connections the server keeps open from one address
const inAll = 512; // connections the server keeps open from everyone
const requestTime = 5000; // ms a request may take to arrive

let server;

before(async () => { server = await startServer({ paused: true }); });
after(async () => { await server.stop(); });

// A raw connection: what it writes goes as written; `answer` resolves with
// everything received once the server closes it.
function connect(from = '127.0.0.1', port = server.port) {
  const socket = net.connect({ host: '127.0.0.1', port, localAddress: from });
  let received = '';
  let closed = false;
  socket.on('data', (chunk) => { received += chunk; });
  socket.on('close', () => { closed = true; });
  socket.on('error', () => {});
  const connected = new Promise((resolve) => socket.on('connect', resolve));
  const answer = new Promise((resolve) => socket.on('close', () => resolve(received)));
  return { socket, connected, answer, received: () => received, closed: () => closed };
}

// One request on a kept-open connection; resolves with its answer, once whole.
function ask(client, port, target = '/nothing-here') {
  const from = client.received().length;
  return new Promise((resolve) => {
    const check = () => {
      const text = client.received().slice(from);
      const head = text.indexOf('\r\n\r\n');
      const length = Number((text.match(/\r\ncontent-length: (\d+)/i) || [])[1]);
      if (head < 0 || !(text.length - head - 4 >= length)) return;
      client.socket.off('data', check);
      resolve(text);
    };
    client.socket.on('data', check);
    client.socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
  });
}

// A request head that never ends: one more byte every `every` ms.
function trickle(from, every = 500) {
  const client = connect(from);
  client.connected.then(() => {
    client.socket.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nX-Slow: `);
    const timer = setInterval(() => client.socket.write('x'), every);
    client.socket.on('close', () => clearInterval(timer));
  });
  return client;
}

async function timedGet(path) {
  const started = performance.now();
  const response = await fetch(`${server.url.replace(/\/$/, '')}${path}`);
  await response.arrayBuffer();
  return { status: response.status, took: performance.now() - started };
}

// The resident memory of the server process: the child that ulvo-host starts.
function serverMemory() {
  const [child] = readFileSync(`/proc/${server.pid}/task/${server.pid}/children`, 'utf8').trim().split(' ');
  const status = readFileSync(`/proc/${child}/status`, 'utf8');
  return Number(status.match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
}

describe('slow clients', () => {
  test('a probe answers within a second while 100 slow clients hold connections, and each is refused in time', async () => {
    const slow = [];
    for (let at = 0; at < 100; at++) slow.push(trickle(`127.0.0.${2 + (at % 4)}`));
    await Promise.all(slow.map((client) => client.connected));
    await pause(1000);
    for (let probe = 0; probe < 3; probe++) {
      const { status, took } = await timedGet('/api/state');
      assert.equal(status, 200);
      assert.ok(took < 1000, `the probe took ${took} ms`);
    }
    // However it trickles, a request has its time, counted from its first byte.
    const answers = await Promise.race([Promise.all(slow.map((client) => client.answer)), pause(requestTime + 4000)]);
    assert.ok(Array.isArray(answers), 'every slow client was answered and closed in time');
    for (const text of answers) assert.match(text, /^HTTP\/1\.1 408 /);
  });

  test('past the connections one address may hold, the idlest give way and the newest is served', async () => {
    const crowd = [];
    for (let at = 0; at < perAddress + 8; at++) {
      crowd.push(connect('127.0.0.6'));
      await crowd.at(-1).connected;
    }
    await eventually(() => crowd.filter((client) => client.closed()).length, (closed) => closed === 8,
      'eight made room');
    assert.deepEqual(crowd.slice(0, 8).map((client) => client.closed()), Array(8).fill(true), 'the eight idle longest');
    assert.match(await ask(crowd.at(-1), server.port), /^HTTP\/1\.1 404 /, 'the newest is served');
    assert.equal((await timedGet('/api/state')).status, 200);
    for (const client of crowd) client.socket.destroy();
  });

  test('past the connections the server holds in all, the idlest gives way, and those in use are served on', async () => {
    // A server of its own, so that no other test's connection counts; each
    // address holds as many as it may, so that only the bound in all is reached.
    const own = await startServer({ paused: true });
    const holders = [];
    try {
      for (let address = 1; address <= inAll / perAddress; address++) {
        for (let at = 0; at < perAddress; at++) holders.push(connect(`127.0.1.${address}`, own.port));
      }
      await Promise.all(holders.map((client) => client.connected));
      // Answered, each is one the server holds.
      for (const text of await Promise.all(holders.map((client) => ask(client, own.port)))) assert.match(text, /^HTTP\/1\.1 404 /);
      const last = connect(`127.0.1.${inAll / perAddress + 1}`, own.port);
      await last.connected;
      last.socket.write(`GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:${own.port}\r\n\r\n`);
      await eventually(() => last.received(), (text) => /^HTTP\/1\.1 200 /.test(text), 'the newest is served');
      await eventually(() => holders.filter((client) => client.closed()).length, (closed) => closed === 1,
        'one held made room');
      const kept = holders.filter((client) => !client.closed());
      assert.match(await ask(kept[0], own.port), /^HTTP\/1\.1 404 /, 'those held are still served');
      last.socket.destroy();
    } finally {
      for (const client of holders) client.socket.destroy();
      assert.deepEqual(await own.stop(), { code: 0, signal: null });
    }
  });

  test('a body larger than allowed is refused before it comes; one that does not come is refused in time', async () => {
    const huge = connect();
    await huge.connected;
    const started = performance.now();
    huge.socket.write(`POST /api/press HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n` +
      'Content-Type: application/json\r\nContent-Length: 1000000000000\r\n\r\n');
    assert.match(await huge.answer, /^HTTP\/1\.1 413 /);
    assert.ok(performance.now() - started < 1000, 'refused at once');

    const short = connect();
    await short.connected;
    const began = performance.now();
    short.socket.write(`POST /api/press HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n` +
      'Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{"panel":');
    assert.match(await short.answer, /^HTTP\/1\.1 408 /);
    const took = performance.now() - began;
    assert.ok(took >= requestTime - 500 && took < requestTime + 1500, `refused after ${took} ms`);
  });

  test('a kept-open connection answers one request after another without delay', async () => {
    // 100 requests on one kept-open connection, beside 100 on a connection each as the
    // baseline measured in the same run: small writes held back (no TCP_NODELAY) would cost
    // the kept-open one some 40 ms a request, 4 s for these, many times the baseline.
    const hundred = async (options) => {
      const agent = new http.Agent(options);
      const get = () => new Promise((resolve, reject) => {
        http.get(`${server.url}api/state`, { agent }, (response) => {
          response.resume();
          response.on('end', () => resolve(response.statusCode));
        }).on('error', reject);
      });
      const started = performance.now();
      for (let at = 0; at < 100; at++) assert.equal(await get(), 200);
      const took = performance.now() - started;
      agent.destroy();
      return took;
    };
    // The best of two rounds each, so that a moment's load on the machine does not decide.
    const rounds = [];
    for (let round = 0; round < 2; round++) {
      rounds.push({ kept: await hundred({ keepAlive: true, maxSockets: 1 }), fresh: await hundred({ keepAlive: false }) });
    }
    const kept = Math.min(...rounds.map((round) => round.kept));
    const fresh = Math.min(...rounds.map((round) => round.fresh));
    assert.ok(kept < 2 * fresh, `100 requests took ${kept} ms on one connection, ${fresh} ms on a connection each`);
  });
});

// A sanitizer keeps freed memory in quarantine: there the bound is not the server's.
const sanitized = process.env.ULVO_SANITIZED === '1';

describe('memory', () => {
  test('stays bounded while stream readers that stop reading fall behind a burst of routes',
    { skip: sanitized && 'the server is built with a sanitizer, whose quarantine holds freed memory' }, async () => {
    const before = serverMemory();
    const readers = [];
    for (let at = 0; at < 8; at++) {
      const reader = connect(`127.0.0.${7 + at}`);
      await reader.connected;
      reader.socket.write(`GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
      reader.socket.pause();
      readers.push(reader);
    }
    const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
    const route = (source, destination) => new Promise((resolve, reject) => {
      const body = JSON.stringify({ device: 'CTA SDI Router', source, destination });
      const request = http.request(`${server.url}api/route`, {
        method: 'POST', agent, headers: { 'Content-Type': 'application/json', 'Content-Length': body.length },
      }, (response) => {
        response.resume();
        response.on('end', () => resolve(response.statusCode));
      });
      request.on('error', reject);
      request.end(body);
    });
    let most = before;
    for (let round = 0; round < 30; round++) {
      const sent = [];
      for (let destination = 1; destination <= 100; destination++) sent.push(route(1 + ((round + destination) % 150), destination));
      for (const status of await Promise.all(sent)) assert.equal(status, 200);
      most = Math.max(most, serverMemory());
    }
    agent.destroy();
    const grown = most - before;
    console.log(`# server memory ${(before / 2 ** 20).toFixed(1)} MB before, at most ${(most / 2 ** 20).toFixed(1)} MB`);
    assert.ok(grown < 64 * 2 ** 20, `the server grew by ${(grown / 2 ** 20).toFixed(1)} MB`);
    // The readers too far behind were dropped: a page reconnects to a fresh state.
    await pause(500);
    const dropped = readers.filter((reader) => reader.socket.destroyed || reader.socket.readableEnded).length;
    for (const reader of readers) reader.socket.destroy();
    console.log(`# ${dropped} of ${readers.length} stalled readers dropped`);
    assert.equal((await timedGet('/api/state')).status, 200);
  });
});
