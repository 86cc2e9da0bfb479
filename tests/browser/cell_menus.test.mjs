// The cell menus in headless Chromium, served by the cell_menus_sample tool of the build: the action strip's menu
// opens under the pointer, an entry acts and closes it, and the open input and output menus show their entries.
// Screenshots of the open menus in both colour schemes go to build/screenshots.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { launch_chromium } from './chromium.mjs';

const build_dir = process.env.PROJECT_BUILD_DIR;
const screenshot_dir = join(build_dir, 'screenshots');

let sample;
let url;
let chromium;

before(async () => {
    sample = spawn(join(build_dir, 'tests', 'cell_menus_sample'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const [first_line] = await once(createInterface({ input: sample.stdout }), 'line');
    url = first_line.trim();
    await mkdir(screenshot_dir, { recursive: true });
    chromium = await launch_chromium('cell-menus', { viewport: { width: 1000, height: 900 } });
});

after(async () => {
    if (chromium)
        await chromium.close();
    if (sample) {
        sample.stdin.end();
        if (sample.exitCode === null)
            await once(sample, 'exit');
    }
});

async function open(scheme) {
    const page = await chromium.context.newPage();
    await page.emulateMedia({ colorScheme: scheme });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(url);
    await page.waitForSelector('div.cell-action');
    // Bulma's rules apply: a closed dropdown hides its menu.
    await page.waitForFunction(
        () => getComputedStyle(document.querySelector('div.cell-action div.dropdown-menu')).display === 'none');
    return { page, errors };
}

const entries = (page, selector) =>
    page.$$eval(`${selector} .dropdown-item`, (items) => items.map((item) => item.textContent.trim()));

for (const scheme of ['light', 'dark']) {
    test(`the strip's menu opens under the pointer, acts and closes (${scheme})`, async () => {
        const { page, errors } = await open(scheme);
        const strip = 'div.cell-item:nth-of-type(2) div.cell-action';
        assert.ok(!(await page.isVisible(`${strip} div.dropdown-menu`)));
        await page.hover(`${strip} div.cell-dropdown`);
        await page.waitForFunction((strip) => document.querySelector(`${strip} div.dropdown`).classList.contains('is-active'),
            strip);
        assert.ok(await page.isVisible(`${strip} div.dropdown-menu`));
        assert.deepEqual(await entries(page, strip), ['Execution history', 'Lock', 'Run', 'Run from the first cell',
            'Run to the last cell', 'Insert above', 'Insert below', 'Delete']);
        await page.screenshot({ path: join(screenshot_dir, `cell_menus_${scheme}.png`) });

        // Lock acts on the notebook and the click closes the menu; the next menu offers unlock and no runs, and
        // unlocking gives the cell back as it was (one runtime serves every page).
        const open_menu = async () => {
            await page.mouse.move(0, 0);
            await page.hover(`${strip} div.cell-dropdown`);
            await page.waitForFunction(
                (strip) => document.querySelector(`${strip} div.dropdown`).classList.contains('is-active'), strip);
        };
        const closed = () => page.waitForFunction(
            (strip) => !document.querySelector(`${strip} div.dropdown`).classList.contains('is-active'), strip);
        await page.click(`${strip} .dropdown-item:has-text("Lock")`);
        await closed();
        await open_menu();
        assert.deepEqual(await entries(page, strip),
            ['Execution history', 'Unlock', 'Insert above', 'Insert below', 'Delete']);
        await page.click(`${strip} .dropdown-item:has-text("Unlock")`);
        await closed();
        await open_menu();
        assert.equal((await entries(page, strip))[1], 'Lock');
        await page.mouse.move(0, 0);
        assert.deepEqual(errors, []);
    });
}

test('the input and output menus show their entries at once', async () => {
    const { page, errors } = await open('light');
    assert.ok(await page.isVisible('div.input-menu div.dropdown-menu'));
    assert.deepEqual(await entries(page, 'div.input-menu'), ['Edit', 'Copy the source']);
    assert.deepEqual(await entries(page, 'div.output-menu'), ['Edit', 'Copy the output', 'Copy the code',
        'Export the code', 'Characters: 1234']);
    assert.deepEqual(errors, []);
});
