// The standalone HTML export opened from disk in headless Chromium, as a user opens a saved page: it asks for
// nothing (no request at all beyond the page, none failed), shows every cell styled by the window's stylesheets in
// both colour schemes (a Typst page run under the dark window theme readable in either), wraps long lines and runs
// nothing. The hostile fragments of the sanitiser's test, stored as the outputs of a cell of every kind, run nothing,
// navigate nowhere and load nothing but images. The pages are written by the standalone_export_sample tool of the
// build.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { launch_chromium } from './chromium.mjs';

const build_dir = process.env.PROJECT_BUILD_DIR;
const sample_tool = build_dir ? join(build_dir, 'tests', 'standalone_export_sample') : '';
const screenshot_dir = build_dir ? join(build_dir, 'screenshots') : '';

let work_dir;
let browser;
let sample_file;
let hostile_file;

before(async () => {
    assert.ok(build_dir, 'PROJECT_BUILD_DIR names the build folder');
    assert.ok(existsSync(sample_tool), `build the standalone_export_sample target first (${sample_tool})`);
    work_dir = await mkdtemp(join(tmpdir(), 'vela-standalone-export-'));
    sample_file = join(work_dir, 'sample.html');
    hostile_file = join(work_dir, 'hostile.html');
    execFileSync(sample_tool, [sample_file]);
    execFileSync(sample_tool, [hostile_file, 'hostile']);
    mkdirSync(screenshot_dir, { recursive: true });
    browser = await launch_chromium('standalone-export-browser', { viewport: { width: 900, height: 700 } });
});

after(async () => {
    await browser?.close();
    if (work_dir)
        await rm(work_dir, { recursive: true, force: true });
});

// Opens the file as a user does and records what the page does that a saved page must not: requests beyond the
// page itself (with their kind), failed requests, dialogs, navigations, frames and popups.
async function open_page(file, color_scheme = 'light') {
    const page_url = pathToFileURL(file).href;
    const page = await browser.context.newPage();
    await page.emulateMedia({ colorScheme: color_scheme });
    const seen = { requests: [], failed: [], findings: [] };
    const on_popup = (popup) => seen.findings.push(`popup ${popup.url()}`);
    browser.context.on('page', on_popup);
    page.on('dialog', async (dialog) => {
        seen.findings.push(`dialog ${dialog.type()} ${dialog.message()}`);
        await dialog.dismiss();
    });
    page.on('framenavigated', (frame) => {
        // A link to a place in the page changes only the fragment.
        if (frame === page.mainFrame() && frame.url().split('#')[0] !== page_url)
            seen.findings.push(`navigation to ${frame.url()}`);
        if (frame !== page.mainFrame())
            seen.findings.push(`frame ${frame.url()}`);
    });
    page.on('requestfailed', (request) => seen.failed.push(`${request.url()} ${request.failure()?.errorText}`));
    // Nothing leaves the machine: a request that gets this far is recorded and refused.
    await page.route('**/*', async (route) => {
        const request = route.request();
        if (request.url() === page_url)
            return route.continue();
        seen.requests.push({ url: request.url(), type: request.resourceType() });
        return route.abort();
    });
    await page.goto(page_url, { waitUntil: 'load' });
    seen.close = async () => {
        browser.context.off('page', on_popup);
        await page.close();
    };
    return { page, seen };
}

