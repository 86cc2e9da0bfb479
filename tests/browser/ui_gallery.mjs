// The kit's gallery for the browser tests: starts the gallery executable in one of its modes and a headless
// Chromium, and stops both. Screenshots go to build/screenshots.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { launch_chromium } from './chromium.mjs';

export const screenshot_dir = join(process.env.PROJECT_BUILD_DIR, 'screenshots');

// Starts the gallery (`mode` "kit" or "icons") and a browser; resolves to what `stop_gallery` takes.
export async function start_gallery(mode, viewport) {
    const gallery = spawn(join(process.env.PROJECT_BUILD_DIR, 'framework', 'tarn-ui', 'tarn_ui_gallery'), [mode],
        { stdio: ['pipe', 'pipe', 'inherit'] });
    const [first_line] = await once(createInterface({ input: gallery.stdout }), 'line');
    await mkdir(screenshot_dir, { recursive: true });
    const chromium = await launch_chromium(mode, { viewport });
    return { gallery, url: first_line.trim(), chromium, browser: chromium.context };
}

export async function stop_gallery(started) {
    if (!started)
        return;
    await started.chromium.close();
    started.gallery.stdin.end();
    if (started.gallery.exitCode === null)
        await once(started.gallery, 'exit');
}

// A new page of the gallery in the colour scheme, with its page errors collected.
export async function open_page(started, scheme) {
    const page = await started.browser.newPage();
    await page.emulateMedia({ colorScheme: scheme });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(started.url);
    return { page, errors };
}

// A screenshot once the page's transitions have run: the stylesheet arrives after the first elements, and Bulma
// animates their colours from the browser's defaults to its own.
export async function screenshot(page, name, options = {}) {
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await page.screenshot({ path: join(screenshot_dir, name), ...options });
}
