// The dashboard's project and task panels in headless Chromium: a project and a task are created through their
// forms, the task's spent hours are edited, the task is completed and archived (the confirmations answer OK), and the
// cards show the progress and the points. Screenshots of both colour schemes go to build/screenshots.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';

import { launch_chromium } from './chromium.mjs';

const screenshot_dir = join(process.env.PROJECT_BUILD_DIR, 'screenshots');
let preview;
let chromium;
let url;

before(async () => {
    preview = spawn(join(process.env.PROJECT_BUILD_DIR, 'binary', 'vela-desktop', 'tracking_preview'), [],
        { stdio: ['pipe', 'pipe', 'ignore'] });
    const [first_line] = await once(createInterface({ input: preview.stdout }), 'line');
    url = first_line.trim();
    await mkdir(screenshot_dir, { recursive: true });
    chromium = await launch_chromium('work-tracking', { viewport: { width: 1280, height: 720 } });
});

after(async () => {
    await chromium?.close();
    preview?.stdin.end();
    if (preview && preview.exitCode === null)
        await once(preview, 'exit');
});

// A date `months` from today as the date inputs take it.
function date_after(months) {
    const date = new Date();
    date.setDate(1);
    date.setMonth(date.getMonth() + months);
    return date.toISOString().slice(0, 10);
}

// Submits the form of the open modal and waits until the modal has closed after its success.
async function submit_modal(page) {
    await page.click('div.modal.is-active button[type=submit]');
    await page.waitForSelector('div.message.is-success');
    await page.waitForSelector('div.modal.is-active', { state: 'detached' });
}

test('a project and a task are created, completed and archived through the cards', async () => {
    const page = await chromium.context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(url);

    await page.click('a[title="New project"]');
    const project_form = page.locator('div.modal.is-active form');
    await project_form.locator('input[name=name]').fill('Thesis');
    await project_form.locator('input[name=end_date]').fill(date_after(3));
    await project_form.locator('textarea[name=description]').fill('The **thesis** of the year');
    await submit_modal(page);
    await page.waitForSelector('div.simple-card.is-current >> text=Thesis');

    // Selecting the project offers a task for the active notebook's file.
    await page.click('div.simple-card-content >> text=Thesis');
    await page.click('a[title="New task"]');
    const task_form = page.locator('div.modal.is-active form');
    await task_form.locator('input[name=name]').fill('Chapter one');
    await task_form.locator('input[value=Technical]').check();
    await task_form.locator('input[name=end_date]').fill(date_after(1));
    await task_form.locator('input[name=estimated_manhours]').fill('8');
    await task_form.locator('textarea[name=description]').fill('Write it');
    await submit_modal(page);
    await page.waitForSelector('text=Chapter one');

    await page.click('a[title="Edit the task"]');
    await page.locator('div.modal.is-active input[name=actual_manhours]').fill('6');
    await submit_modal(page);
    await page.waitForSelector('div.task-progress >> text=6 h');
    const progress = await page.locator('div.task-progress .progress-bar > div').getAttribute('style');
    assert.match(progress, /width: ?75%/);

    await page.click('a[title="Complete the task"]');
    await page.waitForSelector('a[title="Archive the task"]');
    await page.click('a[title="Archive the task"]');
    const points = page.locator('div.simple-card-status span.icon-text');
    await points.waitFor();
    assert.notEqual((await points.textContent()).trim(), '0');

    for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForFunction(() => document.getAnimations().length === 0);
        await page.screenshot({ path: join(screenshot_dir, `work-tracking-${scheme}.png`) });
    }
    assert.deepEqual(errors, []);
});
