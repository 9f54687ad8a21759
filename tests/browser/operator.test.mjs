// The page as an operator finds it when things go wrong, and what it tells
// them when things go right: a restart or a refusal recovered without a
// reload, eight tabs at once, a page of another origin kept out, a trace no
// request can forge, a crash of the script shown and loaded again, the line
// that says what a Take routed, the keyboard, and a laptop's screen.
import assert from 'node:assert/strict';
import {
  cpSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import {
  control, display, eventually, exampleStudio, expectEnabled, expectText, fixturePanels, fixtureStudio, gridItem,
  launchBrowser, openPanels, startServer,
} from './harness.mjs';

const fixtureCrashes = process.env.FIXTURE_CRASHES;
const fixtureHangs = process.env.FIXTURE_HANGS;
const fixtureLoops = process.env.FIXTURE_LOOPS;
// A million messages take seconds here, minutes under a sanitizer.
const longExchanges = process.env.ULVO_SANITIZED !== '1';

let browser;
const servers = [];
const pages = [];

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });
afterEach(async () => {
  for (const page of pages.splice(0)) await page.close();
  for (const server of servers.splice(0)) {
    const ended = await server.stop();
    assert.deepEqual(ended, { code: 0, signal: null }, 'the server stopped with status 0');
  }
});

async function serve(options) {
  const server = await startServer(options);
  servers.push(server);
  return server;
}

async function newPage() {
  const page = await browser.context.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  pages.push(page);
  return page;
}

async function operatorPage(server) {
  const page = await newPage();
  await openPanels(page, server.url);
  return page;
}

// Event streams held from outside the browser, as other pages would hold them.
function holdStreams(server, count) {
  return Promise.all(Array.from({ length: count }, () => new Promise((resolve, reject) => {
    const request = http.get(`${server.url}api/events`, (response) => resolve({ status: response.statusCode, request }));
    request.on('error', reject);
  })));
}

const connection = (page) => page.locator('#connection');
const offline = (page) => page.evaluate(() => document.body.classList.contains('offline'));

async function expectLive(page, what, timeout = 12000) {
  await eventually(() => connection(page).textContent(), (text) => text === 'live', what, timeout);
  await eventually(() => offline(page), (now) => now === false, `${what}: clicks taken again`);
}

