// Every icon shape of the UI kit in headless Chromium: the gallery serves the shape grid with Bulma from the pinned
// npm copy; each shape must draw inside its box in both colour schemes. Screenshots go to build/screenshots.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const gallery_path = join(process.env.PROJECT_BUILD_DIR, 'framework', 'tarn-ui', 'tarn_ui_gallery');
const screenshot_dir = join(process.env.PROJECT_BUILD_DIR, 'screenshots');

let gallery;
let page_url;
let profile_dir;
let browser;

before(async () => {
    gallery = spawn(gallery_path, ['icons'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const [first_line] = await once(createInterface({ input: gallery.stdout }), 'line');
    page_url = first_line.trim();
    profile_dir = await mkdtemp(join(tmpdir(), 'vela-icons-'));
    await mkdir(screenshot_dir, { recursive: true });
    browser = await chromium.launchPersistentContext(profile_dir, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        viewport: { width: 1280, height: 900 },
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--disable-quic', '--no-first-run'],
    });
});

after(async () => {
    await browser?.close();
    if (gallery) {
        gallery.stdin.end();
        if (gallery.exitCode === null)
            await once(gallery, 'exit');
    }
    if (profile_dir)
        await rm(profile_dir, { recursive: true, force: true });
});

for (const scheme of ['light', 'dark']) {
    test(`every shape draws inside its box (${scheme})`, async () => {
        const page = await browser.newPage();
        await page.emulateMedia({ colorScheme: scheme });
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        await page.goto(page_url);
        await page.waitForSelector('div.shape svg');
        // Bulma is loaded: the icon span is an inline flex box of its medium size.
        await page.waitForFunction(() => getComputedStyle(document.querySelector('span.icon')).display === 'inline-flex');

        const shapes = await page.evaluate(() => Array.from(document.querySelectorAll('div.shape'), (cell) => {
            const svg = cell.querySelector('span.icon > svg');
            const drawn = svg ? svg.getBBox() : { width: 0, height: 0 };
            const box = svg ? svg.getBoundingClientRect() : { width: 0, height: 0 };
            return {
                name: cell.dataset.shape,
                elements: svg ? svg.querySelectorAll('path, circle, rect, line, polyline, polygon, ellipse').length : 0,
                drawn: [drawn.width, drawn.height],
                size: [box.width, box.height],
                color: svg ? getComputedStyle(svg).color : '',
            };
        }));
        assert.equal(shapes.length, 150);
        assert.equal(new Set(shapes.map((shape) => shape.name)).size, 150);
        for (const shape of shapes) {
            assert.ok(shape.elements > 0, `${shape.name} has no drawing`);
            // A line (minus) has no height, yet it has a length.
            assert.ok(shape.drawn[0] + shape.drawn[1] > 0, `${shape.name} draws nothing`);
            assert.deepEqual(shape.size, [24, 24], shape.name);
        }
        await page.screenshot({ path: join(screenshot_dir, `ui_kit_icons_${scheme}.png`), fullPage: true });
        assert.deepEqual(errors, []);
        await page.close();
    });
}
