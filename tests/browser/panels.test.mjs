// The panels driven by mouse in a real Chromium, against libkavrin.so in the
// example studio. Names and crosspoints come from examples/studio: CTA SDI
// destination 5 starts on source 12; CAR package 7 is 17,37 and line
// destination 3 is 123,59, which start on CAR sources 4 and 6.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import {
  control, display, eventually, expectEnabled, expectStatesheet, expectText, gridItem, launchBrowser, openPanels,
  routerRow, showRouter, startServer,
} from './harness.mjs';

const videoDisplays = ['DestID', 'DestName', 'CurSrcID', 'CurSrcName', 'NewSrcID', 'NewSrcName'];

async function expectRoute(page, destination, source, name) {
  const row = routerRow(page, destination);
  await eventually(() => row.getAttribute('data-source'), (now) => now === String(source),
    `router destination ${destination}`);
  assert.equal(await row.locator('.source-name').textContent(), name);
}

let browser;
let server;
let page;

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function openStudio(options) {
  server = await startServer(options);
  page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.problems = problems;
  await openPanels(page, server.url);
}

afterEach(async () => {
  const problems = page.problems;
  await page.close();
  const state = await (await fetch(`${server.url}api/state`)).json();
  const ended = await server.stop();
  assert.deepEqual(problems, [], 'the page raised no error');
  assert.equal(state.status.violations, 0, 'the script kept the host contract');
  assert.doesNotMatch(server.errors(), /Sanitizer|runtime error/, 'the server reported no fault');
  assert.deepEqual(ended, { code: 0, signal: null }, 'SIGTERM stops the server with status 0');
});

describe('video X-Y panel', () => {
  beforeEach(() => openStudio());

  test('a route by clicking: displays fill, Take flashes, the route arrives, displays clear', async () => {
    await control(page, '50', 'Pnl_3').click();
    await eventually(() => control(page, '3', 'DestBtn').isVisible(), Boolean, 'the video panel is shown');
    await showRouter(page, 'CTA SDI Router');
    await expectRoute(page, 5, 12, 'Camera 12');

    await gridItem(page, '3', 'DestBtn', 5).click();
    await expectText(display(page, '3', 'DestID'), '5', 'DestID');
    await expectText(display(page, '3', 'DestName'), 'Monitor 5', 'DestName');
    await expectText(display(page, '3', 'CurSrcID'), '12', 'CurSrcID');
    await expectText(display(page, '3', 'CurSrcName'), 'Camera 12', 'CurSrcName');
    await gridItem(page, '3', 'SourceBtn', 7).click();
    await expectText(display(page, '3', 'NewSrcID'), '7', 'NewSrcID');
    await expectText(display(page, '3', 'NewSrcName'), 'Camera 7', 'NewSrcName');

    const take = control(page, '3', 'Take');
    await expectEnabled(take, true, 'Take enabled once armed');
    // The flash alternates High and Low every 500 ms, in real time.
    await expectStatesheet(take, 'ZK_TakeHigh', 'Take on the beat');
    await expectStatesheet(take, 'ZK_TakeLow', 'Take off the beat');
    await expectStatesheet(take, 'ZK_TakeHigh', 'Take on the next beat');

    await take.click();
    await expectRoute(page, 5, 7, 'Camera 7');
    for (const name of videoDisplays) await expectText(display(page, '3', name), '---', `${name} after Take`);
    await expectEnabled(take, false, 'Take disabled after Take');
    await expectStatesheet(take, 'ZK_TakeLow', 'Take at rest');
    const undo = control(page, '3', 'Undo');
    await expectEnabled(undo, true, 'Undo enabled after Take');

    await undo.click();
    await expectRoute(page, 5, 12, 'Camera 12');
    await expectEnabled(undo, false, 'Undo disabled after Undo');
  });

  test('device events from the page reach the chosen destination\'s displays', async () => {
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 5).click();
    await expectText(display(page, '3', 'CurSrcID'), '12', 'CurSrcID');

    const route = page.locator('#route-form');
    await route.locator('[name=device]').selectOption('CTA SDI Router');
    await route.locator('[name=source]').fill('3');
    await route.locator('[name=destination]').fill('5');
    await route.locator('button').click();
    await expectText(display(page, '3', 'CurSrcID'), '3', 'CurSrcID after the router reports');
    await expectText(display(page, '3', 'CurSrcName'), 'Camera 3', 'CurSrcName after the router reports');
    await expectRoute(page, 5, 3, 'Camera 3');

    const rename = page.locator('#rename-form');
    await rename.locator('[name=device]').selectOption('CTA SDI Router');
    await rename.locator('[name=database]').fill('1');
    await rename.locator('[name=index]').fill('5');
    await rename.locator('[name=text]').fill('Studio Wall');
    await rename.locator('button').click();
    await expectText(display(page, '3', 'DestName'), 'Studio Wall', 'DestName after the database change');
    await expectText(gridItem(page, '3', 'DestBtn', 5).locator('.item-name'), 'Studio Wall', 'the grid item');
  });

  test('a page of the destination grid turns by its page buttons', async () => {
    await control(page, '50', 'Pnl_3').click();
    await control(page, '3', 'DestGrp').locator('.page-button[data-page="2"]').click();
    await expectText(gridItem(page, '3', 'DestBtn', 17).locator('.item-name'), 'Monitor 17', 'page 2 of DestBtn');
    assert.equal(await gridItem(page, '3', 'DestBtn', 1).count(), 0, 'page 1 is no longer drawn');
    await eventually(() => control(page, '3', 'DestGrp').locator('.page-button.marked').textContent(),
      (now) => now === '2', 'the marked page');
  });
});

