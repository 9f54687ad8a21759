// An installed ulvo-host serves its page from its own prefix: this build is
// installed into a scratch prefix, which is then moved, and the page served
// must be the installed one, not the checkout's.
//
//   ULVO_BUILD  the build tree to install (default: build/default)
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { projectRoot, startServer } from './harness.mjs';

const build = process.env.ULVO_BUILD || path.join(projectRoot, 'build', 'default');
const marker = '<!-- the installed page -->';

let scratch;
let host;
const servers = [];

before(() => {
  scratch = mkdtempSync(path.join(tmpdir(), 'ulvo-serve-install-'));
  const installed = path.join(scratch, 'installed');
  execFileSync('cmake', ['--install', build, '--prefix', installed], { stdio: 'ignore' });
  // A mark only the installed copy of the page has.
  appendFileSync(path.join(installed, 'share', 'ulvo', 'web', 'index.html'), `${marker}\n`);
  // Moved after installing: no path of the build tree or the prefix is needed.
  const moved = path.join(scratch, 'moved');
  renameSync(installed, moved);
  host = path.join(moved, 'bin', 'ulvo-host');
});

after(async () => {
  for (const server of servers.splice(0)) await server.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function page(server, file) {
  const response = await fetch(`${server.url}${file}`);
  return { status: response.status, text: await response.text() };
}

async function serve(env = {}) {
  const server = await startServer({ host, env: { ...process.env, ...env }, cwd: scratch });
  servers.push(server);
  return server;
}

describe('the page of an installed host', () => {
  test('GET / and the page\'s files come from the prefix the host was installed to', async () => {
    const server = await serve({ ULVO_WEB: '' });
    const index = await page(server, '');
    assert.equal(index.status, 200);
    assert.ok(index.text.includes(marker), 'the installed index.html, not the checkout\'s');
    const script = await page(server, 'app.js');
    assert.equal(script.status, 200);
    assert.equal(script.text, readFileSync(path.join(projectRoot, 'host', 'web', 'app.js'), 'utf8'));
  });

  test('ULVO_WEB points the host at a folder of its own', async () => {
    const folder = mkdtempSync(path.join(scratch, 'web-'));
    writeFileSync(path.join(folder, 'index.html'), '<p>elsewhere</p>\n');
    const server = await serve({ ULVO_WEB: folder });
    assert.deepEqual(await page(server, ''), { status: 200, text: '<p>elsewhere</p>\n' });
    assert.equal((await page(server, 'app.js')).status, 404, 'only that folder\'s files are served');
  });

  test('a folder without the page is refused at start, with usage status 2', () => {
    const folder = mkdtempSync(path.join(scratch, 'empty-'));
    const library = process.env.KAVRIN_LIBRARY || path.join(build, 'panel', 'libkavrin.so');
    const run = spawnSync(host, ['serve', '--port', '0', '--panels', path.join(projectRoot, 'panels'), library], {
      env: { ...process.env, ULVO_WEB: folder }, encoding: 'utf8', timeout: 20000,
    });
    assert.equal(run.status, 2, run.stderr);
    assert.match(run.stderr, /expected the page's files \(index\.html\) in this folder/);
    assert.ok(run.stderr.includes(folder), run.stderr);
  });
});