async function post(server, path, body, headers = {}) {
  const response = await fetch(`${server.url}${path.slice(1)}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

describe('recovery', () => {
  test('a restart of the server is shown, refuses clicks, and is recovered without a reload', async () => {
    const first = await serve();
    const page = await operatorPage(first);
    await page.evaluate(() => { window.sameDocument = true; });

    assert.deepEqual(await first.stop(), { code: 0, signal: null });
    servers.splice(servers.indexOf(first), 1);
    await eventually(() => offline(page), Boolean, 'the page shows the stream is down');
    assert.notEqual(await connection(page).textContent(), 'live');
    // The studio's clock is not known while it is away: it is not counted on.
    const clockShown = await page.locator('#clock-time').textContent();
    await new Promise((resolve) => setTimeout(resolve, 400));
    assert.equal(await page.locator('#clock-time').textContent(), clockShown, 'the clock stands');
    // What the page shows may be stale: a click is not sent.
    await control(page, '50', 'Pnl_3').click({ force: true });
    await eventually(() => page.locator('#outcome').textContent(),
      (text) => /^VIDEO X-Y: not sent: the (connection was lost|server cannot be reached).*; (this page tries again by itself in|trying again now)/.test(text),
      'the refusal says why');

    const second = await serve({ port: first.port });
    await expectLive(page, 'reconnected to the new server');
    assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was not reloaded');
    await control(page, '50', 'Pnl_3').click();
    await eventually(() => control(page, '3', 'DestBtn').isVisible(), Boolean, 'the video panel comes up');
    const state = await (await fetch(`${second.url}api/state`)).json();
    assert.equal(state.panels['3'].shown, true, 'the click reached the new server');
    assert.deepEqual(page.problems, []);
  });

  test('a page comes in past streams that never read, and one pushed out by newer ones comes back by itself', async () => {
    const server = await serve();
    const held = await holdStreams(server, 16);
    assert.deepEqual(held.map((stream) => stream.status), Array(16).fill(200));
    const page = await newPage();
    await page.goto(server.url);
    await expectLive(page, 'the newest page takes the place of the stream open longest');
    await page.evaluate(() => { window.sameDocument = true; });
    // Sixteen more: the page's stream is among those they push out.
    held.push(...await holdStreams(server, 16));
    await expectLive(page, 'the page comes back');
    assert.equal(await page.evaluate(() => window.sameDocument), true, 'the page was not reloaded');
    await control(page, '50', 'Pnl_4').click();
    await eventually(() => control(page, '4', 'DestBtn').isVisible(), Boolean, 'the audio panel comes up');
    for (const stream of held) stream.request.destroy();
  });
});

describe('many pages', () => {
  test('eight pages of one browser work at once: each click is sent, and every page follows', async () => {
    const server = await serve();
    const open = [];
    for (let at = 0; at < 8; at++) open.push(await operatorPage(server));
    for (let at = 0; at < open.length; at++) {
      const panel = String(1 + at);
      await control(open[at], '50', `Pnl_${panel}`).click();
      await Promise.all(open.map((page, reader) => eventually(
        () => page.locator(`.panel[data-panel="${panel}"]`).isVisible(), Boolean,
        `page ${reader + 1} shows panel ${panel} chosen on page ${at + 1}`)));
    }
  });
});

describe('origins', () => {
  test('a page of another origin cannot take the server\'s stream slots', async () => {
    const server = await serve();
    // Thirty images on a page elsewhere, each asking for an event stream.
    const elsewhere = http.createServer((request, response) => {
      response.setHeader('Content-Type', 'text/html');
      response.end(Array.from({ length: 30 }, (_, at) => `<img src="${server.url}api/events?${at}">`).join(''));
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
    try {
      const other = await newPage();
      await other.goto(`http://localhost:${elsewhere.address().port}/`);
      await other.waitForLoadState('load');
      const page = await operatorPage(server);
      await expectLive(page, 'an operator page gets its stream');
      // Its one stream and fifteen more: all sixteen were free.
      const held = await holdStreams(server, 15);
      assert.deepEqual(held.map((stream) => stream.status), Array(15).fill(200));
      for (const stream of held) stream.request.destroy();
    } finally {
      elsewhere.closeAllConnections();
      await new Promise((resolve) => elsewhere.close(resolve));
    }
  });
});

describe('the trace', () => {
  test('a newline in a request or a name cannot start a trace line', async () => {
    const server = await serve();
    const page = await operatorPage(server);
    const forged = "  << PS '1' 'Forged.ulvo_ui'";
    assert.equal((await post(server, '/api/press', { panel: `50\n${forged}`, control: 'Pnl_3' })).status, 409);
    assert.equal((await post(server, '/api/rename',
      { device: 'CTA SDI Router', database: 1, index: 5, text: `Monitor 5\n${forged}` })).status, 200);
    const lines = await eventually(() => page.locator('#trace-lines li').allTextContents(),
      (now) => now.filter((line) => line.includes('Forged.ulvo_ui')).length >= 2, 'both requests in the trace');
    assert.deepEqual(lines.filter((line) => line.startsWith('  << PS')).filter((line) => line.includes('Forged')), [],
      'no line poses as the command');
    assert.ok(lines.some((line) => line.includes(`press 50\\n${forged} Pnl_3`)), 'the press, escaped, on its line');
    assert.ok(lines.some((line) => line.includes(`Monitor 5\\n${forged}`)), 'the rename, escaped, on its line');
  });
});

const traceLines = (page) => page.locator('#trace-lines li').allTextContents();

// The trace holds these lines, in this order, with any others between.
async function expectTraceInOrder(page, wanted, what) {
  await eventually(() => traceLines(page), (lines) => {
    let at = 0;
    for (const line of lines) if (at < wanted.length && wanted[at].test(line)) at++;
    return at === wanted.length;
  }, what);
}

