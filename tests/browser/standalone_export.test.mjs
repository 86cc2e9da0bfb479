// The standalone HTML export of a sample notebook, opened in headless Chromium: the cells' text is on the page and
// the screenshot shows something. The page is written by the standalone_export_sample tool of the build.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch_chromium } from './chromium.mjs';

const build_dir = process.env.PROJECT_BUILD_DIR;
const sample_tool = build_dir ? join(build_dir, 'tests', 'standalone_export_sample') : '';

// A stand-in for the asset site's stylesheet: enough layout to make the cells visible.
const stylesheet = `
.cell-container { border: 2px solid #3acbf2; margin: 8px; padding: 8px; }
.has-text-danger { background: #f14668; }
table { border-collapse: collapse; } td, th { border: 1px solid #888; padding: 2px 6px; }
`;

let server;
let base_url;
let work_dir;
let browser;
let context;
let page_html;
const requested_paths = [];

before(async () => {
    assert.ok(build_dir, 'PROJECT_BUILD_DIR names the build folder');
    assert.ok(existsSync(sample_tool), `build the standalone_export_sample target first (${sample_tool})`);

    server = createServer((request, response) => {
        requested_paths.push(request.url);
        if (request.url === '/page.html') {
            response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
            response.end(page_html);
        } else if (request.url === '/lib/css/vela-lite.css') {
            response.writeHead(200, { 'content-type': 'text/css' });
            response.end(stylesheet);
        } else {
            response.writeHead(404, { 'content-type': 'text/plain' });
            response.end('not found');
        }
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    base_url = `http://127.0.0.1:${server.address().port}`;

    work_dir = await mkdtemp(join(tmpdir(), 'vela-standalone-export-'));
    const page_file = join(work_dir, 'sample.html');
    execFileSync(sample_tool, [page_file, base_url]);
    page_html = await readFile(page_file, 'utf8');

    browser = await launch_chromium('standalone-export-browser', { viewport: { width: 900, height: 700 } });
    context = browser.context;
    // Nothing leaves the machine: every request to another host is refused.
    await context.route((url) => !url.href.startsWith(base_url), (route) => route.abort());
});

after(async () => {
    await browser?.close();
    if (server) {
        server.closeAllConnections();
        server.close();
        await once(server, 'close');
    }
    if (work_dir)
        await rm(work_dir, { recursive: true, force: true });
});

// The share of pixels that differ from the top-left one, counted in the browser from the PNG.
async function non_background_share(page, png) {
    return page.evaluate(async (data_url) => {
        const image = new Image();
        image.src = data_url;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const drawing = canvas.getContext('2d');
        drawing.drawImage(image, 0, 0);
        const pixels = drawing.getImageData(0, 0, image.width, image.height).data;
        let differing = 0;
        for (let at = 0; at < pixels.length; at += 4) {
            if (pixels[at] !== pixels[0] || pixels[at + 1] !== pixels[1] || pixels[at + 2] !== pixels[2])
                differing += 1;
        }
        return differing / (pixels.length / 4);
    }, `data:image/png;base64,${png.toString('base64')}`);
}

test('the exported page shows every cell of the sample notebook', async () => {
    const page = await context.newPage();
    const response = await page.goto(`${base_url}/page.html`);
    assert.equal(response.status(), 200);
    assert.equal(await page.title(), 'Vela Notebook');

    assert.equal(await page.locator('main.notebook-container > .cell-container').count(), 4);
    const text = await page.locator('main').innerText();
    for (const expected of ['Tide tables', 'Rendered Markdown output', 'SELECT harbour, height FROM tides', 'Brest',
        'Dover', 'Error: no moon', 'Plain notes about neap tides'])
        assert.ok(text.includes(expected), `the page shows "${expected}"`);
    // The folded Markdown cell shows its output, not its source.
    assert.ok(!text.includes('# Tide tables'));
    assert.equal(await page.locator('.has-text-danger').count(), 1);
    assert.ok(requested_paths.includes('/lib/css/vela-lite.css'), 'the stylesheet comes from the asset site');

    const screenshot = await page.screenshot({ fullPage: true });
    const share = await non_background_share(page, screenshot);
    assert.ok(share > 0.01, `the screenshot is not blank (${share} of the pixels differ from the background)`);
    await page.close();
});
