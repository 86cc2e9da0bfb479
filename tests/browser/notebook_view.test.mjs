// The active notebook view in headless Chromium: fast typing into a cell editor loses no character, Shift+Enter runs
// the new input, and a highlighted cell with its open action menu is photographed in both colour schemes
// (build/screenshots/notebook_cell_*.png).

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

import { launch_chromium } from './chromium.mjs';

const sample_path = join(process.env.PROJECT_BUILD_DIR, 'binary', 'vela-desktop', 'notebook_view_sample');
const screenshot_dir = join(process.env.PROJECT_BUILD_DIR, 'screenshots');
// The checkout, whose configuration and locale files the sample reads.
const project_dir = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// One sample process per window theme; its state lives as long as the process, across page loads.
const samples = {};
let chromium;

async function start_sample(theme) {
    const child = spawn(sample_path, [], {
        stdio: ['pipe', 'pipe', 'inherit'],
        env: { ...process.env, TARN_MANIFEST_DIR: project_dir, VELA_WINDOW_THEME: theme },
    });
    const [first_line] = await once(createInterface({ input: child.stdout }), 'line');
    return { child, url: first_line.trim() };
}

before(async () => {
    samples.light = await start_sample('Light');
    samples.dark = await start_sample('Dark');
    await mkdir(screenshot_dir, { recursive: true });
    chromium = await launch_chromium('notebook-view', { viewport: { width: 1000, height: 700 } });
});

after(async () => {
    await chromium?.close();
    for (const sample of Object.values(samples)) {
        sample.child.stdin.end();
        if (sample.child.exitCode === null)
            await once(sample.child, 'exit');
    }
});

async function open_notebook(scheme = 'light') {
    const page = await chromium.context.newPage();
    await page.emulateMedia({ colorScheme: scheme });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(samples[scheme].url);
    await page.waitForSelector('div.cell-container textarea');
    // The stylesheet arrives after the first elements.
    await page.waitForFunction(() => Array.from(document.styleSheets).some((sheet) => sheet.cssRules.length > 100));
    return { page, errors };
}

// Each load is a fresh runtime over the same sample process: count the cells this page shows now.
async function cell_count(page) {
    return page.locator('div.cell-container').count();
}

test('fast typing into the new input loses no character and Shift+Enter runs it', async () => {
    const { page, errors } = await open_notebook();
    const before_run = await cell_count(page);
    const editor = page.locator('div.cell-container').last().locator('textarea');
    await editor.focus();
    const typed = '{"text": "the quick brown fox jumps over the lazy dog 0123456789 THE QUICK BROWN FOX"}';
    await page.keyboard.type(typed, { delay: 0 });
    assert.equal(await editor.inputValue(), typed);

    await page.keyboard.press('Shift+Enter');
    await page.waitForFunction((count) => document.querySelectorAll('div.cell-container').length === count + 1,
        before_run);
    const added = page.locator('div.cell-container').nth(before_run - 1);
    // The whole text reached the cell, and the cell ran: its output shows the text.
    assert.equal((await added.locator('div.input-block').innerText()).trim(), typed);
    await added.locator('div.output-block').waitFor();
    assert.match(await added.locator('div.output-block').innerText(), /the quick brown fox jumps over the lazy dog/);
    // The area is empty again, with no line break left by Shift+Enter.
    assert.equal(await page.locator('div.cell-container').last().locator('textarea').inputValue(), '');
    assert.deepEqual(errors, []);
    await page.close();
});

test('fast typing into an opened cell editor loses no character; Tab indents at the end', async () => {
    const { page, errors } = await open_notebook();
    const first = page.locator('div.cell-container').first();
    await first.locator('div.input-block').dblclick();
    const editor = first.locator('textarea');
    await editor.waitFor();
    await editor.focus();
    await page.keyboard.press('End');
    await page.keyboard.press('Control+End');
    const typed = '\norder by visits desc limit 10 -- abcdefghijklmnopqrstuvwxyz';
    await page.keyboard.type(typed, { delay: 0 });
    assert.ok((await editor.inputValue()).endsWith(typed));
    // Tab inserts nothing itself: the application appends the indent, whose render reaches the page a moment later.
    await page.keyboard.press('Tab');
    await page.waitForFunction((expected) => document.querySelector('div.input-block textarea').value.endsWith(expected),
        typed + '    ');
    // Preview closes the editor on the highlighted source, which the change on leaving the text area stored.
    await first.locator('button[title="Preview"]').click();
    await first.locator('div.input-block pre').waitFor();
    assert.match(await first.locator('div.input-block').innerText(), /abcdefghijklmnopqrstuvwxyz/);
    assert.deepEqual(errors, []);
    await page.close();
});

for (const scheme of ['light', 'dark']) {
    test(`a highlighted cell with its open action menu (${scheme})`, async () => {
        const { page, errors } = await open_notebook(scheme);
        const first = page.locator('div.cell-container').first();
        await first.locator('div.input-block pre').waitFor();
        await first.locator('.cell-dropdown').hover();
        await first.locator('div.dropdown.is-active').waitFor();
        await page.waitForFunction(() => document.getAnimations().length === 0);
        await page.screenshot({ path: join(screenshot_dir, `notebook_cell_${scheme}.png`) });
        assert.deepEqual(errors, []);
        await page.close();
    });
}
