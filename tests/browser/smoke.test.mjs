// Headless Chromium driven through playwright-core: a page served from a loopback server, a click, the page's answer.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:http';

import { launch_chromium } from './chromium.mjs';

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
let browser;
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

    browser = await launch_chromium('browser-smoke');
    context = browser.context;
});

after(async () => {
    await browser?.close();
    if (server) {
        server.closeAllConnections();
        server.close();
        await once(server, 'close');
    }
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
