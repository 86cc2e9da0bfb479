// Headless Chromium driven through playwright-core: a page served from a loopback server, a click, the page's answer.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// ESM imports do not look in NODE_PATH, where CTest puts the pinned npm packages; require() does.
const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const page_html = `<!doctype html>
<html>
<head><meta charset="utf-8"><title>Counter</title></head>
<body>
<p id="count">0 clicks</p>
<button id="add" type="button">Add one</button>
<script>
  let clicks = 0;
  document.getElementById('add').addEventListener('click', () => {
    clicks += 1;
    document.getElementById('count').textContent = clicks + (clicks === 1 ? ' click' : ' clicks');
  });
</script>
</body>
</html>
`;

let server;
let base_url;
let profile_dir;
let context;
const requested_paths = [];

before(async () => {
    server = createServer((request, response) => {
        requested_paths.push(request.url);
        if (request.url !== '/') {
            response.writeHead(404, { 'content-type': 'text/plain' });
            response.end('not found');
            return;
        }
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end(page_html);
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    base_url = `http://127.0.0.1:${server.address().port}/`;

    // A fresh profile per run, so nothing from an earlier run or the user's own profile leaks in.
    profile_dir = await mkdtemp(join(tmpdir(), 'vela-browser-smoke-'));
    context = await chromium.launchPersistentContext(profile_dir, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: [
            '--headless',
            '--no-sandbox',
            '--disable-gpu',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--disable-quic',
            '--no-first-run',
        ],
    });
});

after(async () => {
    await context?.close();
    if (server) {
        server.closeAllConnections();
        server.close();
        await once(server, 'close');
    }
    if (profile_dir)
        await rm(profile_dir, { recursive: true, force: true });
});

test('clicking the button updates the served page', async () => {
    const page = await context.newPage();
    const response = await page.goto(base_url);
    assert.equal(response.status(), 200);
    assert.equal(await page.title(), 'Counter');
    assert.equal(await page.textContent('#count'), '0 clicks');

    await page.click('#add');
    assert.equal(await page.textContent('#count'), '1 click');
    await page.click('#add');
    assert.equal(await page.textContent('#count'), '2 clicks');

    assert.deepEqual(requested_paths.filter((path) => path === '/'), ['/']);
    await page.close();
});
