// The page as an operator's surface, in a real Chromium against libkavrin.so
// in the example studio: the outcome line on every sub-panel, any screen,
// what the accessibility tree and the colours tell, the keyboard alone,
// presses the script has not answered yet, and screens that share the panel.
// Names and crosspoints come from examples/studio (CTA SDI destination 5
// starts on source 12, CTA timecode destination 4 on source 13; CAR package
// 7 is 17,37 and line destination 3 is 123,59).
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import {
  control, eventually, expectEnabled, expectText, gridItem, launchBrowser, openPanels, startServer,
} from './harness.mjs';

let browser;
let server;
const pages = [];

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

afterEach(async () => {
  for (const page of pages.splice(0)) {
    assert.deepEqual(page.problems, [], 'the page raised no error');
    await page.close();
  }
  const state = await (await fetch(`${server.url}api/state`)).json();
  await server.stop();
  assert.equal(state.status.violations, 0, 'the script kept the host contract');
});

async function operatorPage({ url = '', viewport, context = browser.context } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  pages.push(page);
  await openPanels(page, server.url + url);
  return page;
}

const outcome = (page) => page.locator('#outcome');

// One step of an operator's: a pick on a grid, or a press.
async function step(page, panel, [name, item]) {
  if (item === undefined) {
    const button = control(page, panel, name);
    if (name === 'Take' || name === 'Undo') await expectEnabled(button, true, `${name} enabled`);
    await button.click();
  } else {
    await gridItem(page, panel, name, item).click();
  }
}

