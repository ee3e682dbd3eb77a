// The browser build's figures, measured in headless chromium against the built page served
// on 127.0.0.1 (tests/web/server.mjs, gzip as a static host would):
//   - the page's size: each file raw, gzip -9 and brotli, and what chromium received
//   - the time to the first screen, cold and from a warm cache (median of reloads)
//   - CPU of the tab idling in the main menu with music, against the terminal program's
//     whole process on the same machine (both with no sound card: chromium's fake output,
//     SDL's dummy driver)
//   - audio underruns over a minute with the page's main thread half busy
//
//   node bench/web_figures.mjs [SITE] [TERMINAL_PROGRAM]
// (after scripts/build-web.sh and npm ci in tests/web; defaults build-web/site-test, build/zarox)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, cpSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../tests/web/package.json'));
const puppeteer = require('puppeteer-core');
const { serve } = await import(join(here, '../tests/web/server.mjs'));

// The test flavour of the site: its module has the hooks read here.
const siteDir = resolve(process.argv[2] || join(here, '../build-web/site-test'));
const terminalProgram = resolve(process.argv[3] || join(here, '../build/zarox'));
const kIdleSeconds = Number(process.env.ZAROX_IDLE_SECONDS || 30);
const kBusySeconds = Number(process.env.ZAROX_BUSY_SECONDS || 60);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// ---- Size
let raw = 0;
let gzip = 0;
let brotli = 0;
console.log('file                       raw       gzip -9   brotli');
for (const name of readdirSync(siteDir).sort()) {
  const bytes = readFileSync(join(siteDir, name));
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
const profile = mkdtempSync(join(tmpdir(), 'zarox-figures-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  `--user-data-dir=${profile}`];
if (process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args, ignoreDefaultArgs: ['--headless=new'], defaultViewport: { width: 1500, height: 900 } });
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

// ---- CPU idling in the main menu with music
const processCpu = async () => {
  const browserCdp = await browser.target().createCDPSession();
  const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
  await browserCdp.detach();
  const byType = {};
  for (const info of processInfo) byType[info.type] = (byType[info.type] || 0) + info.cpuTime;
  return byType;
};
await page.keyboard.press('x');
await sleep(3000);
const cpuBefore = await processCpu();
const wallBefore = Date.now();
await sleep(kIdleSeconds * 1000);
const cpuAfter = await processCpu();
const wall = (Date.now() - wallBefore) / 1000;
const share = (type) => (100 * ((cpuAfter[type] || 0) - (cpuBefore[type] || 0))) / wall;
const allTypes = Object.keys(cpuAfter);
const total = allTypes.reduce((sum, type) => sum + share(type), 0);
console.log(`\nidle in the main menu with music, ${wall.toFixed(0)} s:`);
for (const type of allTypes) console.log(`  ${type.padEnd(10)} ${share(type).toFixed(2)} % of a core`);
console.log(`  all        ${total.toFixed(2)} % of a core`);

// ---- Underruns with the main thread half busy
const before = await page.evaluate(() => window.zaroxPage.test.underruns);
await page.evaluate(() => {
  window.zaroxBusy = setInterval(() => {
    const until = performance.now() + 50;
    while (performance.now() < until) { /* busy */ }
  }, 100);
});
await sleep(kBusySeconds * 1000);
const underruns = await page.evaluate(() => {
  clearInterval(window.zaroxBusy);
  return window.zaroxPage.test.underruns;
});
console.log(`\nunderruns in ${kBusySeconds} s with 50 ms of script every 100 ms: ${underruns - before}`);
await browser.close();
await site.close();
rmSync(profile, { recursive: true, force: true });

// ---- The terminal program, whole process, same state
const dir = mkdtempSync(join(tmpdir(), 'zarox-figures-terminal-'));
for (const tune of ['zrx-info.da1', 'zrx-info.da2', 'zrx-info.da3', 'zrx-info.da4']) {
  cpSync(join(siteDir, tune), join(dir, tune));
}
const child = spawn('script', ['-qfec', `stty rows 25 cols 80; exec '${terminalProgram}'`,
  '/dev/null'], { cwd: dir, env: { ...process.env, SDL_AUDIODRIVER: 'dummy', TERM: 'xterm-256color' },
  stdio: ['pipe', 'ignore', 'ignore'] });
await sleep(3000);
const pid = execFileSync('pgrep', ['-P', String(child.pid)]).toString().trim().split('\n')[0];
const ticks = () => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
};
const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const t0 = ticks();
const w0 = Date.now();
await sleep(kIdleSeconds * 1000);
const terminalShare = (100 * (ticks() - t0) / hz) / ((Date.now() - w0) / 1000);
child.stdin.write('\x03');
await sleep(500);
child.kill('SIGKILL');
rmSync(dir, { recursive: true, force: true });
console.log(`terminal program (SDL dummy driver), whole process: ${terminalShare.toFixed(2)} % of a core`);
console.log(`tab (renderer) / terminal: ${(share('renderer') / terminalShare).toFixed(2)}x; ` +
            `all of chromium / terminal: ${(total / terminalShare).toFixed(2)}x`);
