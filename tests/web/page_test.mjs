// The browser build in a real browser: Debian's chromium, headless, driven over the DevTools
// protocol, against the built page served on 127.0.0.1 by a server this test starts and
// stops. The tests run in order on one page, as one user would go through the program.
//
//   node --test page_test.mjs
//   ZAROX_WEB_SITE      the built site (default: build-web/site of this tree)
//   ZAROX_NATIVE_BINARY the terminal program, to compare the application file with
//   ZAROX_CHROMIUM      the browser (default: /usr/bin/chromium)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

import { decodePng } from './png.mjs';
import { serve } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const siteDir = resolve(process.env.ZAROX_WEB_SITE || join(here, '../../build-web/site'));
const nativeBinary = process.env.ZAROX_NATIVE_BINARY || '';
const chromiumPath = process.env.ZAROX_CHROMIUM || '/usr/bin/chromium';

const kVga = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
              0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
const kCellWidth = 9;
const kCellHeight = 16;
// A viewport that takes the screen at twice its size.
const kScale = 2;

// The application as the terminal e2e test types it: accented letters are sent as the
// characters themselves, which become code page 437 130, 132, 133 and 162 in the file; Ł, ź
// and €, which code page 437 lacks, are transliterated as the terminal does (L, z, EUR).
const kApplicationKeys = [
  ['ArrowDown'], ['Enter'], [' '],
  ...'Glyphmoth\rRenée Exämple\r7 Sample Lane\rExampleville Łódź €\r555 123 456\r555 123 457\r',
  'y', ...'Ansi\r3\rPabloDraw\r7\rKryptik\rZarox\ryes\rno\r', 'N', 'n',
  ...'J\'aime l\'art à la main.\r\r\r\r\r',
];

let site;
let browser;
let page;
let cdp;
let profileDir;
let downloadDir;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function waitFor(what, condition, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// A key as the keyboard gives it: a character (with its text) or a named key.
async function press(key) {
  if (Array.isArray(key)) key = key[0];
  if (key === '\r') key = 'Enter';
  if (key.length > 1 || key === ' ') {
    await page.keyboard.press(key);
    return;
  }
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, unmodifiedText: key });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
}

async function pressCtrl(letter) {
  const code = 'Key' + letter.toUpperCase();
  const vk = letter.toUpperCase().charCodeAt(0);
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: letter, code,
    modifiers: 2, windowsVirtualKeyCode: vk });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: letter, code, modifiers: 2,
    windowsVirtualKeyCode: vk });
}

// The colours (0xRRGGBB) the canvas has in the cell at 1-based (column, row).
async function cellColours(column, row) {
  return page.evaluate((x, y, w, h) => {
    const data = document.getElementById('screen').getContext('2d')
      .getImageData(x, y, w, h).data;
    const colours = new Set();
    for (let i = 0; i < data.length; i += 4) {
      colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    }
    return [...colours].sort((a, b) => a - b);
  }, (column - 1) * kCellWidth, (row - 1) * kCellHeight, kCellWidth, kCellHeight);
}

async function rowHas(row, first, last, colour) {
  for (let column = first; column <= last; ++column) {
    if ((await cellColours(column, row)).includes(colour)) return true;
  }
  return false;
}

// The highlight of a menu whose items stand at `column`, from `top`: the row with blue.
async function highlightedRow(top, column = 32) {
  for (let row = top; row < top + 5; ++row) {
    if ((await cellColours(column, row)).includes(0x0000aa)) return row;
  }
  return 0;
}

async function screenshot() {
  const frame = await page.$('#frame');
  return decodePng(Buffer.from(await frame.screenshot({ type: 'png' })));
}

function pageTest() {
  return page.evaluate(() => {
    const t = window.zaroxPage.test;
    return { runsEnded: t.runsEnded, lastExitCode: t.lastExitCode, underruns: t.underruns,
             audioRunning: t.audioRunning, renderedFrames: t.renderedFrames,
             firstScreenMs: t.firstScreenMs, enginePath: t.enginePath(),
             contextState: t.contextState() };
  });
}