describe('the outcome line', () => {
  // Each sub-panel's route with both ends; the steps destination first, as
  // the panels now lay them out.
  const routes = [
    { what: 'video X-Y', panel: '3', steps: [['DestBtn', 5], ['SourceBtn', 7], ['Take']],
      lines: ['Take: CTA SDI Router: 5 Monitor 5 \u2190 7 Camera 7 routed'] },
    { what: 'audio X-Y', panel: '4', steps: [['DestBtn', 3], ['SourceBtn', 2], ['Take']],
      lines: ['Take: CTA Audio Router: 3 Desk In 3 \u2190 2 Mic 2 routed'] },
    { what: 'package X-Y, its levels named', panel: '2', steps: [['Pkg_XY_Dest', 7], ['Pkg_XY_Src', 5], ['Take']],
      lines: ['Take: CTA ULVO Packager: 7 Pkg TX 7 \u2190 5 Pkg Camera 5, levels VIDEO, AUDIO, KEY, TIME routed'] },
    { what: 'package X-Y with a level off', panel: '2',
      steps: [['Lvl_Key'], ['Pkg_XY_Dest', 7], ['Pkg_XY_Src', 5], ['Take']],
      lines: ['Take: CTA ULVO Packager: 7 Pkg TX 7 \u2190 5 Pkg Camera 5, levels VIDEO, AUDIO, TIME routed'] },
    { what: 'timecode: a Take the selector makes, then an Undo the script sends', panel: '5',
      steps: [['DestBtn', 4], ['SourceBtn', 2], ['Take'], ['Undo']],
      lines: ['Take: CTA Timecode Router: 4 TC In Record 4 \u2190 2 TC Generator 2 routed',
        'Undo: CTA Timecode Router: 4 TC In Record 4 \u2190 13 House TC 1 put back'] },
    { what: 'camera status, routed as the second is picked', panel: '6', steps: [['DestBtn', 2], ['SourceBtn', 4]],
      lines: ['Cameras: 4 Camera 4 Status \u2014 Camera Status Router: 2 Status Monitor 2 \u2190 4 Camera 4 Status routed'] },
    { what: 'PAL, routed as the second is picked', panel: '7', steps: [['DestBtn', 5], ['SourceBtn', 3]],
      lines: ['Sources: 3 PAL Camera 3 \u2014 PAL Router: 5 PAL Monitor 5 \u2190 3 PAL Camera 3 routed'] },
    { what: 'CAR to CTA: video and audio', panel: '8', steps: [['Dest_3'], ['SourceBtn', 7], ['Take']],
      lines: ['Take: CAR SDI Router: 123 CTA Line 3 Video \u2190 17 CAR Package Video 7 routed; ' +
        'CAR Audio Router: 59 CTA Line 3 Audio \u2190 37 CAR Package Audio 7 routed'] },
  ];
  for (const { what, panel, steps, lines } of routes) {
    test(`confirms each route with both ends: ${what}`, async () => {
      server = await startServer();
      const page = await operatorPage();
      await control(page, '50', `Pnl_${panel}`).click();
      const told = [];
      for (const taken of steps) {
        await step(page, panel, taken);
        // Only the steps that route are checked: each line in order.
        const wanted = lines[told.length];
        if (wanted && (taken[0] === 'Take' || taken[0] === 'Undo' || taken === steps[steps.length - 1])) {
          await expectText(outcome(page), wanted, `${what}: ${taken[0]}`);
          told.push(wanted);
        }
      }
      assert.equal(told.length, lines.length, 'every route told');
    });
  }

  test('ACTION ALL and ACK ALL are acknowledged, though the script sends nothing for them', async () => {
    server = await startServer();
    const page = await operatorPage();
    for (const [name, label] of [['ActionAll', 'ACTION ALL'], ['AckAll', 'ACK ALL']]) {
      await control(page, '1', name).click();
      await expectText(outcome(page), `${label}: pressed; the script sent nothing back`, label);
    }
  });

  test('a second Take while the first one\'s route is shown says it is already taken', async () => {
    server = await startServer();
    const page = await operatorPage();
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 5).click();
    await gridItem(page, '3', 'SourceBtn', 7).click();
    await expectEnabled(control(page, '3', 'Take'), true, 'Take armed');
    await control(page, '3', 'Take').dblclick();
    const route = 'CTA SDI Router: 5 Monitor 5 \u2190 7 Camera 7 routed';
    await expectText(outcome(page), `Take: already taken \u2014 ${route}`, 'the second Take');
    assert.equal(await outcome(page).getAttribute('class'), 'outcome', 'told as a success, not an error');
    // The near miss: a Take refused with no Take of its own shown is an error.
    await gridItem(page, '3', 'DestBtn', 6).click();
    await page.keyboard.press('t');
    await eventually(() => outcome(page).textContent(), (text) => /^Take: .*disabled/.test(text), 'refused');
    assert.equal(await outcome(page).getAttribute('class'), 'outcome error');
  });

  test('a press the script has not answered within 250 ms shows as pending on its control', async () => {
    server = await startServer();
    const page = await operatorPage();
    let letGo;
    const held = new Promise((resolve) => { letGo = resolve; });
    await page.route('**/api/press', async (route) => { await held; await route.continue(); });
    const button = control(page, '50', 'Pnl_3');
    const clicked = Date.now();
    await button.click();
    const busyAtOnce = await button.getAttribute('aria-busy');
    // Looked at well within the 250 ms (a loaded machine may not manage it).
    if (Date.now() - clicked < 200) assert.equal(busyAtOnce, null, 'not pending at once');
    await eventually(() => button.getAttribute('aria-busy'), (busy) => busy === 'true', 'pending after 250 ms');
    assert.match(await button.getAttribute('class'), /pending/);
    assert.match(await page.locator('#connection').getAttribute('data-pending'), /waiting for the script \(VIDEO X-Y\)/);
    letGo();
    await eventually(() => button.getAttribute('aria-busy'), (busy) => busy === null, 'answered');
    await control(page, '3', 'DestBtn').waitFor({ state: 'visible' });
  });
});