describe('switcher strip', () => {
  beforeEach(() => openStudio());

  test('each button brings its panel up and moves the selection mark', async () => {
    const home = page.locator('.panel[data-panel="1"]');
    await eventually(() => home.isVisible(), Boolean, 'home is shown at start');
    await expectStatesheet(control(page, '50', 'Pnl_1'), 'ZKSourceSelected', 'Pnl_1 marked at start');

    await control(page, '50', 'Pnl_3').click();
    await expectStatesheet(control(page, '50', 'Pnl_3'), 'ZKSourceSelected', 'Pnl_3 marked');
    await control(page, '50', 'Pnl_4').click();
    await expectStatesheet(control(page, '50', 'Pnl_4'), 'ZKSourceSelected', 'Pnl_4 marked');
    await expectStatesheet(control(page, '50', 'Pnl_3'), 'ZKSourceDeselected', 'Pnl_3 unmarked');
    await eventually(() => page.locator('.panel[data-panel="4"]').isVisible(), Boolean, 'audio panel shown');
    assert.equal(await page.locator('.panel[data-panel="3"]').isVisible(), false, 'video panel removed');
    assert.equal(await home.isVisible(), false, 'home removed');
    await eventually(() => page.locator('#shown .panel:not([hidden])').count(), (n) => n === 1, 'one sub-panel');
  });
});

describe('package X-Y panel', () => {
  beforeEach(() => openStudio());

  test('a level toggled off is left out of the Take, and its button shows it', async () => {
    await control(page, '50', 'Pnl_2').click();
    const key = control(page, '2', 'Lvl_Key');
    await key.click();
    await expectStatesheet(key, 'ZKSourceDeselected', 'Lvl_Key off');
    await gridItem(page, '2', 'Pkg_XY_Src', 5).click();
    await gridItem(page, '2', 'Pkg_XY_Dest', 7).click();
    await expectEnabled(control(page, '2', 'Take'), true, 'Take armed');
    await control(page, '2', 'Take').click();

    await showRouter(page, 'CTA ULVO Packager');
    await expectRoute(page, 7, 5, 'Pkg Camera 5');
    await page.locator('#trace-filter').fill('RC 21');
    await eventually(
      () => page.locator('#trace-lines li:not([hidden])').allTextContents(),
      (lines) => lines.length > 0 && lines.every((line) => line.includes('RC 21')) &&
        lines.some((line) => line.trim() === "<< RC 21 5 7 ',1,2,4' 0"),
      'the filtered trace');

    await key.click();
    await expectStatesheet(key, 'ZK_TakeHigh', 'Lvl_Key on again');
  });
});

