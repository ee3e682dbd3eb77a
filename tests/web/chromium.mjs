// Debian's chromium, headless, for the page tests and the browser benchmarks (bench/web_*.mjs):
// a fresh profile in a temporary folder, and nothing of the browser's own network traffic
// (updates, sync, QUIC) beside the page's.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

// The browser, and close(), which ends it and removes its profile. `defaultViewport` as
// puppeteer has it (null: the window's own size).
export async function launchChromium({ executablePath = '/usr/bin/chromium', profilePrefix,
  defaultViewport }) {
  const profile = mkdtempSync(join(tmpdir(), profilePrefix));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args,
    ignoreDefaultArgs: ['--headless=new'], defaultViewport });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
