// Shared by the browser test and the screenshot script: a fresh copy of the
// example gallery, the tool run on it, and Debian's Chromium to look at it.

import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

export function toolPath() {
  const candidates = [process.env.ADDCURSOR_BIN, 'build-ci/addcursor', 'build/addcursor',
    'build-dev/addcursor'].filter(Boolean).map((path) => resolve(root, path));
  const found = candidates.find((path) => existsSync(path));
  if (!found) throw new Error(`no addcursor binary; build it first (looked in ${candidates})`);
  return found;
}

export function makeGallery() {
  const folder = mkdtempSync(join(tmpdir(), 'addcursor-gallery-'));
  cpSync(join(root, 'examples'), folder, { recursive: true });
  return folder;
}

// The Windows build, run under Wine, when the test command built it.
export function windowsTool() {
  const exe = process.env.ADDCURSOR_WIN_BIN;
  if (!exe) return null;
  return {
    command: 'wine', prefix: [resolve(root, exe)],
    env: { ...process.env, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' },
  };
}

// Runs addcursor (by default the native build) in the gallery folder with
// the entry's six fields.
export function addEntry(folder, entry, tool = { command: toolPath(), prefix: [] }) {
  const args = [entry.name, entry.kind, entry.command, entry.size, entry.caption, entry.image];
  return spawnSync(tool.command, [...tool.prefix, ...args],
    { cwd: folder, encoding: 'utf8', env: tool.env ?? process.env });
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-quic'],
  });
}

// Opens the gallery page as a browser would open the application page.
// Chromium would offer an .hta file for download rather than show it, so
// the page's bytes are served as HTML at the page's own address.
export async function openGallery(browser, folder, charset = 'utf-8') {
  const page = await browser.newPage({ viewport: { width: 900, height: 520 } });
  const url = `file://${join(folder, 'cursor.hta')}`;
  await page.route(url, (route) => route.fulfill({
    path: join(folder, 'cursor.hta'), contentType: `text/html; charset=${charset}`,
  }));
  await page.goto(url);
  return page;
}