// The fixture's panel 1: Go answers with a debug line, Route crashes or loops.
async function fixturePage(server) {
  const page = await newPage();
  await page.goto(server.url);
  await expectLive(page, 'the fixture is served');
  await control(page, '1', 'Go').click();
  await expectTraceInOrder(page, [/press 1 Go/, /debug: Go pressed/], 'Go answered');
  return page;
}

async function expectLoadedAgain(page, server) {
  await page.locator('#reload').click();
  await eventually(() => page.locator('#crash').isVisible(), (now) => now === false, 'the notice goes');
  await eventually(() => control(page, '1', 'Go').isVisible(), Boolean, 'the script shows its panel again');
  const state = await (await fetch(`${server.url}api/state`)).json();
  assert.equal(state.status.loaded, true);
  assert.equal(state.status.crash, undefined);
}

describe('a crash of the script', () => {
  test('is shown with the step it happened in, after the trace up to it, and the script can be loaded again', { skip: !fixtureCrashes }, async () => {
    const server = await serve({ script: fixtureCrashes, studio: fixtureStudio, panels: fixturePanels, extra: ['--system', 'TEST'] });
    const page = await fixturePage(server);
    await control(page, '1', 'Route').click();
    const crash = page.locator('#crash');
    await eventually(() => crash.isVisible(), Boolean, 'the crash is shown');
    assert.match(await page.locator('#crash-text').textContent(), /^The script crashed: .*signal 11.* during press 1 Route\.$/);
    assert.match(server.errors(), /the script crashed: .* during press 1 Route; the page offers to load it again/);
    await expectLive(page, 'the page is back with the server that shows the crash');
    assert.equal(await control(page, '1', 'Route').count(), 0, 'no panel while the script is not loaded');
    await expectTraceInOrder(page, [/press 1 Go/, /debug: Go pressed/, /press 1 Route/, /the script crashed: .*during press 1 Route/],
      'the trace from before the crash, then the crash');

    await expectLoadedAgain(page, server);
    await expectTraceInOrder(page, [/press 1 Go/, /press 1 Route/, /the script crashed/, /reload/], 'and the trace goes on');
  });
});

describe('a script that stops answering', () => {
  test('is ended after its limit, shown with the step, after the trace up to it, and can be loaded again', { skip: !fixtureHangs }, async () => {
    const server = await serve({
      script: fixtureHangs, studio: fixtureStudio, panels: fixturePanels, extra: ['--system', 'TEST', '--answer-limit', '1'],
    });
    const page = await fixturePage(server);
    await control(page, '1', 'Route').click();
    const crash = page.locator('#crash');
    await eventually(() => crash.isVisible(), Boolean, 'the stop is shown', 20000);
    assert.equal(await page.locator('#crash-text').textContent(),
      'The script was not answering, and was ended: no answer within 1 s (caught in a loop?) during press 1 Route.');
    assert.match(server.errors(),
      /the script was not answering, and was ended: no answer within 1 s \(caught in a loop\?\) during press 1 Route; the page offers/);
    await expectLive(page, 'the page is back with the server that shows it');
    await expectTraceInOrder(page, [/press 1 Go/, /debug: Go pressed/, /press 1 Route/, /the script was not answering: .*during press 1 Route/],
      'the trace from before, then why it ended');
    assert.equal((await (await fetch(`${server.url}api/state`)).json()).status.crash.notAnswering, true);

    await expectLoadedAgain(page, server);
  });

  test('one that keeps answering, for longer than the limit in all, is not ended', { skip: !fixtureLoops || !longExchanges }, async () => {
    // Route starts a poll that the script answers with another, a million
    // times over, until the host cuts it: many seconds, each message answered.
    const server = await serve({
      script: fixtureLoops, studio: fixtureStudio, panels: fixturePanels, extra: ['--system', 'TEST', '--answer-limit', '1'],
    });
    const pressed = await post(server, '/api/press', { panel: '1', control: 'Route' });
    assert.equal(pressed.status, 200);
    const { status } = await (await fetch(`${server.url}api/state`)).json();
    assert.equal(status.crash, undefined);
    assert.equal(status.loaded, true);
    assert.equal(status.violations, 1, 'the host cut the exchange');
    assert.doesNotMatch(server.errors(), /not answering/);
  });

  test('a stop while the script is caught in its loop ends the server at the limit, with status 1', { skip: !fixtureHangs }, async () => {
    const server = await startServer({
      script: fixtureHangs, studio: fixtureStudio, panels: fixturePanels, extra: ['--system', 'TEST', '--answer-limit', '1'],
    });
    const pressing = post(server, '/api/press', { panel: '1', control: 'Route' }).catch(() => null);
    // The trace the server keeps for the next one has the step before the script is called with it.
    const kept = readdirSync(`/proc/${server.pid}/fd`).map((fd) => `/proc/${server.pid}/fd/${fd}`)
      .find((fd) => { try { return readlinkSync(fd).startsWith('/memfd:ulvo-serve-trace'); } catch { return false; } });
    assert.ok(kept, 'the kept trace is open');
    await eventually(() => readFileSync(kept, 'utf8'), (text) => text.includes('press 1 Route'), 'the press is under way');
    const ended = await server.stop();
    assert.deepEqual(ended, { code: 1, signal: null });
    assert.match(server.errors(),
      /the server was stopped before the script was destroyed: no answer within 1 s \(caught in a loop\?\)/);
    await pressing;
  });

  test('--answer-limit takes whole seconds up to an hour', async () => {
    for (const [limit, started] of [['0', true], ['3600', true], ['3601', false], ['-1', false], ['1.5', false]]) {
      const trying = startServer({ paused: true, extra: ['--answer-limit', limit] });
      if (started) {
        const server = await trying;
        servers.push(server);
      } else {
        await assert.rejects(trying, /answer-limit/, `--answer-limit ${limit} refused`);
      }
    }
  });
});