// The greatest normalised correlation of `pattern` with `signal` at offsets 0..`span`.
function bestCorrelation(pattern, signal, span) {
  let patternEnergy = 0;
  for (const value of pattern) patternEnergy += value * value;
  let best = 0;
  for (let offset = 0; offset + pattern.length <= signal.length && offset <= span; ++offset) {
    let product = 0;
    let energy = 0;
    for (let i = 0; i < pattern.length; ++i) {
      const value = signal[offset + i];
      product += pattern[i] * value;
      energy += value * value;
    }
    if (energy > 0) best = Math.max(best, product / Math.sqrt(patternEnergy * energy));
  }
  return best;
}

// The terminal program on a pty (util-linux script) given the same keys, in a fresh folder:
// the zarox.app it writes.
async function terminalApplicationFile() {
  const dir = mkdtempSync(join(tmpdir(), 'zarox-web-terminal-'));
  try {
    const child = spawn('script', ['-qfec', `stty rows 25 cols 80; exec '${nativeBinary}'`,
      '/dev/null'], { cwd: dir, env: { ...process.env, SDL_AUDIODRIVER: 'dummy', TERM: 'xterm' },
      stdio: ['pipe', 'ignore', 'inherit'] });
    const exited = new Promise((done) => child.on('exit', done));
    const terminalKeys = { ArrowDown: '\x1b[B', Enter: '\r', ' ': ' ' };
    const bytes = kApplicationKeys.map((key) => (Array.isArray(key) ? terminalKeys[key[0]] : key))
      .join('');
    await sleep(1500);
    child.stdin.write(Buffer.from(bytes, 'utf8'));
    const file = join(dir, 'zarox.app');
    await waitFor('the terminal program to save', () => existsSync(file), 20000);
    await sleep(300);
    child.stdin.write(' ');
    await sleep(300);
    child.stdin.write('\x03');
    await Promise.race([exited, sleep(10000)]);
    child.kill('SIGKILL');
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

before(async () => {
  assert.ok(existsSync(join(siteDir, 'index.html')), `no built page in ${siteDir}`);
  site = await serve(siteDir);
  profileDir = mkdtempSync(join(tmpdir(), 'zarox-web-profile-'));
  downloadDir = mkdtempSync(join(tmpdir(), 'zarox-web-downloads-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profileDir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromiumPath, headless: true, args,
    ignoreDefaultArgs: ['--headless=new'], defaultViewport: null });
  page = await browser.newPage();
  await page.setViewport({ width: 720 * kScale + 40, height: 400 * kScale + 80 });
  cdp = await page.createCDPSession();
  const browserCdp = await browser.target().createCDPSession();
  await browserCdp.send('Browser.setDownloadBehavior', { behavior: 'allow',
    downloadPath: downloadDir });
  page.on('pageerror', (error) => console.error('page error:', error.message));
  await page.goto(site.url);
  // The tune's first samples are kept from the start, to tell tunes apart later.
  await page.evaluate(() => window.zaroxPage.test.startCapture());
  await waitFor('the main menu', async () => (await highlightedRow(16)) === 16);
});

after(async () => {
  if (browser) await browser.close();
  if (site) await site.close();
  for (const dir of [profileDir, downloadDir]) {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
});

test('the main menu shows in the exact VGA colours, whole pixels, before any sound', async () => {
  const image = await screenshot();
  assert.equal(image.width, 720 * kScale);
  assert.equal(image.height, 400 * kScale);
  const palette = new Set(kVga);
  for (let y = 0; y < image.height; y += kScale) {
    for (let x = 0; x < image.width; x += kScale) {
      const colour = image.pixel(x, y);
      assert.ok(palette.has(colour), `pixel ${x},${y} is ${colour.toString(16)}, no VGA colour`);
      // Scaled by a whole number with no smoothing: each screen pixel a uniform block.
      assert.equal(image.pixel(x + 1, y + 1), colour, `pixel ${x},${y} is smoothed`);
    }
  }
  const cell = (column, row) => {
    const colours = new Set();
    for (let y = 0; y < kCellHeight * kScale; ++y) {
      for (let x = 0; x < kCellWidth * kScale; ++x) {
        colours.add(image.pixel(((column - 1) * kCellWidth) * kScale + x,
                                ((row - 1) * kCellHeight) * kScale + y));
      }
    }
    return colours;
  };
  // "   About Zarox   " highlighted, 11 on 1; the other items 8 on 0.
  const highlighted = new Set();
  const plain = new Set();
  for (let column = 32; column < 32 + 17; ++column) {
    for (const colour of cell(column, 16)) highlighted.add(colour);
    for (let row = 17; row <= 20; ++row) for (const colour of cell(column, row)) plain.add(colour);
  }
  assert.deepEqual([...highlighted].sort(), [0x0000aa, 0x55ffff].sort());
  assert.deepEqual([...plain].sort(), [0x000000, 0x555555].sort());
  const line = await page.$eval('#sound', (element) => element.textContent);
  assert.match(line, /press a key/);
  assert.equal((await pageTest()).audioRunning, false);
});

test('the arrow keys move the highlight and wrap', async () => {
  await press(['ArrowDown']);
  await waitFor('item 2 highlighted', async () => (await highlightedRow(16)) === 17);
  await press(['ArrowUp']);
  await press(['ArrowUp']);
  await waitFor('item 5 highlighted', async () => (await highlightedRow(16)) === 20);
  await press(['ArrowDown']);
  await waitFor('item 1 highlighted', async () => (await highlightedRow(16)) === 16);
  await waitFor('the sound to start with the first key', async () => (await pageTest()).audioRunning);
  assert.match(await page.$eval('#sound', (element) => element.textContent), /sound on/);
  // The engine plays on the audio thread.
  await waitFor('the audio engine', async () => (await pageTest()).enginePath !== null);
  assert.equal((await pageTest()).enginePath, 'worklet');
  // The audio context runs at the chip's own rate, so that nothing is resampled in the page.
  assert.deepEqual(await page.evaluate(() => window.zaroxPage.test.rates()),
                   { program: 49716, context: 49716 });
});

test('the member list scrolls until a key', async () => {
  await press(['ArrowDown']);
  await press(['ArrowDown']);
  await press(['Enter']);
  const rosterRow = async () => {
    const cells = [];
    for (let column = 7; column <= 73; ++column) cells.push((await cellColours(column, 21)).join());
    return cells.join('|');
  };
  await waitFor('the roster line', async () => rowHas(21, 7, 73, 0x0000aa));
  const first = await rosterRow();
  await sleep(500);
  const later = await rosterRow();
  assert.notEqual(later, first, 'the roster line did not move');
  for (let column = 7; column <= 73; ++column) {
    for (const colour of await cellColours(column, 21)) assert.ok([0x000000, 0x0000aa].includes(colour));
  }
  await press(['Escape']);
  await waitFor('the main menu again', async () => (await highlightedRow(16)) === 16);
});

test('the music menu changes the tune and can bring the first back', async () => {
  const rate = (await page.evaluate(() => window.zaroxPage.test.rates())).program;
  // A loaded machine may have rendered less than a second since the first key: wait for it.
  const captured = () =>
    page.evaluate(() => (window.zaroxPage.test.capture || []).reduce((n, chunk) => n + chunk.length, 0));
  await waitFor('a second of the first tune', async () => (await captured()) > rate);
  const firstTune = await page.evaluate(() => window.zaroxPage.test.stopCapture());
  assert.ok(firstTune.length > rate, 'less than a second of the first tune was rendered');
  const level = await page.evaluate(() => window.zaroxPage.test.level());
  assert.ok(level > 0.005, `no sound reaches the analyser: level ${level}`);
  for (let i = 0; i < 3; ++i) await press(['ArrowDown']);
  await press(['Enter']);
  await waitFor('the music menu', async () => (await highlightedRow(18)) === 18);
  const playFor = async (keys) => {
    await page.evaluate(() => window.zaroxPage.test.startCapture());
    for (const key of keys) await press([key]);
    await sleep(1500);
    return page.evaluate(() => window.zaroxPage.test.stopCapture());
  };
  const crisis = await playFor(['ArrowDown', 'Enter']);
  // After a choice the menu starts again from its first item.
  const schizophrenia = await playFor(['Enter']);
  // Half a second from a tenth of a second in, searched over the first 150 ms of each capture
  // (the switch reaches the output within the page's 100 ms lead).
  const at = (seconds) => Math.round(seconds * rate);
  const pattern = firstTune.slice(at(0.1), at(0.1) + at(0.5));
  const same = bestCorrelation(pattern, schizophrenia, at(0.15));
  const other = bestCorrelation(pattern, crisis, at(0.15));
  console.log(`# tune correlation: ${same.toFixed(3)} replayed, ${other.toFixed(3)} the other tune`);
  assert.ok(same > 0.95, `the first tune played again does not match itself: ${same}`);
  assert.ok(other < 0.5, `the second tune sounds like the first: ${other}`);
  await press(['Escape']);
  await waitFor('the main menu again', async () => (await highlightedRow(16)) === 16);
});

// A recording node of the test's own after the page's output, in the page: what reaches the
// destination from 'start' to 'stop'. Resolves to the recording's runs of at least `gapMs` of
// exact silence and its length in frames.
const kRecorderSource = `registerProcessor('test-recorder', class extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.gapFrames = options.processorOptions.gapFrames;
    this.recording = false;
    this.port.onmessage = (event) => {
      if (event.data === 'start') {
        Object.assign(this, { recording: true, frames: 0, silent: 0, gaps: [] });
        return;
      }
      this.recording = false;
      this.endRun();
      this.port.postMessage({ frames: this.frames, gaps: this.gaps });
    };
  }
  endRun() {
    if (this.silent >= this.gapFrames) this.gaps.push(this.silent);
    this.silent = 0;
  }
  process(inputs) {
    if (!this.recording) return true;
    const samples = inputs[0][0] || new Float32Array(128);
    for (const sample of samples) {
      if (sample === 0) ++this.silent; else this.endRun();
    }
    this.frames += samples.length;
    return true;
  }
});`;

async function recordOutput(during, gapMs) {
  await page.evaluate(async (source, gapMs) => {
    const output = window.zaroxPage.test.output();
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    await output.context.audioWorklet.addModule(url);
    window.testRecorder = new AudioWorkletNode(output.context, 'test-recorder', {
      numberOfInputs: 1, numberOfOutputs: 0,
      processorOptions: { gapFrames: Math.round(output.context.sampleRate * gapMs / 1000) } });
    output.connect(window.testRecorder);
    window.testRecorder.port.postMessage('start');
  }, kRecorderSource, gapMs);
  await during();
  return page.evaluate(() => new Promise((done) => {
    const recorder = window.testRecorder;
    recorder.port.onmessage = (event) => {
      window.zaroxPage.test.output().disconnect(recorder);
      done(event.data);
    };
    recorder.port.postMessage('stop');
  }));
}

test('a busy page does not interrupt the music', async () => {
  const rate = (await page.evaluate(() => window.zaroxPage.test.rates())).context;
  // 150 ms of script every 200 ms on the page's thread, for 10 s.
  const heard = await recordOutput(async () => {
    await page.evaluate(() => {
      window.testBusy = setInterval(() => {
        const until = performance.now() + 150;
        while (performance.now() < until) { /* busy */ }
      }, 200);
    });
    await sleep(10000);
    await page.evaluate(() => clearInterval(window.testBusy));
  }, 5);
  const silence = heard.gaps.reduce((sum, frames) => sum + frames, 0) / rate;
  console.log(`# busy page: ${(heard.frames / rate).toFixed(1)} s heard, ${heard.gaps.length} gaps ` +
              `of 5 ms or more (${silence.toFixed(2)} s)`);
  assert.ok(heard.frames > 9 * rate, `only ${heard.frames} frames reached the destination`);
  assert.equal(heard.gaps.length, 0, `${heard.gaps.length} gaps, ${silence.toFixed(2)} s of silence`);
  assert.ok((await page.evaluate(() => window.zaroxPage.test.level())) > 0.005, 'no music');
});

// The cursor layer's pixels in the cell at 1-based (column, row): [scan line, colour] pairs.
async function cursorPixels(column, row) {
  return page.evaluate((x, y, w, h) => {
    const data = document.getElementById('cursor').getContext('2d').getImageData(x, y, w, h).data;
    const lit = [];
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] !== 0) lit.push([Math.floor(i / 4 / w), (data[i] << 16) | (data[i + 1] << 8) | data[i + 2]]);
    }
    return lit;
  }, (column - 1) * kCellWidth, (row - 1) * kCellHeight, kCellWidth, kCellHeight);
}

