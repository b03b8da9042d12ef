// Fills copies of the example gallery with plain, hostile and non-ASCII
// entries, then hovers and clicks each new one in Chromium: the page's
// functions must get exactly the fields given, the links must read exactly
// as given, no injected markup or script may exist or run, every event
// handler must parse as ES5 (the engine an application page runs on), and
// entries stand in run order. The copies are filled by the Linux build, by
// the Windows build under Wine, and kept in windows-1252 instead of UTF-8.

import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { parse } from 'acorn';

import { addEntry, launchBrowser, makeGallery, openGallery, windowsTool } from './gallery.mjs';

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
  { name: 'Стрелка', kind: '2', command: 'C:\\Курсоры\\жук.ani', size: '32', caption: 'Подпись',
    image: 'img/жук.svg' },
  // 表 and ソ end in the byte 0x5C in Shift_JIS.
  { name: '日本語カーソル', kind: '1', command: "C:\\表'\\矢印.cur", size: '48', caption: "ソ'\\",
    image: 'img/矢印.svg' },
  { name: 'Cat \u{1F431}', kind: '1', command: 'cat.cur', size: '32',
    caption: 'line\u2028and\u2029paragraph', image: 'img/\u{1F600}.svg' },
  { name: "it's \"fine\"", kind: '', command: '', size: '', caption: '', image: '' },
];

const existing = 2;  // entries the example gallery comes with
const lastCall = (page) => page.evaluate(() => window.calls.at(-1));

// The example gallery kept in windows-1252, as older galleries are.
function toWindows1252(folder) {
  const file = join(folder, 'cursor.hta');
  const html = readFileSync(file, 'utf8')
    .replace('<meta charset="utf-8">', '<meta charset="windows-1252">\n<!-- caf\u00e9 -->');
  writeFileSync(file, Buffer.from(html, 'latin1'));
}

const variants = [
  { label: 'filled by the Linux build', charset: 'utf-8' },
  { label: 'filled by the Windows build under Wine', charset: 'utf-8', tool: windowsTool() },
  { label: 'kept in windows-1252', charset: 'windows-1252', prepare: toWindows1252 },
];
const pages = {};  // the bytes of each filled page, by label

for (const variant of variants) {
  describe(`gallery ${variant.label}`, { skip: variant.tool === null && 'ADDCURSOR_WIN_BIN is not set' }, () => {
    let folder;
    let browser;
    let page;

    before(async () => {
      folder = makeGallery();
      variant.prepare?.(folder);
      for (const entry of entries) {
        const run = addEntry(folder, entry, variant.tool ?? undefined);
        assert.equal(run.status, 0, `addcursor failed for ${entry.name}: ${run.stderr}`);
        // The Windows console output ends its lines with CR LF.
        const echo = run.stdout.replace(/\r\n/g, '\n');
        assert.ok(echo.startsWith(`cur name:${entry.name}\n`), run.stdout);
      }
      pages[variant.label] = readFileSync(join(folder, 'cursor.hta'));
      browser = await launchBrowser();
      page = await openGallery(browser, folder, variant.charset);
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

    test('the page keeps exactly one marker, after the last entry', () => {
      const html = readFileSync(join(folder, 'cursor.hta'), 'latin1');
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

    test('every event handler of the new entries parses as ES5', async () => {
      const handlers = await page.locator('#list a').evaluateAll((links) => links.flatMap(
        (link) => ['onmouseover', 'onmouseout', 'onclick'].map((name) => link.getAttribute(name))));
      const added = handlers.slice(existing * 3);
      assert.equal(added.length, entries.length * 3);
      for (const code of added) {
        assert.doesNotThrow(() => parse(code, { ecmaVersion: 5 }), `not ES5: ${JSON.stringify(code)}`);
      }
    });

    test('hovering an entry hands showImg its three fields and leaving calls resetImg', async () => {
      for (const [index, entry] of entries.entries()) {
        const link = page.locator('#list a').nth(existing + index);
        await link.hover();
        assert.deepEqual(await lastCall(page), ['showImg', entry.image, entry.size, entry.caption],
          `hovering ${entry.name}`);
        assert.equal(await page.locator('#caption').textContent(), entry.caption);
        await page.locator('header').hover();
        assert.deepEqual(await lastCall(page), ['resetImg']);
      }
      assert.equal(await page.evaluate(() => window.pwned), undefined);
    });

    test('clicking an entry hands launch the command line with the kind digit', async () => {
      for (const [index, entry] of entries.entries()) {
        await page.locator('#list a').nth(existing + index).click();
        const command = `setcursor.cmd ${entry.command} ${entry.kind === '1' ? 1 : 2}`;
        assert.deepEqual(await lastCall(page), ['launch', command], `clicking ${entry.name}`);
        assert.equal(await page.locator('#status').textContent(), `Would run: ${command}`);
      }
      assert.equal(await page.evaluate(() => window.pwned), undefined);
    });
  });
}

test('the Linux and the Windows build write the same bytes', { skip: !windowsTool() && 'ADDCURSOR_WIN_BIN is not set' }, () => {
  const linux = pages[variants[0].label];
  const windows = pages[variants[1].label];
  assert.ok(linux && windows, 'both galleries were filled');
  assert.ok(linux.equals(windows));
});

// In a page declared ISO-2022-JP an ESC switches the decoder to another
// character set for everything after it: a raw ESC $B in a link text would
// turn the rest of the page, its later entries, markup and the status line,
// into kanji. A control in NAME must reach the page as a reference.
describe('a gallery declared iso-2022-jp', () => {
  const named = [
    { name: 'Arrow\u001b$B', kind: '1', command: 'arrow.cur', size: '32', caption: 'escape',
      image: 'img/arrow.svg' },
    { name: 'After', kind: '1', command: 'after.cur', size: '32', caption: 'after',
      image: 'img/hand.svg' },
  ];
  let folder;
  let browser;

  before(() => {
    folder = makeGallery();
    const file = join(folder, 'cursor.hta');
    writeFileSync(file, readFileSync(file, 'utf8')
      .replace('<meta charset="utf-8">', '<meta charset="iso-2022-jp">'));
    for (const entry of named) {
      const run = addEntry(folder, entry);
      assert.equal(run.status, 0, `addcursor failed for ${entry.name}: ${run.stderr}`);
    }
  });

  after(async () => {
    await browser?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('the page holds no raw ESC, and a control in a name leaves the rest of the page as it was', async () => {
    assert.ok(!readFileSync(join(folder, 'cursor.hta')).includes(0x1b));
    browser = await launchBrowser();
    const page = await openGallery(browser, folder, 'iso-2022-jp');
    const texts = await page.locator('#list a').allTextContents();
    assert.deepEqual(texts.slice(existing), named.map((entry) => entry.name));
    assert.equal(await page.locator('#preview #caption').count(), 1);
    await page.locator('#list a').nth(existing + 1).click();
    assert.equal(await page.locator('#status').textContent(), 'Would run: setcursor.cmd after.cur 1');
  });
});
