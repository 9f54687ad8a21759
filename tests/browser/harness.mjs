// What the browser tests share: ulvo-host serve on a free loopback port with
// the example studio, and Debian's Chromium driven by playwright-core (no
// browser of its own is downloaded).
//
//   ULVO_HOST       the ulvo-host program (default: build/default/host/ulvo-host)
//   KAVRIN_LIBRARY  the script library (default: build/default/panel/libkavrin.so)
//   CHROMIUM        the browser (default: chromium found on PATH)
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import assert from 'node:assert/strict';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const projectRoot = path.resolve(here, '..', '..');
export const exampleStudio = path.join(projectRoot, 'examples', 'studio');
const ulvoHost = process.env.ULVO_HOST || path.join(projectRoot, 'build', 'default', 'host', 'ulvo-host');
const library = process.env.KAVRIN_LIBRARY || path.join(projectRoot, 'build', 'default', 'panel', 'libkavrin.so');

const chromiumFlags = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function onPath(names) {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not in this folder
      }
    }
  }
  return null;
}

export function chromiumPath() {
  return process.env.CHROMIUM || onPath(['chromium', 'chromium-browser']);
}

export const fixtureStudio = path.join(projectRoot, 'tests', 'scenarios', 'studio'); // system TEST
export const fixturePanels = path.join(projectRoot, 'tests', 'host', 'fixtures', 'panels');

// Starts `ulvo-host serve`; resolves once it prints the address it serves.
export function startServer({
  paused = false, extra = [], port = 0, script = library, studio = exampleStudio, panels = path.join(projectRoot, 'panels'),
  host = ulvoHost, env = process.env, cwd = undefined,
} = {}) {
  const args = ['serve', '--port', String(port), '--studio', studio, '--panels', panels, ...(paused ? ['--paused'] : []),
    ...extra, script];
  const child = spawn(host, args, { stdio: ['ignore', 'pipe', 'pipe'], env, cwd });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`ulvo-host serve did not start:\n${output}${errors}`)), 10000);
    child.on('error', (error) => { clearTimeout(timer); reject(error); });
    child.on('exit', () => { clearTimeout(timer); reject(new Error(`ulvo-host serve exited:\n${output}${errors}`)); });
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/\S+\//);
      if (!found) return;
      clearTimeout(timer);
      resolve({
        url: found[0],
        port: Number(found[0].match(/:(\d+)\/$/)[1]),
        pid: child.pid,
        output: () => output,
        errors: () => errors,
        async stop(signal = 'SIGTERM') {
          if (child.exitCode === null && child.signalCode === null) child.kill(signal);
          return exited;
        },
      });
    });
  });
}

// A fresh headless Chromium profile; close() removes it.
export async function launchBrowser() {
  const executablePath = chromiumPath();
  if (!executablePath) throw new Error('no chromium on PATH: apt-get install chromium');
  const profile = mkdtempSync(path.join(tmpdir(), 'ulvo-serve-chromium-'));
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    chromiumSandbox: !root,
    args: [...chromiumFlags, ...(root ? ['--no-sandbox'] : [])],
    viewport: { width: 1600, height: 1000 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// ---- what a test reads and does on the page

export function control(page, panel, name) {
  return page.locator(`.panel[data-panel="${panel}"] [data-control="${name}"]`);
}

export function display(page, panel, name) {
  return control(page, panel, name).locator('.display-text');
}

export function gridItem(page, panel, grid, item) {
  return control(page, panel, grid).locator(`.item[data-item="${item}"]`);
}

export async function showRouter(page, name) {
  await page.locator('#router-choice').selectOption(name);
}

export function routerRow(page, destination) {
  return page.locator(`#router-table tbody tr[data-destination="${destination}"]`);
}

export async function openPanels(page, url) {
  await page.goto(url);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  await control(page, '50', 'Pnl_1').waitFor();
}

// ---- waiting for what the page shows

// Retries `read` until `wanted` holds for what it gives, or fails with it.
// The time is a ceiling for a loaded machine, not a wait.
export async function eventually(read, wanted, what, timeout = 10000) {
  const until = Date.now() + timeout;
  let last;
  for (;;) {
    last = await read();
    if (wanted(last)) return last;
    if (Date.now() > until) assert.fail(`${what}: still ${JSON.stringify(last)} after ${timeout} ms`);
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
}

const textOf = (locator) => () => locator.textContent();
const statesheetOf = (locator) => () => locator.getAttribute('data-statesheet');

export async function expectText(locator, text, what) {
  await eventually(textOf(locator), (now) => now === text, what);
}

export async function expectStatesheet(locator, statesheet, what) {
  await eventually(statesheetOf(locator), (now) => now === statesheet, what);
}

export async function expectEnabled(locator, enabled, what) {
  await eventually(() => locator.isEnabled(), (now) => now === enabled, what);
}
