// Takes the README's pictures of ulvo-host serve: the video panel mid-route
// and the CAR-to-CTA line after a Take with its tallies.
//
//   node tests/browser/screenshots.mjs [FOLDER]    (default: docs/)
import path from 'node:path';

import {
  control, display, gridItem, launchBrowser, openPanels, projectRoot, showRouter, startServer,
} from './harness.mjs';

const folder = path.resolve(process.argv[2] || path.join(projectRoot, 'docs'));

async function waitForText(locator, text) {
  await locator.page().waitForFunction(
    ([element, wanted]) => element.textContent === wanted, [await locator.elementHandle(), text]);
}

const server = await startServer({ paused: true });
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await openPanels(page, server.url);

  // The video panel with a destination and a source chosen and the Take on
  // the beat of its flash: the clock is paused after the first tick.
  await control(page, '50', 'Pnl_3').click();
  await showRouter(page, 'CTA SDI Router');
  await gridItem(page, '3', 'DestBtn', 5).click();
  await gridItem(page, '3', 'SourceBtn', 7).click();
  await waitForText(display(page, '3', 'NewSrcName'), 'Camera 7');
  await page.locator('#clock-step').click();
  await page.waitForSelector('.panel[data-panel="3"] [data-control="Take"][data-statesheet="ZK_TakeHigh"]');
  await page.screenshot({ path: path.join(folder, 'serve-video-mid-route.png') });

  // The line: package 7 taken to line destination 3; its tallies follow.
  await page.locator('#clock-run').click();
  await control(page, '50', 'Pnl_8').click();
  await showRouter(page, 'CAR SDI Router');
  await gridItem(page, '8', 'SourceBtn', 7).click();
  await control(page, '8', 'Dest_3').click();
  await page.waitForSelector('.panel[data-panel="8"] [data-control="Take"]:not([disabled])');
  await control(page, '8', 'Take').click();
  await waitForText(display(page, '8', 'VidTally_3'), 'CAR Package Video 7');
  await waitForText(display(page, '8', 'AudTally_3'), 'CAR Package Audio 7');
  await page.locator('#router-table tr[data-destination="121"]').scrollIntoViewIfNeeded();
  await page.waitForTimeout(1600); // the changed rows' mark fades
  await page.screenshot({ path: path.join(folder, 'serve-car-line.png') });
  console.log(`pictures written to ${folder}`);
} finally {
  await browser.close();
  await server.stop();
}