// The contrast ratio of two computed colours ("rgb(r, g, b)").
function contrast(first, second) {
    const luminance = (colour) => {
        const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((value) => {
            const channel = Number(value) / 255;
            return channel <= 0.03928 ? channel / 12.92 : Math.pow((channel + 0.055) / 1.055, 2.4);
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [a, b] = [luminance(first), luminance(second)];
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
}

async function settle(page) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

test('the exported page opens from disk styled, asking for nothing', async () => {
    for (const scheme of ['light', 'dark']) {
        const { page, seen } = await open_page(sample_file, scheme);
        assert.equal(await page.title(), 'Vela Notebook');
        assert.equal(await page.getAttribute('html', 'lang'), 'en');
        assert.equal(await page.locator('main.notebook-container > .cell-container').count(), 5);
        const text = await page.locator('main').innerText();
        for (const expected of ['Tide tables', 'Rendered Markdown output', 'SELECT harbour, height FROM tides',
            'Brest', 'Dover', 'Error: no moon', 'Plain notes about neap tides'])
            assert.ok(text.includes(expected), `the page shows "${expected}"`);
        assert.ok(!text.includes('# Tide tables'), 'the folded Markdown cell shows its output, not its source');

        const look = await page.evaluate(() => {
            const style = (selector) => getComputedStyle(document.querySelector(selector));
            const body = style('body');
            const heading = style('.content h1');
            const th = style('.content th');
            const keyword = style('.output-block pre code span');
            const math = document.querySelector('.output-block math').getBoundingClientRect();
            const icon = document.querySelector('.cell-label svg').getBoundingClientRect();
            return {
                body_size: parseFloat(body.fontSize),
                heading_size: parseFloat(heading.fontSize),
                heading_weight: Number(heading.fontWeight),
                table_border: th.borderBottomStyle,
                keyword_weight: Number(keyword.fontWeight),
                math_width: math.width,
                icon_width: icon.width,
                background: body.backgroundColor,
                text_colour: body.color,
                typst_glyphs: Array.from(document.querySelectorAll('svg.typst-doc use'),
                    (glyph) => getComputedStyle(glyph).fill),
                page_width: document.documentElement.scrollWidth,
                window_width: window.innerWidth,
            };
        });
        // Bulma's content styles make the heading larger and bold and rule the table; the highlighter's colours and
        // the formula and the inline icons are drawn.
        assert.ok(look.heading_size >= 1.5 * look.body_size, `${scheme}: heading ${JSON.stringify(look)}`);
        assert.ok(look.heading_weight >= 600, `${scheme}: heading weight ${JSON.stringify(look)}`);
        assert.equal(look.table_border, 'solid', `${scheme}: table rules`);
        assert.ok(look.keyword_weight >= 700, `${scheme}: highlighted keyword`);
        assert.ok(look.math_width > 20, `${scheme}: formula drawn`);
        assert.ok(look.icon_width >= 12, `${scheme}: label icon drawn`);
        assert.ok(look.page_width <= look.window_width, `${scheme}: long lines wrap (${JSON.stringify(look)})`);
        const dark_background = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(look.background).slice(1).every((c) => c < 80);
        assert.equal(dark_background, scheme === 'dark', `${scheme}: background ${look.background}`);
        // A Typst page run under the dark window theme keeps its glyphs readable on the page in either scheme.
        assert.equal(look.typst_glyphs.length, 2, `${scheme}: the Typst page's glyphs`);
        for (const fill of look.typst_glyphs)
            assert.ok(contrast(fill, look.background) >= 4.5, `${scheme}: Typst ink ${fill} on ${look.background}`);

        await page.screenshot({ path: join(screenshot_dir, `standalone-export-${scheme}.png`), fullPage: true });
        await settle(page);
        assert.deepEqual(seen.requests, [], `${scheme}: requests`);
        assert.deepEqual(seen.failed, [], `${scheme}: failed requests`);
        assert.deepEqual(seen.findings, [], `${scheme}: findings`);
        await seen.close();
    }
});

test('a script put into the page is refused by its policy, and caught without it', async () => {
    const page_html = await readFile(sample_file, 'utf8');
    const injected = page_html.replace('</main>', '<img src="data:," onerror="alert(1)"></main>');
    const with_policy = join(work_dir, 'with-policy.html');
    const without_policy = join(work_dir, 'without-policy.html');
    await writeFile(with_policy, injected);
    await writeFile(without_policy, injected.replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, ''));
    for (const [file, runs] of [[with_policy, false], [without_policy, true]]) {
        const { page, seen } = await open_page(file);
        await settle(page);
        assert.equal(seen.findings.some((finding) => finding.startsWith('dialog')), runs, JSON.stringify(seen));
        await seen.close();
    }
});

test('hostile outputs of every cell kind run nothing and load nothing but images', async () => {
    const { page, seen } = await open_page(hostile_file);
    const cell_count = await page.locator('main > .cell-container').count();
    assert.ok(cell_count >= 500, `the sample tool wrote ${cell_count} cells`);
    // The focus on every element, then the pointer over each one, a screen at a time.
    const boxes = await page.evaluate(() => Array.from(document.querySelectorAll('.output-block *')).map((node) => {
        node.focus?.();
        const box = node.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + window.scrollY + box.height / 2, shown: box.width > 0 && box.height > 0 };
    }));
    let top = 0;
    for (const box of boxes.filter((box) => box.shown).sort((a, b) => a.y - b.y)) {
        if (box.y >= top + 650) {
            top = box.y - 20;
            await page.evaluate((y) => window.scrollTo(0, y), top);
        }
        await page.mouse.move(box.x, box.y - top);
    }
    // Clicking every link that stays in the page or would run something (the web ones only navigate away).
    const link_count = await page.locator('.output-block a').count();
    for (let i = 0; i < link_count; ++i) {
        const link = page.locator('.output-block a').nth(i);
        const href = await link.evaluate((node) => node.getAttribute('href') ?? node.getAttribute('xlink:href') ?? '');
        if (!/^(https?:|mailto:)/i.test(href))
            await link.click({ timeout: 2000, force: true }).catch(() => {});
    }
    await settle(page);
    assert.equal(await page.title(), 'Vela Notebook');
    assert.equal(page.frames().length, 1, 'no frame');
    assert.deepEqual(seen.findings, []);
    const not_images = seen.requests.filter((request) => request.type !== 'image');
    assert.deepEqual(not_images, [], 'only images are asked for');
    await seen.close();
});