test('a whole application is offered as the download zarox.app, the terminal\'s bytes', async (t) => {
  for (const key of kApplicationKeys.slice(0, 3)) await press(key);
  // The first field's cursor: an underline on scan lines 11 and 12 of its cell, in a VGA
  // colour, blinking as the VGA does (about 114 ms on, 114 ms off).
  await waitFor('the cursor in the first field', async () => (await cursorPixels(31, 13)).length > 0);
  const lit = await cursorPixels(31, 13);
  assert.deepEqual([...new Set(lit.map(([line]) => line))].sort(), [11, 12]);
  assert.equal(lit.length, 2 * kCellWidth);
  assert.ok(kVga.includes(lit[0][1]), `cursor colour ${lit[0][1].toString(16)}`);
  const states = new Set();
  for (let i = 0; i < 15; ++i) {
    states.add((await cursorPixels(31, 13)).length > 0);
    await sleep(40);
  }
  assert.equal(states.size, 2, 'the cursor does not blink');
  for (const key of kApplicationKeys.slice(3)) await press(key);
  await waitFor('the download', () => readdirSync(downloadDir).includes('zarox.app'), 20000);
  const downloaded = readFileSync(join(downloadDir, 'zarox.app'));
  const expected = Buffer.from(
    '----------------------------------\r\n::> application for membership <::\r\n' +
    '----------------------------------\r\n        ALIAS: Glyphmoth\r\n' +
    '    REAL NAME: Ren\x82e Ex\x84mple\r\n      ADDRESS: 7 Sample Lane\r\n' +
    '               Exampleville L\xA2dz EUR\r\n        VOICE: 555 123 456\r\n' +
    '         DATA: 555 123 457\r\n---------------------------------\r\n' +
    '       ARTIST: Y\r\n         TYPE: Ansi\r\n      YRS EXP: 3\r\n' +
    '      PROGRAM: PabloDraw\r\n   OUT OF TEN: 7\r\n  FAVE ARTIST: Kryptik\r\n' +
    '   FAVE GROUP: Zarox\r\n        LOGOS: yes\r\n         PICS: no\r\n' +
    '---------------------------------\r\n        CODER: N\r\n' +
    '---------------------------------\r\n       DISTRO: N\r\n' +
    '---------------------------------\r\nJ\'aime l\'art \x85 la main.\r\n\r\n\r\n\r\n\r\n' +
    '---------------------------------\r\n          end of file\r\n', 'latin1');
  assert.deepEqual(downloaded, expected);
  await press([' ']);
  await waitFor('the main menu again', async () => (await highlightedRow(16)) === 16);
  if (!nativeBinary) {
    t.diagnostic('ZAROX_NATIVE_BINARY not set: not compared with the terminal program');
    return;
  }
  assert.deepEqual(await terminalApplicationFile(), downloaded);
});

