// A destination beyond the first 150 of the example studio's CTA SDI router
// (200 destinations), by clicks as an operator would: a route made elsewhere
// shows when the destination is chosen, and Undo after a Take puts it back.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { control, display, gridItem, launchBrowser, openPanels, showRouter, startServer } from './harness.mjs';

let browser;
let server;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// Each waits until the page shows one thing the operator would see.
const waitFor = (locator) => locator.waitFor({ timeout: 5000 });
const showing = (locator, text) => waitFor(locator.filter({ hasText: new RegExp(`^${text}$`) }));
const routed = (page, destination, source) =>
  waitFor(page.locator(`#router-table tbody tr[data-destination="${destination}"][data-source="${source}"]`));
const enabled = (page, panel, name) =>
  waitFor(page.locator(`.panel[data-panel="${panel}"] [data-control="${name}"]:enabled`));

test('destination 170 shows the source routed elsewhere, and Undo puts it back', async () => {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await openPanels(page, server.url);
  await control(page, '50', 'Pnl_3').click();
  await showRouter(page, 'CTA SDI Router');

  // Someone else routes Camera 9 to destination 170.
  const route = page.locator('#route-form');
  await route.locator('[name=device]').selectOption('CTA SDI Router');
  await route.locator('[name=source]').fill('9');
  await route.locator('[name=destination]').fill('170');
  await route.locator('button').click();
  await routed(page, 170, 9);

  // Page 11 of the destination grid holds 161 to 176.
  await control(page, '3', 'DestGrp').locator('.page-button[data-page="11"]').click();
  await gridItem(page, '3', 'DestBtn', 170).click();
  await showing(display(page, '3', 'DestID'), '170');
  await showing(display(page, '3', 'CurSrcID'), '9');
  await showing(display(page, '3', 'CurSrcName'), 'Camera 9');

  await gridItem(page, '3', 'SourceBtn', 3).click();
  await enabled(page, '3', 'Take');
  await control(page, '3', 'Take').click();
  await routed(page, 170, 3);

  await enabled(page, '3', 'Undo');
  await control(page, '3', 'Undo').click();
  await routed(page, 170, 9);

  const state = await (await fetch(`${server.url}api/state`)).json();
  assert.equal(state.status.violations, 0, 'the script kept the host contract');
  assert.deepEqual(problems, [], 'the page raised no error');
  await page.close();
});
