// Headless Chromium for the browser tests, driven through playwright-core: a fresh profile per run, so nothing from
// an earlier run or the user's own profile leaks in, and none of the browser's own background traffic.

import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// ESM imports do not look in NODE_PATH, where CTest puts the pinned npm packages; require() does.
const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

// Starts the browser in a new profile folder named after `name`; `options` adds launch options (a viewport, say).
// Resolves to the browser context and `close`, which ends the browser and removes its profile.
export async function launch_chromium(name, options = {}) {
    const profile_dir = await mkdtemp(join(tmpdir(), `vela-${name}-`));
    let context;
    try {
        context = await chromium.launchPersistentContext(profile_dir, {
            ...options,
            executablePath: '/usr/bin/chromium',
            headless: true,
            args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-quic', '--no-first-run'],
        });
    } catch (error) {
        await rm(profile_dir, { recursive: true, force: true });
        throw error;
    }
    return {
        context,
        close: async () => {
            await context.close();
            await rm(profile_dir, { recursive: true, force: true });
        },
    };
}