test('a failed save shows the runtime error and still offers the answers as zarox.app', async () => {
  const before = await pageTest();
  const offered = await page.evaluate(() => window.zaroxPage.test.downloads.length);
  await page.evaluate(() => window.zaroxPage.test.blockSave(true));
  try {
    for (const key of kApplicationKeys) await press(key);
    await waitFor('the run to end', async () => (await pageTest()).runsEnded === before.runsEnded + 1);
  } finally {
    await page.evaluate(() => window.zaroxPage.test.blockSave(false));
  }
  // "Runtime error 005 at 02A7:00B5." as the terminal prints it, on the screen here.
  assert.equal((await pageTest()).lastExitCode, 5);
  assert.ok((await cellColours(1, 1)).includes(0xaaaaaa));
  const downloads = await page.evaluate(() => window.zaroxPage.test.downloads);
  assert.equal(downloads.length, offered + 1);
  const saved = readFileSync(join(downloadDir, 'zarox.app'));
  assert.equal(downloads[offered].name, 'zarox.app');
  assert.deepEqual(Buffer.from(downloads[offered].bytes), saved);
  await press(['Enter']);
  await waitFor('the main menu of the new run', async () => (await highlightedRow(16)) === 16);
});

test('Ctrl-C ends the run as Ctrl-Break, and a key runs the program again', async () => {
  const before = (await pageTest()).runsEnded;
  await pressCtrl('c');
  await waitFor('the run to end', async () => (await pageTest()).runsEnded === before + 1);
  assert.equal((await pageTest()).lastExitCode, 255);
  // "^C" in the top-left corner, light grey; the line that offers another run, white.
  assert.ok((await cellColours(1, 1)).includes(0xaaaaaa));
  assert.ok(await rowHas(13, 20, 60, 0xffffff));
  await press(['Enter']);
  await waitFor('the main menu of the new run', async () => (await highlightedRow(16)) === 16);
});

