// Makes docs/gallery.png: the example gallery after a few runs of
// addcursor, with the pointer over the newest entry.

import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import { addEntry, launchBrowser, makeGallery, openGallery, root } from './gallery.mjs';

const runs = [
  { name: 'Hand', kind: '1', command: 'cursors\\hand.cur', size: '32', caption: 'Link select',
    image: 'img/hand.svg' },
  { name: 'Busy (large)', kind: '2', command: 'cursors\\busy_l.ani', size: '64',
    caption: 'Spinning wait, large', image: 'img/busy.svg' },
  { name: 'Arrow (large)', kind: '1', command: 'cursors\\arrow_l.cur', size: '64',
    caption: 'Standard arrow, large', image: 'img/arrow.svg' },
];

const folder = makeGallery();
try {
  for (const entry of runs) {
    const run = addEntry(folder, entry);
    if (run.status !== 0) throw new Error(`addcursor failed: ${run.stderr}`);
  }
  const browser = await launchBrowser();
  try {
    const page = await openGallery(browser, folder);
    await page.locator('#list a').last().hover();
    mkdirSync(join(root, 'docs'), { recursive: true });
    await page.screenshot({
      path: join(root, 'docs', 'gallery.png'), clip: { x: 0, y: 0, width: 900, height: 320 },
    });
  } finally {
    await browser.close();
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
console.log('wrote docs/gallery.png');
