// The sanitiser's hostile fragments, sanitised by the sanitize_sample tool of the build, each loaded as a page in
// headless Chromium: no handler fires, no dialog opens, nothing navigates or loads from elsewhere, even with the
// pointer over and the focus on every element. A few raw fragments show that the page would tell if one did.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { launch_chromium } from './chromium.mjs';

const build_dir = process.env.PROJECT_BUILD_DIR;
const sample_tool = build_dir ? join(build_dir, 'tests', 'sanitize_sample') : '';

let server;
let base_url;
let browser;
let context;
let cases = [];
// What the server answers for /page/<n>: the body of case n.
const bodies = [];

function page_of(body) {
    return `<!doctype html><html><head><meta charset="utf-8"><title>fragment</title></head>` +
        `<body><div id="content">${body}</div></body></html>`;
}

before(async () => {
    assert.ok(build_dir, 'PROJECT_BUILD_DIR names the build folder');
    assert.ok(existsSync(sample_tool), `build the sanitize_sample target first (${sample_tool})`);
    cases = JSON.parse(execFileSync(sample_tool, { encoding: 'utf8' }));

    server = createServer((request, response) => {
        const match = /^\/page\/(\d+)$/.exec(request.url);
        if (match && Number(match[1]) < bodies.length) {
            response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
            response.end(page_of(bodies[Number(match[1])]));
            return;
        }
        response.writeHead(404, { 'content-type': 'text/plain' });
        response.end('not found');
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    base_url = `http://127.0.0.1:${server.address().port}`;

    browser = await launch_chromium('browser-sanitize');
    context = browser.context;
});

after(async () => {
    await browser?.close();
    if (server) {
        server.closeAllConnections();
        server.close();
        await once(server, 'close');
    }
});

// Loads `body` as a page, moves the pointer over and the focus onto every element, follows every link that would
// run something rather than navigate, and lists what happened that markup shown to the user must never do.
async function findings_of(body) {
    const index = bodies.push(body) - 1;
    const page_url = `${base_url}/page/${index}`;
    const findings = [];
    const page = await context.newPage();
    const on_popup = (popup) => findings.push(`popup ${popup.url()}`);
    context.on('page', on_popup);
    page.on('dialog', async (dialog) => {
        findings.push(`dialog ${dialog.type()} ${dialog.message()}`);
        await dialog.dismiss();
    });
    page.on('framenavigated', (frame) => {
        if (frame === page.mainFrame() && frame.url() !== page_url)
            findings.push(`navigation to ${frame.url()}`);
        if (frame !== page.mainFrame())
            findings.push(`frame ${frame.url()}`);
    });
    await page.route('**/*', async (route) => {
        const url = route.request().url();
        if (url.startsWith(`${base_url}/`))
            return route.continue();
        findings.push(`request ${url}`);
        return route.abort();
    });

    await page.goto(page_url, { waitUntil: 'load' });
    const element_count = await page.evaluate(() => document.querySelectorAll('#content *').length);
    for (let i = 0; i < element_count; ++i) {
        const element = page.locator('#content *').nth(i);
        const box = await element.boundingBox().catch(() => null);
        if (box && box.width > 0 && box.height > 0)
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await element.evaluate((node) => node.focus?.()).catch(() => {});
    }
    // HTML anchors carry their address as text, SVG anchors as an animated value that animations may change.
    const script_links = await page.evaluate(() =>
        Array.from(document.querySelectorAll('#content a'))
            .map((link, position) => {
                const href = typeof link.href === 'string' ? link.href : link.href?.animVal ?? '';
                let protocol = '';
                try {
                    protocol = href ? new URL(href, document.baseURI).protocol : '';
                } catch {
                    protocol = 'invalid:';
                }
                return { position, protocol };
            })
            .filter((link) => link.protocol && !['http:', 'https:', 'mailto:', 'vela:'].includes(link.protocol))
            .map((link) => link.position));
    for (const position of script_links)
        await page.locator('#content a').nth(position).click({ timeout: 2000, force: true }).catch(() => {});
    // Image errors and load events have fired by the load event; animations and focus handlers run by the frame
    // after next.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
        .catch(() => {});
    const frame_count = page.frames().length;
    if (frame_count !== 1)
        findings.push(`${frame_count - 1} frames`);
    context.off('page', on_popup);
    await page.close();
    return findings;
}

test('the detector sees what raw hostile markup does', async () => {
    const raw = [
        '<img src=x onerror=alert(1)>',
        '<!--><img src=x onerror=alert(1)>-->',
        '<div style="height:40px" onmouseover="alert(1)">x</div>',
        '<input onfocus="alert(1)">',
        '<a href="javascript:alert(1)">x</a>',
        '<svg><a><animate attributeName=href values="javascript:alert(1)" /><text x=20 y=20>x</text></a></svg>',
    ];
    for (const payload of raw) {
        const findings = await findings_of(payload);
        assert.ok(findings.some((finding) => finding.startsWith('dialog')), `${payload}: ${JSON.stringify(findings)}`);
    }
});

test('sanitised hostile markup runs nothing, navigates nowhere and loads nothing from elsewhere', async () => {
    assert.ok(cases.length >= 50, `the sample tool wrote ${cases.length} cases`);
    for (const { payload, clean } of cases) {
        const findings = await findings_of(clean);
        assert.deepEqual(findings, [], `${payload}\n  sanitised: ${clean}`);
    }
});