test('the credits run, the music fades, and the screen offers another run', async () => {
  const before = (await pageTest()).runsEnded;
  // The level, every 20 ms, from now to the end of the run.
  await page.evaluate(() => {
    const t = window.zaroxPage.test;
    t.levels = [];
    t.levelTimer = setInterval(() => t.levels.push([performance.now(), t.level(), t.runsEnded]), 20);
  });
  await sleep(1500);
  const leaveAt = await page.evaluate(() => performance.now());
  await press(['Escape']);
  await waitFor('the credits', async () => rowHas(12, 30, 50, 0xffffff));
  await waitFor('the run to end', async () => (await pageTest()).runsEnded === before + 1, 20000);
  await sleep(500);
  const levels = await page.evaluate(() => {
    const t = window.zaroxPage.test;
    clearInterval(t.levelTimer);
    return t.levels;
  });
  assert.equal((await pageTest()).lastExitCode, 0);
  const endAt = levels.find((entry) => entry[2] > before)[0];
  const mean = (from, to) => {
    const inside = levels.filter(([time]) => time >= from && time < to).map(([, level]) => level);
    return inside.reduce((sum, level) => sum + level, 0) / inside.length;
  };
  const playing = mean(leaveAt - 1500, leaveAt);
  const fadedEnd = mean(endAt - 400, endAt - 100);
  const after = mean(endAt + 200, endAt + 500);
  console.log(`# fade: level ${playing.toFixed(4)} before the credits, ` +
              `${fadedEnd.toFixed(4)} in the last 300 ms before the stop ` +
              `(${(20 * Math.log10(fadedEnd / playing)).toFixed(1)} dB), ${after.toFixed(5)} after`);
  assert.ok(playing > 0.005, `no music before the credits: ${playing}`);
  assert.ok(fadedEnd < playing * 0.5, `the music did not fade: ${playing} -> ${fadedEnd}`);
  assert.ok(after < 0.001, `sound after the tune player was released: ${after}`);
  assert.ok(await rowHas(13, 20, 60, 0xffffff), 'no offer of another run');
  // The sound ends with the run: its context is closed, and the line says so.
  await waitFor('the audio context to close', async () => (await pageTest()).contextState === 'closed');
  assert.equal((await pageTest()).audioRunning, false);
  assert.match(await page.$eval('#sound', (element) => element.textContent), /sound off/);
  console.log(`# audio underruns during the tests: ${(await pageTest()).underruns}`);
  // The key that runs the program again starts the sound again, in a new context.
  await press([' ']);
  await waitFor('the main menu of the new run', async () => (await highlightedRow(16)) === 16);
  await waitFor('the sound of the new run', async () => (await pageTest()).audioRunning);
  assert.match(await page.$eval('#sound', (element) => element.textContent), /sound on/);
  assert.equal((await pageTest()).contextState, 'running');
});