describe('a studio with warnings', () => {
  test('shows them on the page and on standard error at start', async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'ulvo-serve-studio-'));
    try {
      cpSync(exampleStudio, folder, { recursive: true });
      const file = path.join(folder, 'STUDIO3', 'config', 'system', 'dev_031.ini');
      writeFileSync(file, readFileSync(file, 'utf8').replace('DatabaseSize_1=200', 'DatabaseSize_1="200"'));
      const warning = `${file}:8: DatabaseSize_1 is a number in quotes: the script takes the quotes off and reads 200`;
      const server = await serve({ studio: folder, paused: true });
      await eventually(() => server.errors(), (text) => text.includes(`ulvo-host: warning: ${warning}\n`), 'on standard error');
      const page = await operatorPage(server);
      await expectText(page.locator('#warnings-head'), 'The studio\'s files: 1 warning', 'the page counts them');
      assert.deepEqual(await page.locator('#warnings-list li').allTextContents(), [warning]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test('a studio without any shows none', async () => {
    const server = await serve({ paused: true });
    const page = await operatorPage(server);
    assert.equal(await page.locator('#warnings').isVisible(), false);
    assert.doesNotMatch(server.errors(), /warning/);
  });
});

describe('the operator\'s feedback', () => {
  test('Take and Undo say what they routed, which stays until the next action', async () => {
    const server = await serve();
    const page = await operatorPage(server);
    const outcome = page.locator('#outcome');
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 5).click();
    await gridItem(page, '3', 'SourceBtn', 7).click();
    await expectEnabled(control(page, '3', 'Take'), true, 'Take armed');
    await control(page, '3', 'Take').click();
    await expectText(outcome, 'Take: CTA SDI Router: 5 Monitor 5 \u2190 7 Camera 7 routed', 'the Take line');
    await new Promise((resolve) => setTimeout(resolve, 1200));
    assert.equal(await outcome.textContent(), 'Take: CTA SDI Router: 5 Monitor 5 \u2190 7 Camera 7 routed', 'it stays');
    await control(page, '3', 'Undo').click();
    await expectText(outcome, 'Undo: CTA SDI Router: 5 Monitor 5 \u2190 12 Camera 12 put back', 'the Undo line');
    await gridItem(page, '3', 'DestBtn', 6).click();
    await expectText(outcome, 'Destinations: 6 Monitor 6 chosen', 'the next action takes its place');
  });

  test('a Take whose flash ran out says so, until a choice arms it again', async () => {
    const server = await serve({ paused: true });
    const page = await operatorPage(server);
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 5).click();
    await gridItem(page, '3', 'SourceBtn', 7).click();
    const take = control(page, '3', 'Take');
    await expectEnabled(take, true, 'Take armed');
    const note = page.locator('.panel[data-panel="3"] .take-note');
    assert.equal(await note.textContent(), '');
    for (let tick = 0; tick < 20; tick++) assert.equal((await post(server, '/api/clock', { action: 'step' })).status, 200);
    await expectEnabled(take, false, 'the flash ended');
    await expectText(note, 'Take timed out \u2014 choose again', 'the Take says why');
    await gridItem(page, '3', 'SourceBtn', 8).click();
    await expectEnabled(take, true, 'armed again');
    await expectText(note, '', 'the note goes');
  });

  test('the keyboard: digits and Enter in a grid, T, U and Esc, each shown on its control', async () => {
    const server = await serve();
    const page = await operatorPage(server);
    await control(page, '50', 'Pnl_3').click();
    // A grid takes the focus only once its panel is shown: until then the keys would go nowhere.
    await control(page, '3', 'DestBtn').waitFor({ state: 'visible' });
    const take = control(page, '3', 'Take');
    assert.equal(await take.locator('kbd').textContent(), 'T');
    assert.equal(await control(page, '3', 'Undo').locator('kbd').textContent(), 'U');

    await control(page, '3', 'DestBtn').focus();
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    await expectText(display(page, '3', 'DestID'), '5', 'destination 5 typed');
    await control(page, '3', 'SourceBtn').focus();
    await page.keyboard.type('17');
    await page.keyboard.press('Enter');
    await expectText(display(page, '3', 'NewSrcID'), '17', 'source 17 typed, from page 2 of the grid');
    await expectEnabled(take, true, 'Take armed');
    await page.keyboard.press('t');
    await expectText(page.locator('#outcome'), 'Take: CTA SDI Router: 5 Monitor 5 \u2190 17 Camera 17 routed', 'T takes');
    await page.keyboard.press('u');
    await expectText(page.locator('#outcome'), 'Undo: CTA SDI Router: 5 Monitor 5 \u2190 12 Camera 12 put back', 'U undoes');

    await gridItem(page, '3', 'DestBtn', 6).click();
    await gridItem(page, '3', 'SourceBtn', 18).click(); // the source grid is on page 2 since 17 was typed
    await expectEnabled(take, true, 'Take armed again');
    await page.keyboard.press('Escape');
    await expectEnabled(take, false, 'Esc clears the choices and the Take with them');
    await page.keyboard.press('t');
    await eventually(() => page.locator('#outcome').textContent(), (text) => /^Take: .*disabled/.test(text),
      'T on a disabled Take is refused');
    const state = await (await fetch(`${server.url}api/state`)).json();
    assert.equal(state.devices['31'].crosspoints['6'], 25, 'destination 6 left as it was');
  });

  // Two ways a key comes before the panel it is for: the switch still on its
  // way to the server, or answered while its frame is still on its way back.
  const slowSwitches = [
    {
      what: 'the switch held on its way, as on a slow network',
      async hold(page, presses) {
        let letGo;
        const held = new Promise((resolve) => { letGo = resolve; });
        await page.route('**/api/press', async (route) => {
          presses.push(JSON.parse(route.request().postData()));
          if (presses.length === 1) await held;
          await route.continue();
        });
        return letGo;
      },
    },
    {
      what: 'the switch answered, its frame held on the way back',
      async hold(page, presses) {
        await page.route('**/api/press', async (route) => {
          presses.push(JSON.parse(route.request().postData()));
          await route.continue();
        });
        await page.evaluate(() => {
          const deliver = ulvoPage.onMessage;
          const frames = [];
          ulvoPage.receive = (message) => (message.type === 'link' ? deliver(message) : frames.push(message));
          window.letFramesGo = () => {
            ulvoPage.receive = deliver;
            for (const message of frames.splice(0)) deliver(message);
          };
        });
        return async () => {
          await eventually(() => page.evaluate(() => ulvoPage.page.acting), (count) => count === 0, 'the switch answered');
          await page.evaluate(() => window.letFramesGo());
        };
      },
    },
  ];
  for (const { what, hold } of slowSwitches) {
    test(`a key pressed while another panel comes up goes to it once it is shown: ${what}`, async () => {
      const server = await serve({ paused: true });
      const page = await operatorPage(server);
      await control(page, '50', 'Pnl_3').click();
      await gridItem(page, '3', 'DestBtn', 5).click();
      await gridItem(page, '3', 'SourceBtn', 7).click();
      await expectEnabled(control(page, '3', 'Take'), true, 'the video Take armed');
      const presses = [];
      const letGo = await hold(page, presses);
      await control(page, '50', 'Pnl_4').click();
      await eventually(() => presses.length, (count) => count === 1, 'the switch is sent');
      await page.keyboard.press('t');
      await expectText(page.locator('#keys-held'), 'held until the panel is shown: T', 'the key is held, and says so');
      assert.deepEqual(presses, [{ panel: '50', control: 'Pnl_4' }], 'nothing sent for the video panel');

      await letGo();
      await eventually(() => presses.length, (count) => count === 2, 'the key is used');
      assert.deepEqual(presses[1], { panel: '4', control: 'Take' }, 'on the audio panel, now in view');
      await expectText(page.locator('#keys-held'), '', 'nothing held any more');
      assert.equal(await page.locator('.panel[data-panel="3"]').isVisible(), false);
      const state = await (await fetch(`${server.url}api/state`)).json();
      assert.equal(state.devices['31'].crosspoints['5'], 12, 'the video Take was not taken');
      assert.deepEqual(page.problems, []);
    });
  }

  test('digits typed into a grid survive the whole state arriving and a click on one of its items', async () => {
    const server = await serve();
    const page = await operatorPage(server);
    await control(page, '50', 'Pnl_3').click();
    const grid = control(page, '3', 'DestBtn');
    await grid.waitFor({ state: 'visible' });
    await grid.focus();
    await page.keyboard.type('1');
    // As a reconnection delivers it: the same state, whole.
    await page.evaluate(() => ulvoPage.onMessage({ type: 'whole', state: structuredClone(ulvoPage.page.studio), trace: [] }));
    await page.keyboard.type('4');
    assert.equal(await grid.locator('.grid-typed').textContent(), '14', 'the digits typed so far are kept');
    await page.keyboard.press('Enter');
    await expectText(display(page, '3', 'DestID'), '14', 'destination 14 typed across the whole state');
    assert.deepEqual(page.problems, []);
  });

  test('at 1280\u00d7720 the Take is in sight; lit levels do not look like the Take; clear says what it sends', async () => {
    const server = await serve();
    const page = await operatorPage(server);
    await page.setViewportSize({ width: 1280, height: 720 });
    await control(page, '50', 'Pnl_3').click();
    // The panel comes up once the script has shown it: wait for it, not for a fixed time.
    await control(page, '3', 'Take').waitFor({ state: 'visible' });
    const box = await control(page, '3', 'Take').boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= 720 && box.x + box.width <= 1280, JSON.stringify(box));
    const clear = control(page, '3', 'DestBtn').locator('.grid-none');
    assert.equal(await clear.textContent(), 'clear (\u22121)');
    assert.match(await clear.getAttribute('title'), /treats it as a choice/);

    await control(page, '50', 'Pnl_2').click();
    const level = control(page, '2', 'Lvl_Key');
    await eventually(() => level.getAttribute('data-statesheet'), (now) => now === 'ZK_TakeHigh', 'a lit level');
    const colour = (locator) => locator.evaluate((element) => getComputedStyle(element).backgroundColor);
    const takeRed = await page.evaluate(() => {
      const probe = document.createElement('button');
      probe.className = 'control button';
      probe.dataset.control = 'Take';
      probe.dataset.statesheet = 'ZK_TakeHigh';
      document.body.append(probe);
      const red = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return red;
    });
    assert.equal(takeRed, 'rgb(201, 40, 29)', 'the armed Take is red');
    assert.notEqual(await colour(level), takeRed, 'a lit level is not');
  });
});