describe('any screen', () => {
  // The Take and both grids in sight, with no scrolling, on each screen.
  const screens = [
    { width: 1280, height: 720, folded: false },
    { width: 1024, height: 600, folded: true },
    { width: 768, height: 1024, folded: true },
  ];
  for (const { width, height, folded } of screens) {
    test(`at ${width}\u00d7${height} the Take and both choices are in view; the side pane ${folded ? 'starts folded' : 'is open'}`, async () => {
      server = await startServer();
      const page = await operatorPage({ viewport: { width, height } });
      assert.equal(await page.locator('#side-toggle').getAttribute('aria-expanded'), String(!folded));
      assert.equal(await page.locator('#router-table').isVisible(), !folded);
      await control(page, '50', 'Pnl_3').click();
      await gridItem(page, '3', 'DestBtn', 5).click();
      await gridItem(page, '3', 'SourceBtn', 7).click();
      for (const locator of [control(page, '3', 'Take'), gridItem(page, '3', 'DestBtn', 5), gridItem(page, '3', 'SourceBtn', 7)]) {
        const box = await locator.boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= height && box.x >= 0 && box.x + box.width <= width,
          `in view: ${JSON.stringify(box)}`);
      }
      const scrolled = await page.locator('#shown').evaluate((shown) => shown.scrollHeight > shown.clientHeight);
      assert.equal(scrolled, false, 'the panel needs no scrolling');
      // The pane unfolds on demand.
      await page.locator('#side-toggle').click();
      assert.equal(await page.locator('#side-toggle').getAttribute('aria-expanded'), String(folded));
    });
  }

  test('the panel-only view leaves out the studio\'s tools and fills the screen', async () => {
    server = await startServer();
    const page = await operatorPage({ url: '?view=panel', viewport: { width: 1280, height: 800 } });
    assert.equal(await page.locator('#side').isVisible(), false);
    await control(page, '50', 'Pnl_3').click();
    await control(page, '3', 'Take').waitFor({ state: 'visible' });
    const panel = await page.locator('.panel[data-panel="3"]').boundingBox();
    assert.ok(panel.x + panel.width > 1200, `the panel runs to the edge: ${JSON.stringify(panel)}`);
  });

  test('on a 390\u00d7844 phone a pick and a Take work by touch, every target at least 44 px', async () => {
    server = await startServer();
    const context = await browser.context.browser()?.newContext?.({ hasTouch: true, isMobile: true,
      viewport: { width: 390, height: 844 } });
    const page = await operatorPage(context ? { context } : { viewport: { width: 390, height: 844 } });
    await control(page, '50', 'Pnl_3').tap().catch(() => control(page, '50', 'Pnl_3').click());
    await control(page, '3', 'DestBtn').waitFor({ state: 'visible' });
    const tap = async (locator) => {
      await locator.scrollIntoViewIfNeeded();
      if (context) await locator.tap(); else await locator.click();
    };
    await tap(gridItem(page, '3', 'DestBtn', 5));
    await tap(gridItem(page, '3', 'SourceBtn', 7));
    await expectEnabled(control(page, '3', 'Take'), true, 'Take armed');
    const small = await page.evaluate(() => [...document.querySelectorAll('.strip button, .panel:not([hidden]) button')]
      .filter((button) => button.offsetParent !== null)
      .map((button) => ({ text: button.textContent, box: button.getBoundingClientRect() }))
      .filter(({ box }) => box.width < 44 || box.height < 44)
      .map(({ text, box }) => `${text} ${Math.round(box.width)}x${Math.round(box.height)}`));
    assert.deepEqual(small, [], 'touch targets of at least 44 px');
    await tap(control(page, '3', 'Take'));
    await expectText(outcome(page), 'Take: CTA SDI Router: 5 Monitor 5 \u2190 7 Camera 7 routed', 'taken by touch');
    if (context) await context.close();
  });
});

