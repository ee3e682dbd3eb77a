// The browser build's figures, measured in headless chromium against the built page served
// on 127.0.0.1 (tests/web/server.mjs, gzip as a static host would):
//   - the page's size: each file raw, gzip -9 and brotli, and what chromium received
//   - the time to the first screen, cold and from a warm cache (median of reloads)
// The sound's figures (gaps on a busy page, latencies, CPU beside the terminal program's) are
// bench/web_audio_figures.mjs's.
//
//   node bench/web_figures.mjs [SITE]
// (after scripts/build-web.sh and npm ci in tests/web; default build-web/site-test, the test
// flavour; the size is that of the shipped site beside it, ZAROX_WEB_SHIPPED to name another)
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const { launchChromium } = await import(join(here, '../tests/web/chromium.mjs'));
const { serve } = await import(join(here, '../tests/web/server.mjs'));

// The test flavour of the site: its module has the hooks read here. The size is the shipped
// site's.
const siteDir = resolve(process.argv[2] || join(here, '../build-web/site-test'));
const shippedDir = resolve(process.env.ZAROX_WEB_SHIPPED || join(siteDir, '../site'));
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// ---- Size (of the site as shipped)
let raw = 0;
let gzip = 0;
let brotli = 0;
console.log('file                       raw       gzip -9   brotli');
for (const name of readdirSync(shippedDir).sort()) {
  const bytes = readFileSync(join(shippedDir, name));
  const g = gzipSync(bytes, { level: 9 }).length;
  const b = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  gzip += g;
  brotli += b;
  console.log(`${name.padEnd(24)} ${kib(bytes.length).padStart(10)} ${kib(g).padStart(10)} ${kib(b).padStart(10)}`);
}
console.log(`${'total'.padEnd(24)} ${kib(raw).padStart(10)} ${kib(gzip).padStart(10)} ${kib(brotli).padStart(10)}`);

// ---- The browser
const site = await serve(siteDir);
const chromium = await launchChromium({ profilePrefix: 'zarox-figures-',
  defaultViewport: { width: 1500, height: 900 } });
const { browser } = chromium;
const page = await browser.newPage();
const cdp = await page.createCDPSession();
await cdp.send('Network.enable');
let received = 0;
cdp.on('Network.loadingFinished', (event) => { received += event.encodedDataLength; });

// The page shows its poster until a click starts the program: clicked as soon as it may be,
// so the figure is the module's load and start.
const firstScreen = async () => {
  await page.waitForSelector('#frame:not(.running)');
  await page.click('#frame');
  for (;;) {
    const ms = await page.evaluate(() => window.zaroxPage && window.zaroxPage.test.firstScreenMs);
    if (ms) return ms;
    await sleep(10);
  }
};
await page.goto(site.url);
const cold = await firstScreen();
console.log(`\ntransferred on the first load (gzip from the server): ${kib(received)}`);
const warm = [];
for (let i = 0; i < 7; ++i) {
  await page.reload();
  warm.push(await firstScreen());
}
warm.sort((a, b) => a - b);
console.log(`first screen: ${cold.toFixed(0)} ms cold, ${warm[3].toFixed(0)} ms warm ` +
            `(median of 7 reloads; ${warm[0].toFixed(0)}-${warm[6].toFixed(0)})`);

await chromium.close();
await site.close();