// Where the engine cannot play on the audio thread, it plays from the page's thread, ahead of
// the audio clock, at the tune's pace whatever rate the context runs at.
const kPagePlayedCases = [
  {
    what: 'refuses the chip\'s rate',
    // An audio context that, like some browsers', takes no rate of 49716 Hz.
    patch: () => {
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        constructor(options = {}) {
          if (options.sampleRate !== undefined) {
            throw new DOMException('no such rate here', 'NotSupportedError');
          }
          super(options);
        }
      };
    },
    contextRate: (rate) => rate > 0 && rate !== 49716,
  },
  {
    what: 'has no AudioWorklet (an insecure context, an older browser)',
    patch: () => {
      Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
    },
    contextRate: (rate) => rate === 49716,
  },
];

for (const { what, patch, contextRate } of kPagePlayedCases) {
  test(`a browser that ${what} plays the music from the page, at the tune's pace`, async (t) => {
    const other = await browser.newPage();
    try {
      await other.evaluateOnNewDocument(patch);
      await other.goto(site.url);
      await other.waitForFunction(() => window.zaroxPage && window.zaroxPage.test.presents > 0);
      await other.keyboard.press('x');
      await other.waitForFunction(() => window.zaroxPage.test.enginePath() !== null);
      assert.equal(await other.evaluate(() => window.zaroxPage.test.enginePath()), 'page');
      await other.waitForFunction(() => window.zaroxPage.test.audioRunning);
      const rates = await other.evaluate(() => window.zaroxPage.test.rates());
      assert.equal(rates.program, 49716);
      assert.ok(contextRate(rates.context), `context at ${rates.context} Hz`);
      // A lone Shift tops the sound up (as every key does) and reaches the program as
      // nothing: right after it, the sound is rendered exactly the page's lead ahead of the
      // clock.
      const position = () => other.evaluate(() => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift' }));
        const test = window.zaroxPage.test;
        return { frames: test.renderedFrames, underruns: test.underruns,
                 seconds: test.audioSeconds() };
      });
      const start = await position();
      await sleep(4000);
      const end = await position();
      const level = await other.evaluate(() => window.zaroxPage.test.level());
      assert.ok(level > 0.005, `no sound reaches the analyser: level ${level}`);
      if (end.underruns !== start.underruns) {
        t.diagnostic('the sound ran short meanwhile: its pace is not compared');
        return;
      }
      const pace = (end.frames - start.frames) / (end.seconds - start.seconds);
      assert.ok(Math.abs(pace / 49716 - 1) < 0.01, `${pace.toFixed(0)} frames a second rendered`);
    } finally {
      await other.close();
    }
  });
}
