// The reactive runtime in headless Chromium: the demo host serves its page, the test drives it, and after each
// step the browser's DOM must equal the markup that the in-process fake page builds from the same batches.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { launch_chromium } from './chromium.mjs';

const demo_path = join(process.env.PROJECT_BUILD_DIR, 'platform', 'webview', 'reactive_browser_demo');

let demo;
let page_url;
let chromium;
let browser;

async function start_demo() {
    const child = spawn(demo_path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = createInterface({ input: child.stdout });
    const [first_line] = await once(lines, 'line');
    return { child, url: first_line.trim() };
}

before(async () => {
    ({ child: demo, url: page_url } = await start_demo());
    chromium = await launch_chromium('reactive');
    browser = chromium.context;
});

after(async () => {
    await chromium?.close();
    if (demo) {
        demo.stdin.end();
        if (demo.exitCode === null)
            await once(demo, 'exit');
    }
});

function mirror_url() {
    const url = new URL(page_url);
    url.pathname = '/mirror';
    return url.toString();
}

async function assert_dom_matches_mirror(page) {
    const response = await fetch(mirror_url());
    assert.equal(response.status, 200);
    const expected = await response.text();
    const actual = await page.evaluate(() => document.getElementById('main').innerHTML);
    assert.equal(actual, expected);
}

async function open_demo() {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    const response = await page.goto(page_url);
    assert.equal(response.status(), 200);
    assert.match(response.headers()['content-security-policy'], /script-src 'self'/);
    await page.waitForSelector('span.count');
    await assert_dom_matches_mirror(page);
    return { page, errors };
}

test('the counter counts clicks', async () => {
    const { page, errors } = await open_demo();
    for (let i = 0; i < 3; ++i)
        await page.click('button.increment');
    await page.waitForFunction(() => document.querySelector('span.count').textContent === 'Count: 3');
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('fast typing loses no character', async () => {
    const { page, errors } = await open_demo();
    const typed = 'the quick brown fox jumps over the lazy dog 0123456789';
    await page.locator('input.text').pressSequentially(typed, { delay: 0 });
    await page.waitForFunction((text) => document.querySelector('p.echo').textContent === text, typed);
    assert.equal(await page.inputValue('input.text'), typed);
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a form submit carries its values', async () => {
    const { page, errors } = await open_demo();
    await page.fill('input[name=title]', 'Hello, world');
    await page.check('input[name=flags][value=b]');
    await page.selectOption('select[name=model]', 'large');
    await page.click('button[type=submit]');
    await page.waitForFunction(() => document.querySelector('pre.submitted').textContent !== 'nothing yet');
    assert.equal(await page.textContent('pre.submitted'), 'flags=b; model=large; title=Hello, world');
    // The submit's default action (a navigation) was prevented: the page is still the application's.
    assert.equal(new URL(page.url()).pathname, '/');
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a keyed list reorders by moving its items', async () => {
    const { page, errors } = await open_demo();
    // Marks each item element; a moved element keeps its mark, a rebuilt one would not.
    await page.evaluate(() => {
        for (const item of document.querySelectorAll('li'))
            item.__mark = item.textContent;
    });
    const items = () => page.evaluate(() =>
        Array.from(document.querySelectorAll('li'), (item) => [item.textContent, item.__mark]));

    await page.click('button.reverse');
    await page.waitForFunction(() => document.querySelector('li').textContent === 'epsilon');
    assert.deepEqual(await items(), ['epsilon', 'delta', 'gamma', 'beta', 'alpha'].map((name) => [name, name]));
    await assert_dom_matches_mirror(page);

    await page.click('button.rotate');
    await page.waitForFunction(() => document.querySelector('li').textContent === 'delta');
    assert.deepEqual(await items(), ['delta', 'gamma', 'beta', 'alpha', 'epsilon'].map((name) => [name, name]));
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a context menu reports page coordinates and prevents the browser menu', async () => {
    const { page, errors } = await open_demo();
    await page.evaluate(() => {
        window.__prevented = [];
        document.addEventListener('contextmenu', (event) => window.__prevented.push(event.defaultPrevented));
    });
    const box = await page.locator('section.menu').boundingBox();
    await page.click('section.menu', { button: 'right', position: { x: 12, y: 7 } });
    await page.waitForFunction(() => document.querySelector('p.menu-position').textContent !== 'no menu');
    const scroll = await page.evaluate(() => [window.scrollX, window.scrollY]);
    const x = Math.trunc(box.x + 12 + scroll[0]);
    const y = Math.trunc(box.y + 7 + scroll[1]);
    assert.equal(await page.textContent('p.menu-position'), `menu at ${x},${y}`);
    assert.deepEqual(await page.evaluate(() => window.__prevented), [true]);
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('an editor prevents exactly the keys it names', async () => {
    const { page, errors } = await open_demo();
    const source = page.locator('textarea.source');
    await source.click();
    await page.keyboard.type('ab');
    // Tab is the handler's: it indents, and the focus stays in the editor.
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.querySelector('textarea.source').value === 'ab\t');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'source');
    await page.keyboard.type('c');
    // Shift+Enter runs without a line break; Enter keeps its default and breaks the line.
    await page.keyboard.press('Shift+Enter');
    await page.waitForFunction(() => document.querySelector('p.runs').textContent === 'runs 1');
    await page.keyboard.press('Enter');
    await page.keyboard.type('d');
    await page.waitForFunction(() => document.querySelector('textarea.source').value === 'ab\tc\nd');
    assert.equal(await page.textContent('p.runs'), 'runs 1');
    // The application has rendered the last input once the attribute follows the value.
    await page.waitForFunction(() => document.querySelector('textarea.source').getAttribute('value') === 'ab\tc\nd');
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a document shortcut fires with nothing focused', async () => {
    const { page, errors } = await open_demo();
    await page.evaluate(() => {
        window.__prevented = [];
        window.addEventListener('keydown', (event) => window.__prevented.push([event.key, event.defaultPrevented]));
        document.activeElement?.blur();
    });
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.querySelector('p.saves').textContent === 'saved 1');
    await page.keyboard.press('x');
    assert.deepEqual(await page.evaluate(() => window.__prevented), [['Control', false], ['s', true], ['x', false]]);
    // From inside a field with no key listener of its own as well.
    await page.click('input.text');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => document.querySelector('p.saves').textContent === 'saved 2');
    await assert_dom_matches_mirror(page);
    assert.deepEqual(errors, []);
    await page.close();
});

test('requests without the token are refused', async () => {
    const url = new URL(page_url);
    const paths = ['/', '/poll?after=0', '/mirror', '/?token=wrong'];
    for (const path of paths) {
        const response = await fetch(new URL(path, url.origin));
        assert.equal(response.status, 403, path);
    }
    const post = await fetch(new URL('/message?token=wrong', url.origin), { method: 'POST', body: '{}' });
    assert.equal(post.status, 403);
});