describe('CAR-to-CTA line panel', () => {
  beforeEach(() => openStudio());

  test('a line Take routes video and audio, and the tallies follow', async () => {
    await control(page, '50', 'Pnl_8').click();
    await expectText(display(page, '8', 'VidTally_3'), 'CAR Camera 4', 'video tally 3 at start');
    await expectText(display(page, '8', 'AudTally_3'), 'CAR Mic 6', 'audio tally 3 at start');

    await gridItem(page, '8', 'SourceBtn', 7).click();
    const line3 = control(page, '8', 'Dest_3');
    await line3.click();
    await expectStatesheet(line3, 'ZKSourceSelected', 'Dest_3 marked');
    const take = control(page, '8', 'Take');
    await expectEnabled(take, true, 'Take armed');
    await take.click();

    await expectText(display(page, '8', 'VidTally_3'), 'CAR Package Video 7', 'video tally 3 after Take');
    await expectText(display(page, '8', 'AudTally_3'), 'CAR Package Audio 7', 'audio tally 3 after Take');
    await expectStatesheet(line3, 'ZKSourceDeselected', 'Dest_3 unmarked after Take');
    await showRouter(page, 'CAR SDI Router');
    await expectRoute(page, 123, 17, 'CAR Package Video 7');

    await control(page, '8', 'Undo').click();
    await expectText(display(page, '8', 'VidTally_3'), 'CAR Camera 4', 'video tally 3 after Undo');
    await expectText(display(page, '8', 'AudTally_3'), 'CAR Mic 6', 'audio tally 3 after Undo');
  });
});

describe('camera status panel', () => {
  beforeEach(() => openStudio());

  test('a route is made as soon as both are picked, and both selectors clear a quarter second later', async () => {
    await control(page, '50', 'Pnl_6').click();
    await eventually(() => page.locator('#router-choice').inputValue(), (now) => now === 'Camera Status Router',
      'the router state follows the shown panel');
    const camera = gridItem(page, '6', 'SourceBtn', 4);
    const monitor = gridItem(page, '6', 'DestBtn', 2);
    await camera.click();
    await eventually(() => camera.getAttribute('class'), (now) => now.includes('chosen'), 'camera 4 chosen');
    await monitor.click();
    await expectRoute(page, 2, 4, 'Camera 4 Status');
    await eventually(() => page.locator('.panel[data-panel="6"] .item.chosen').count(), (n) => n === 0,
      'both selectors cleared by the tick');
  });
});

describe('the clock', () => {
  beforeEach(() => openStudio({ paused: true }));

  test('paused, the flash stands still; each step moves it one tick', async () => {
    await control(page, '50', 'Pnl_3').click();
    await gridItem(page, '3', 'DestBtn', 2).click();
    await gridItem(page, '3', 'SourceBtn', 3).click();
    const take = control(page, '3', 'Take');
    await expectEnabled(take, true, 'Take armed');
    await expectStatesheet(take, 'ZK_TakeLow', 'armed Take before any tick');
    await new Promise((resolve) => setTimeout(resolve, 700));
    assert.equal(await take.getAttribute('data-statesheet'), 'ZK_TakeLow', 'no tick while paused');
    assert.equal(await page.locator('#clock-time').textContent(), '0.000s');

    await page.locator('#clock-step').click();
    await expectStatesheet(take, 'ZK_TakeHigh', 'first tick');
    await expectText(page.locator('#clock-time'), '0.500s', 'the clock after one step');
    await page.locator('#clock-step').click();
    await expectStatesheet(take, 'ZK_TakeLow', 'second tick');
    await expectText(page.locator('#clock-time'), '1.000s', 'the clock after two steps');

    await page.locator('#clock-run').click();
    await expectStatesheet(take, 'ZK_TakeHigh', 'the flash runs on in real time');
  });
});
