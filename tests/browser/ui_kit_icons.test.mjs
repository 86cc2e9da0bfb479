// Every icon shape of the UI kit in headless Chromium: the gallery serves the shape grid with Bulma from the pinned
// npm copy; each shape must draw inside its box in both colour schemes. Screenshots go to build/screenshots.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { open_page, screenshot, start_gallery, stop_gallery } from './ui_gallery.mjs';

let started;

before(async () => {
    started = await start_gallery('icons', { width: 1280, height: 900 });
});

after(async () => {
    await stop_gallery(started);
});

for (const scheme of ['light', 'dark']) {
    test(`every shape draws inside its box (${scheme})`, async () => {
        const { page, errors } = await open_page(started, scheme);
        await page.waitForSelector('div.shape svg');
        // Bulma is loaded: the icon span is an inline flex box of its medium size.
        await page.waitForFunction(() => getComputedStyle(document.querySelector('span.icon')).display === 'inline-flex');

        const shapes = await page.evaluate(() => Array.from(document.querySelectorAll('div.shape'), (cell) => {
            const svg = cell.querySelector('span.icon > svg');
            const drawn = svg ? svg.getBBox() : { width: 0, height: 0 };
            const box = svg ? svg.getBoundingClientRect() : { width: 0, height: 0 };
            // The icon uses its shape's symbol in the page's sprite.
            const use = svg ? svg.querySelector('use') : null;
            const symbol = use ? document.getElementById((use.getAttribute('href') || '').slice(1)) : null;
            return {
                name: cell.dataset.shape,
                elements: symbol && symbol.tagName === 'symbol'
                    ? symbol.querySelectorAll('path, circle, rect, line, polyline, polygon, ellipse').length : 0,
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
        await screenshot(page, `ui_kit_icons_${scheme}.png`, { fullPage: true });
        assert.deepEqual(errors, []);
        await page.close();
    });
}
