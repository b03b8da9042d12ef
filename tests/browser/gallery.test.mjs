// Fills a copy of the example gallery with plain and hostile entries, then
// hovers and clicks each new one in Chromium: the page's functions must get
// exactly the fields given, the links must read exactly as given, no
// injected markup or script may exist or run, and entries stand in run order.

import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { addEntry, launchBrowser, makeGallery, openGallery } from './gallery.mjs';

const entries = [
  { name: 'Hand', kind: '1', command: 'cursors\\hand.cur', size: '32', caption: 'Link select',
    image: 'img/hand.svg' },
  { name: 'Busy (large)', kind: '2', command: 'cursors\\busy_l.ani', size: '64',
    caption: 'Spinning wait, large', image: 'img/busy.svg' },
  { name: '</a><script>window.pwned = 1</script><b>bold</b> & <!--new-->', kind: '1',
    command: "C:\\it's \"quoted\"\\&amp; <!--new--> ');window.pwned = 2;('", size: "\\'",
    caption: '"><img src=x onerror="window.pwned = 3">', image: "img/arrow.svg?'+(window.pwned = 4)+'" },
  { name: 'Fl\u00e8che \u2192 \u00fcn\u00efc\u00f6d\u00e9', kind: '01',
    command: 'C:\\Cursors\\fl\u00e8che.cur', size: '48', caption: 'two\nlines\tand\\ back', image: 'img/hand.svg' },
  { name: "it's \"fine\"", kind: '', command: '', size: '', caption: '', image: '' },
];

let folder;
let browser;
let page;
const existing = 2;  // entries the example gallery comes with

before(async () => {
  folder = makeGallery();
  for (const entry of entries) {
    const run = addEntry(folder, entry);
    assert.equal(run.status, 0, `addcursor failed for ${entry.name}: ${run.stderr}`);
  }
  browser = await launchBrowser();
  page = await openGallery(browser, folder);
  // Record every call of the page's own functions, then let them run.
  await page.evaluate(() => {
    window.calls = [];
    for (const name of ['showImg', 'resetImg', 'launch']) {
      const original = window[name];
      window[name] = function (...args) {
        window.calls.push([name, ...args]);
        return original.apply(this, args);
      };
    }
  });
});

after(async () => {
  await browser?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const lastCall = () => page.evaluate(() => window.calls.at(-1));

test('the page keeps exactly one marker, after the last entry', () => {
  const html = readFileSync(join(folder, 'cursor.hta'), 'utf8');
  assert.equal(html.split('<!--new-->').length - 1, 1);
  assert.match(html, /<\/div><!--new-->\r?\n<\/div>/);
});

test('the entries stand in run order and their links read exactly as given', async () => {
  const texts = await page.locator('#list a').allTextContents();
  assert.deepEqual(texts.slice(existing), entries.map((entry) => entry.name));
  const classes = await page.locator('#list > div').evaluateAll(
    (divs) => divs.map((div) => div.className));
  assert.deepEqual(classes.slice(existing), entries.map((entry) => (entry.kind === '1' ? '' : 'ani')));
});

test('no injected markup exists and no injected script ran', async () => {
  assert.equal(await page.locator('#list a').count(), existing + entries.length);
  assert.equal(await page.locator('#list > div').count(), existing + entries.length);
  assert.equal(await page.locator('#list script, #list img, #list b').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
});

test('hovering an entry hands showImg its three fields and leaving calls resetImg', async () => {
  for (const [index, entry] of entries.entries()) {
    const link = page.locator('#list a').nth(existing + index);
    await link.hover();
    assert.deepEqual(await lastCall(), ['showImg', entry.image, entry.size, entry.caption],
      `hovering ${entry.name}`);
    assert.equal(await page.locator('#caption').textContent(), entry.caption);
    await page.locator('header').hover();
    assert.deepEqual(await lastCall(), ['resetImg']);
  }
  assert.equal(await page.evaluate(() => window.pwned), undefined);
});

test('clicking an entry hands launch the command line with the kind digit', async () => {
  for (const [index, entry] of entries.entries()) {
    await page.locator('#list a').nth(existing + index).click();
    const command = `setcursor.cmd ${entry.command} ${entry.kind === '1' ? 1 : 2}`;
    assert.deepEqual(await lastCall(), ['launch', command], `clicking ${entry.name}`);
    assert.equal(await page.locator('#status').textContent(), `Would run: ${command}`);
  }
  assert.equal(await page.evaluate(() => window.pwned), undefined);
});