// The contrast of every text shown against what it stands on, as WCAG
// reckons it, with the opacity of its ancestors taken in.
function lowContrastTexts() {
  const channels = (colour) => colour.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const linear = (c) => { const v = c / 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const over = (top, alpha, bottom) => top.map((c, at) => c * alpha + bottom[at] * (1 - alpha));
  function background(element) {
    // The first ancestor with a background of its own, blended over the page's.
    const layers = [];
    for (let at = element; at; at = at.parentElement) {
      const [r, g, b, a = 1] = channels(getComputedStyle(at).backgroundColor);
      if (a > 0) layers.push([[r, g, b], a]);
      if (a === 1) break;
    }
    let colour = [255, 255, 255];
    for (const [rgb, a] of layers.reverse()) colour = over(rgb, a, colour);
    return colour;
  }
  const low = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    let opacity = 1;
    for (let at = element; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
    const [r, g, b, a = 1] = channels(getComputedStyle(element).color);
    const ground = background(element);
    const text = over([r, g, b], a * opacity, ground);
    const [light, dark] = [luminance(text), luminance(ground)].sort((x, y) => y - x);
    const ratio = (light + 0.05) / (dark + 0.05);
    if (ratio < 4.5) low.push(`${ratio.toFixed(2)} "${node.textContent.trim().slice(0, 40)}" (${element.className})`);
  }
  return low;
}

describe('for a screen reader', () => {
  test('the accessibility tree tells chosen, lit and disabled; names carry no key hints; shown and marked are current', async () => {
    server = await startServer();
    const page = await operatorPage();
    await control(page, '50', 'Pnl_2').click();
    await gridItem(page, '2', 'Pkg_XY_Dest', 7).click();
    await control(page, '2', 'Lvl_Key').click();
    await eventually(() => control(page, '2', 'Lvl_Key').getAttribute('aria-pressed'), (now) => now === 'false', 'Key off');
    const tree = (await page.locator('main').ariaSnapshot()).split('\n').map((line) => line.trim());
    for (const line of ['- button "7 Pkg TX 7" [pressed]', '- button "8 Pkg TX 8"', '- button "VIDEO" [pressed]',
      '- button "KEY"', '- button "TAKE" [disabled]', '- button "UNDO" [disabled]']) {
      assert.ok(tree.includes(line), `${line} in\n${tree.join('\n')}`);
    }
    // Current is not in the tree's text: the attribute is what a reader is given.
    const current = await page.evaluate(() => [...document.querySelectorAll('[aria-current]')]
      .filter((element) => element.checkVisibility()).map((element) => `${element.textContent.trim()}=${element.getAttribute('aria-current')}`));
    assert.deepEqual(current, ['PACKAGE X-Y=page', '1=true', '1=true'], 'the shown panel and each marked page');
    // Armed, the Take's name is still its label alone.
    await gridItem(page, '2', 'Pkg_XY_Src', 5).click();
    await expectEnabled(control(page, '2', 'Take'), true, 'Take armed');
    assert.ok((await page.locator('main').ariaSnapshot()).includes('button "TAKE"'));
    assert.equal(await control(page, '2', 'Take').getAttribute('aria-keyshortcuts'), 'T');
  });

  test('one polite live region, which announces the outcome line', async () => {
    server = await startServer();
    const page = await operatorPage();
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 5).click();
    const live = await page.evaluate(() => [...document.querySelectorAll('[aria-live], [role=status], [role=log], output')]
      .filter((element) => element.getAttribute('aria-live') !== 'off').map((element) => element.id || element.className));
    assert.deepEqual(live, ['outcome']);
    await expectText(outcome(page), 'Destinations: 5 Monitor 5 chosen', 'a pick is told there');
  });

  test('no text under 4.5:1, armed, timed out or idle', async () => {
    server = await startServer({ paused: true });
    const page = await operatorPage();
    assert.deepEqual(await page.evaluate(lowContrastTexts), [], 'the home panel');
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 5).click();
    await gridItem(page, '3', 'SourceBtn', 7).click();
    await expectEnabled(control(page, '3', 'Take'), true, 'Take armed');
    assert.deepEqual(await page.evaluate(lowContrastTexts), [], 'armed, off the beat');
    await page.locator('#clock-step').click();
    await eventually(() => control(page, '3', 'Take').getAttribute('data-statesheet'), (now) => now === 'ZK_TakeHigh', 'on the beat');
    assert.deepEqual(await page.evaluate(lowContrastTexts), [], 'armed, on the beat');
    // Step until no timer runs (the clock refuses a step then).
    for (let tick = 0; tick < 40; tick++) {
      const answer = await fetch(`${server.url}api/clock`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"action":"step"}' });
      if (answer.status === 409) break;
      assert.equal(answer.status, 200);
    }
    await expectText(page.locator('.panel[data-panel="3"] .take-note'), 'Take timed out \u2014 choose again', 'timed out');
    assert.deepEqual(await page.evaluate(lowContrastTexts), [], 'timed out');
    // The near miss: the check finds a text made too faint.
    await page.locator('.panel[data-panel="3"] .take-note').evaluate((note) => { note.style.color = '#555'; });
    assert.equal((await page.evaluate(lowContrastTexts)).length, 1);
  });
});

