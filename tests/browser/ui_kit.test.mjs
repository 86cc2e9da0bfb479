// The UI kit in headless Chromium: the gallery serves every component with Bulma from the pinned npm copy; the
// tests click, type (an input-method composition through the DevTools protocol among it), toggle a checkbox and
// submit a form. Screenshots go to build/screenshots.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { open_page, screenshot, start_gallery, stop_gallery } from './ui_gallery.mjs';

let started;

before(async () => {
    started = await start_gallery('kit', { width: 1280, height: 1000 });
});

after(async () => {
    await stop_gallery(started);
});

async function open_kit(scheme = 'light') {
    const { page, errors } = await open_page(started, scheme);
    await page.waitForSelector('form.box');
    // Bulma's rules apply: a button is an inline flex box, a modal is hidden until active.
    await page.waitForFunction(() => getComputedStyle(document.querySelector('button.button')).display === 'inline-flex');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('div.modal')).display), 'none');
    return { page, errors };
}

const text_of = (page, selector) => page.textContent(selector);

// The gallery keeps its state across page loads (one runtime serves every page), so counters are read before a
// step and awaited at their new value.
async function counter(page, selector) {
    return Number((await text_of(page, selector)).match(/(\d+)$/)[1]);
}

async function until_counter(page, selector, value) {
    await page.waitForFunction(([selector, value]) => document.querySelector(selector).textContent.endsWith(` ${value}`),
        [selector, value]);
}

// A pointer entry into the hover menu is reported to the application and counted; once the count arrives, every
// event that the page sent before it has been handled. It moves neither the focus nor a composition.
async function round_trip(page) {
    const hovers = await counter(page, 'p.hovers');
    await page.mouse.move(0, 0);
    await page.hover('div.hover-menu');
    await until_counter(page, 'p.hovers', hovers + 1);
}

test('buttons, tags, the dropdown and the modal card answer clicks', async () => {
    const { page, errors } = await open_kit();
    const clicks = await counter(page, 'p.clicks');
    for (let i = 0; i < 3; ++i)
        await page.click('button.counter');
    await until_counter(page, 'p.clicks', clicks + 3);
    assert.equal(await page.getAttribute('button[title="Not now"]', 'disabled'), '');

    const tag_clicks = await counter(page, 'span.tag[title="Click me"]');
    await page.click('span.tag[title="Click me"]');
    await until_counter(page, 'span.tag[title="Click me"]', tag_clicks + 1);
    assert.equal(await page.getAttribute('span.tag[title="Click me"]', 'class'), 'tag is-warning    is-hoverable');

    await page.click('div.click-menu div.dropdown-trigger');
    await page.waitForFunction(() => document.querySelector('div.click-menu').classList.contains('is-active'));
    assert.ok(await page.isVisible('div.click-menu div.dropdown-menu'));
    await page.click('div.click-menu div.dropdown-trigger');
    await page.waitForFunction(() => !document.querySelector('div.click-menu').classList.contains('is-active'));
    assert.ok(!(await page.isVisible('div.click-menu div.dropdown-menu')));
    await page.hover('div.hover-menu');
    assert.ok(await page.isVisible('div.hover-menu div.dropdown-menu'));
    await page.mouse.move(0, 0);

    await page.click('button.open-modal');
    await page.waitForFunction(() => document.querySelector('div.modal').classList.contains('is-active'));
    assert.ok(await page.isVisible('div.modal-card'));
    await screenshot(page, 'ui_kit_modal.png');
    await page.click('div.modal button.delete');
    await page.waitForFunction(() => !document.querySelector('div.modal').classList.contains('is-active'));
    assert.deepEqual(errors, []);
    await page.close();
});

test('typing, an input-method composition and a checkbox', async () => {
    const { page, errors } = await open_kit();
    const inputs = await counter(page, 'p.input-count');
    await page.locator('input.typing').pressSequentially('abc', { delay: 0 });
    await until_counter(page, 'p.input-count', inputs + 3);
    assert.equal(await text_of(page, 'p.typed'), 'abc');

    // A composition: the text is held back until it ends, then handed on once.
    const session = await page.context().newCDPSession(page);
    await session.send('Input.imeSetComposition', { text: 'k', selectionStart: 1, selectionEnd: 1 });
    await session.send('Input.imeSetComposition', { text: 'か', selectionStart: 1, selectionEnd: 1 });
    await session.send('Input.imeSetComposition', { text: '漢', selectionStart: 1, selectionEnd: 1 });
    // Nothing reached the handler while composing.
    await round_trip(page);
    assert.equal(await counter(page, 'p.input-count'), inputs + 3);
    assert.equal(await text_of(page, 'p.typed'), 'abc');
    await session.send('Input.insertText', { text: '漢' });
    await page.waitForFunction(() => document.querySelector('p.typed').textContent === 'abc漢');
    assert.equal(await counter(page, 'p.input-count'), inputs + 4);

    await page.check('input[name=fullscreen]');
    await page.waitForFunction(() => document.querySelector('p.fullscreen').textContent === 'fullscreen: true');
    await page.uncheck('input[name=fullscreen]');
    await page.waitForFunction(() => document.querySelector('p.fullscreen').textContent === 'fullscreen: false');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a form submits its values as a map of lists, and a required empty field blocks it', async () => {
    const { page, errors } = await open_kit();
    await page.click('form button[type=submit]');
    // The browser refused the submission: the title is required and empty.
    assert.equal(await page.evaluate(() => document.querySelector('input[name=title]').validity.valueMissing), true);
    await round_trip(page);
    assert.equal(await text_of(page, 'pre.submitted'), 'nothing yet');

    await page.fill('input[name=title]', 'Release notes');
    await page.fill('textarea[name=notes]', 'null');
    await page.selectOption('select[name=model]', 'large');
    await page.check('input[name=scenarios][value=writing]');
    await page.check('input[name=scenarios][value=coding]');
    await page.check('input[name=level][value=hard]');
    await page.click('form button[type=submit]');
    await page.waitForFunction(() => document.querySelector('pre.submitted').textContent !== 'nothing yet');
    assert.deepEqual(JSON.parse(await text_of(page, 'pre.submitted')), {
        key: '',
        level: 'hard',
        model: 'large',
        notes: null,
        scenarios: ['writing', 'coding'],
        title: 'Release notes',
    });
    // The operation result shows the run that this submission started.
    await page.waitForSelector('div.message.is-success');
    assert.equal(await text_of(page, 'div.message-body'), 'Saved.');
    assert.equal(new URL(page.url()).pathname, '/');
    await screenshot(page, 'ui_kit_light.png', { fullPage: true });
    assert.deepEqual(errors, []);
    await page.close();
});

test('the kit in the dark colour scheme', async () => {
    const { page, errors } = await open_kit('dark');
    await screenshot(page, 'ui_kit_dark.png', { fullPage: true });
    assert.deepEqual(errors, []);
    await page.close();
});