describe('the keyboard alone', () => {
  test('from load, a route on the video panel takes at most 10 key presses', async () => {
    server = await startServer();
    const page = await operatorPage();
    const keys = ['Tab', 'Tab', 'Tab', 'Enter', '5', 'Enter', '7', 'Enter', 't'];
    assert.ok(keys.length <= 10);
    for (const key of keys) {
      await page.keyboard.press(key);
      // The strip's Enter brings the panel up; the keys after it wait for it.
      if (key === 'Enter' && keys.indexOf(key) === 3) await control(page, '3', 'DestBtn').waitFor({ state: 'visible' });
    }
    await expectText(outcome(page), 'Take: CTA SDI Router: 5 Monitor 5 \u2190 7 Camera 7 routed', 'routed by keys');
  });

  test('digits with no grid focused go to the first grid, and the page says which; arrows, Home and End move in it', async () => {
    server = await startServer();
    const page = await operatorPage();
    await control(page, '50', 'Pnl_3').click();
    await control(page, '3', 'DestBtn').waitFor({ state: 'visible' });
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.type('4');
    await expectText(page.locator('#keys-grid'), 'Destinations', 'the page names the grid');
    assert.equal(await control(page, '3', 'DestBtn').locator('.grid-typed').textContent(), '4');
    await page.keyboard.press('Escape'); // clears the typed digits with the choices
    const focused = () => page.evaluate(() => document.activeElement.dataset.item);
    await gridItem(page, '3', 'DestBtn', 1).focus();
    const moves = [['ArrowRight', '2'], ['End', '16'], ['ArrowLeft', '15'], ['Home', '1'], ['ArrowDown', null]];
    for (const [key, item] of moves) {
      await page.keyboard.press(key);
      if (item) assert.equal(await focused(), item, key);
      else assert.ok(Number(await focused()) > 2, `${key} moves a row down`);
    }
    // One Tab stop a grid: from its item the next Tab leaves the grid's items.
    await page.keyboard.press('Tab');
    assert.notEqual(await page.evaluate(() => document.activeElement.closest('.items') === null), false);
  });

  // Esc clears with the panel's own control for it, where it has one.
  const clearing = [
    { what: 'the timecode panel, by its Cancel', panel: '5', choose: [['DestBtn', 4], ['SourceBtn', 2]],
      sent: { panel: '5', control: 'Cancel' } },
    { what: 'the CAR line, by its Cancel, which unlights the line', panel: '8', choose: [['Dest_2'], ['SourceBtn', 3]],
      sent: { panel: '8', control: 'Cancel' }, unlit: 'Dest_2' },
    { what: 'the video panel, by its page buttons', panel: '3', choose: [['DestBtn', 4], ['SourceBtn', 2]],
      sent: { panel: '3', control: 'DestGrp', page: 1 } },
    { what: 'the camera status panel, which has none', panel: '6', choose: [], sent: null },
  ];
  for (const { what, panel, choose, sent, unlit } of clearing) {
    test(`Esc on ${what}`, async () => {
      server = await startServer();
      const page = await operatorPage();
      await control(page, '50', `Pnl_${panel}`).click();
      for (const taken of choose) await step(page, panel, taken);
      if (choose.length) await expectEnabled(control(page, panel, 'Take'), true, 'Take armed');
      else await control(page, panel, 'DestBtn').waitFor({ state: 'visible' });
      const presses = [];
      page.on('request', (request) => {
        if (/\/api\/(press|page)$/.test(request.url())) presses.push(JSON.parse(request.postData()));
      });
      await page.keyboard.press('Escape');
      if (!sent) {
        await expectText(outcome(page), 'Esc: nothing to clear \u2014 this panel has no control that clears its choices', 'said');
        assert.deepEqual(presses, []);
        return;
      }
      await eventually(() => presses.length, (count) => count > 0, 'sent');
      assert.deepEqual(presses[0], sent);
      await expectEnabled(control(page, panel, 'Take'), false, 'the Take disarmed');
      if (unlit) await eventually(() => control(page, panel, unlit).getAttribute('aria-pressed'), (now) => now === 'false', 'unlit');
    });
  }
});

describe('screens that share the panel', () => {
  test('each page says how many screens share the panel', async () => {
    server = await startServer();
    const first = await operatorPage();
    const other = await browser.context.browser()?.newContext?.();
    const second = await operatorPage(other ? { context: other } : {});
    for (const page of [first, second]) {
      await eventually(() => page.locator('#sharing').textContent(), (text) => text.startsWith('2 screens share this panel'), 'two');
    }
    if (other) {
      pages.splice(pages.indexOf(second), 1);
      await other.close();
      await eventually(() => first.locator('#sharing').textContent(), (text) => text === '', 'one again');
    }
  });

  test('a screen refused a stream says plainly that all stream slots are taken, and retries', async () => {
    server = await startServer();
    const page = await browser.context.newPage();
    page.problems = [];
    pages.push(page);
    await page.addInitScript(() => { delete window.SharedWorker; }); // the page reads its own stream
    let refusals = 0;
    await page.route('**/api/events', async (route) => {
      if (++refusals > 2) return route.continue();
      return route.fulfill({ status: 503, contentType: 'application/json', body: '{"error":"16 pages are open"}' });
    });
    await page.goto(server.url);
    const notice = page.locator('#link-notice');
    await eventually(() => notice.textContent(), (text) => text.startsWith("No panel yet: all of the server's stream slots are taken (16 pages are open); this page tries again by itself in"), 'the notice');
    assert.equal(await notice.isVisible(), true);
    assert.doesNotMatch(await notice.textContent(), /retrying.*retrying/);
    await page.locator('#connection', { hasText: 'live' }).waitFor();
    assert.equal(await notice.isVisible(), false, 'gone once a slot is free');
  });
});
