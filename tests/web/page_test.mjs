// The browser build in a real browser: Debian's chromium, headless, driven over the DevTools
// protocol, against the built page served on 127.0.0.1 by servers this test starts and
// stops. The first tests run in order on one page, as one user would go through the program;
// the later ones are visitors of their own (a phone, a host's frame, a screen reader...).
//
//   node --test page_test.mjs
//   ZAROX_WEB_SITE      the test flavour of the built site, whose module has the test hooks
//                       (default: build-web/site-test of this tree)
//   ZAROX_WEB_SHIPPED   the site as shipped (default: build-web/site beside it)
//   ZAROX_NATIVE_BINARY the terminal program, to compare the application file with
//   ZAROX_CHROMIUM      the browser (default: /usr/bin/chromium)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium } from './chromium.mjs';
import { decodePng } from './png.mjs';
import { serve } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const siteDir = resolve(process.env.ZAROX_WEB_SITE || join(here, '../../build-web/site-test'));
const shippedDir = resolve(process.env.ZAROX_WEB_SHIPPED || join(siteDir, '../site'));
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
let chromium;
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
  downloadDir = mkdtempSync(join(tmpdir(), 'zarox-web-downloads-'));
  chromium = await launchChromium({ executablePath: chromiumPath,
    profilePrefix: 'zarox-web-profile-', defaultViewport: null });
  browser = chromium.browser;
  page = await browser.newPage();
  await page.setViewport({ width: 720 * kScale + 40, height: 400 * kScale + 80 });
  cdp = await page.createCDPSession();
  const browserCdp = await browser.target().createCDPSession();
  await browserCdp.send('Browser.setDownloadBehavior', { behavior: 'allow',
    downloadPath: downloadDir });
  page.on('pageerror', (error) => console.error('page error:', error.message));
  await page.goto(site.url);
  await page.waitForFunction(() => window.zaroxPage);
  // The tune's first samples are kept from the start, to tell tunes apart later.
  await page.evaluate(() => window.zaroxPage.test.startCapture());
  await page.click('#frame');
  await waitFor('the main menu', async () => (await highlightedRow(16)) === 16);
});

after(async () => {
  if (chromium) await chromium.close();
  if (site) await site.close();
  if (downloadDir) rmSync(downloadDir, { recursive: true, force: true });
});

test('the main menu shows in the exact VGA colours, whole pixels', async () => {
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
});

test('the arrow keys move the highlight and wrap', async () => {
  await press(['ArrowDown']);
  await waitFor('item 2 highlighted', async () => (await highlightedRow(16)) === 17);
  await press(['ArrowUp']);
  await press(['ArrowUp']);
  await waitFor('item 5 highlighted', async () => (await highlightedRow(16)) === 20);
  await press(['ArrowDown']);
  await waitFor('item 1 highlighted', async () => (await highlightedRow(16)) === 16);
  await waitFor('the sound to start with the start', async () => (await pageTest()).audioRunning);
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
      await other.waitForFunction(() => window.zaroxPage);
      // The click that starts the program starts the sound.
      await other.click('#frame');
      await other.waitForFunction(() => window.zaroxPage.test.presents > 0);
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
        document.getElementById('frame').dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift' }));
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

// ---- Visitors of their own: each in a fresh browser context (its own storage), on a page of
// its own, closed at the end.

// A fresh page in a context of its own, with the viewport `view` ({ width, height, dpr,
// touch }); `url` is opened when given.
async function visitor(view = {}, url = null) {
  const context = await browser.createBrowserContext();
  const visit = await context.newPage();
  visit.on('pageerror', (error) => console.error('page error:', error.message));
  await visit.setViewport({ width: view.width || 1280, height: view.height || 800,
    deviceScaleFactor: view.dpr || 1, hasTouch: !!view.touch, isMobile: !!view.touch });
  if (url) await visit.goto(url);
  return { page: visit, close: () => context.close() };
}

// Starts the program as the visitor would (a tap on a touch screen, else a click) and waits
// for its first screen; `where` is the page or the frame that holds the screen.
async function startOn(where, touch = false) {
  await where.waitForSelector('#frame');
  if (touch) {
    await where.tap('#frame');
  } else {
    await where.click('#frame');
  }
  await where.waitForFunction(() => document.getElementById('frame').classList.contains('running') &&
    window.zaroxPage.test.presents > 0);
}

const screenRows = (where) => where.$eval('#screen-rows', (element) => element.textContent);

async function waitForText(where, what, pattern, timeoutMs = 10000) {
  await waitFor(what, async () => pattern.test(await screenRows(where)), timeoutMs);
}

// The canvas's pixels, 0xRRGGBB, row by row.
async function canvasPixels(where) {
  const base64 = await where.evaluate(() => {
    const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 720, 400).data;
    let text = '';
    for (let i = 0; i < data.length; i += 4) {
      text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    }
    return btoa(text);
  });
  const bytes = Buffer.from(base64, 'base64');
  return (x, y) => {
    const i = (y * 720 + x) * 3;
    return (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
  };
}

// Checks that the screen as shown (the viewport's screenshot, in device pixels) is the canvas
// enlarged without smoothing: by a whole number of device pixels, each screen pixel the same
// square, or, where the scale is not whole, each device pixel the colour of a screen pixel at
// or beside where it falls. The screen is looked for within a device pixel of where the page
// put it. Returns the scale.
async function assertEvenPixels(where, label, pageOfFrame = where) {
  const handle = await where.$('#frame');
  const scale = Number(await handle.evaluate((element) => element.dataset.scale));
  const box = await handle.boundingBox();
  const ratio = await pageOfFrame.evaluate(() => window.devicePixelRatio);
  const shot = decodePng(Buffer.from(await pageOfFrame.screenshot({ type: 'png' })));
  const source = await canvasPixels(where);
  const whole = Number.isInteger(scale);
  const width = Math.floor(720 * scale);
  const height = Math.floor(400 * scale);
  const shown = (ox, oy, x, y) => shot.pixel(ox + x, oy + y);
  const matches = (ox, oy, x, y) => {
    const colour = shown(ox, oy, x, y);
    // The page rounds the width and the height down apart, so the two axes' scales differ a
    // little where the scale is not whole; a device pixel shows the screen pixel under its
    // centre.
    const sx = Math.min(719, Math.floor((x + 0.5) * 720 / width));
    const sy = Math.min(399, Math.floor((y + 0.5) * 400 / height));
    if (whole) return colour === source(sx, sy);
    for (let dy = -1; dy <= 1; ++dy) {
      for (let dx = -1; dx <= 1; ++dx) {
        if (source(Math.max(0, Math.min(719, sx + dx)), Math.max(0, Math.min(399, sy + dy))) === colour) {
          return true;
        }
      }
    }
    return false;
  };
  const wholeMatch = (ox, oy) => {
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) if (!matches(ox, oy, x, y)) return [x, y];
    }
    return null;
  };
  const left = Math.round(box.x * ratio);
  const top = Math.round(box.y * ratio);
  let failure = null;
  for (const [dx, dy] of [[0, 0], [-1, 0], [1, 0], [0, -1], [0, 1], [-1, -1], [1, 1], [-1, 1], [1, -1]]) {
    const ox = left + dx;
    const oy = top + dy;
    if (ox < 0 || oy < 0 || ox + width > shot.width || oy + height > shot.height) continue;
    const at = wholeMatch(ox, oy);
    if (!at) return scale;
    failure = failure || `${label}: device pixel ${at[0]},${at[1]} of the screen at ${ox},${oy} ` +
      `is ${shown(ox, oy, at[0], at[1]).toString(16)}`;
  }
  assert.fail(failure || `${label}: the screen (${width}x${height}) is not inside the viewport`);
}

// Whether the element `selector` lies wholly inside the viewport of `where`.
function inView(where, selector) {
  return where.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.left >= 0 && box.top >= 0 &&
      box.right <= window.innerWidth + 0.01 && box.bottom <= window.innerHeight + 0.01;
  });
}

test('the poster shows the main menu\'s picture while the module loads, with progress; the start key and keys before the start go nowhere', async () => {
  const visit = await visitor({ width: 1480, height: 880 });
  try {
    const cdpVisit = await visit.page.createCDPSession();
    // The slow link: 1.6 Mbit/s.
    await cdpVisit.send('Network.emulateNetworkConditions', { offline: false, latency: 40,
      downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
    const texts = [];
    const openedAt = Date.now();
    await visit.page.goto(site.url, { waitUntil: 'domcontentloaded' });
    await visit.page.waitForFunction(() => document.getElementById('poster').complete &&
      document.getElementById('poster').naturalWidth === 720);
    const detail = () => visit.page.$eval('#overlay-detail', (element) => element.textContent);
    await waitFor('progress', async () => /loading \d+/.test(await detail()));
    // The poster, without the line over it: the program's first screen but for the items.
    await visit.page.evaluate(() => { document.getElementById('overlay').style.visibility = 'hidden'; });
    const frame = await visit.page.$('#frame');
    const poster = decodePng(Buffer.from(await frame.screenshot({ type: 'png' })));
    await visit.page.evaluate(() => { document.getElementById('overlay').style.visibility = ''; });
    for (let i = 0; i < 10; ++i) {
      texts.push(await detail());
      await sleep(100);
    }
    // Enter starts it (and is not the program's), the arrows before it has loaded go nowhere.
    await visit.page.focus('#frame');
    await visit.page.keyboard.press('Enter');
    await visit.page.keyboard.press('ArrowDown');
    await visit.page.keyboard.press('ArrowDown');
    texts.push(await detail());
    await visit.page.waitForFunction(() => window.zaroxPage && window.zaroxPage.test.presents > 0,
      { timeout: 30000 });
    const loadedMs = Date.now() - openedAt;
    await cdpVisit.send('Network.emulateNetworkConditions', { offline: false, latency: 0,
      downloadThroughput: -1, uploadThroughput: -1 });
    await waitForText(visit.page, 'the main menu', /Selected: About Zarox$/);
    await sleep(300);
    assert.match(await screenRows(visit.page), /Selected: About Zarox$/, 'a key before the start moved the menu');
    const shown = decodePng(Buffer.from(await frame.screenshot({ type: 'png' })));
    let differing = 0;
    for (let y = 0; y < shown.height; ++y) {
      for (let x = 0; x < shown.width; ++x) {
        const column = Math.floor(x / 18) + 1;
        const row = Math.floor(y / 32) + 1;
        const item = row >= 16 && row <= 20 && column >= 32 && column <= 48;
        if (!item && poster.pixel(x, y) !== shown.pixel(x, y)) differing += 1;
      }
    }
    assert.equal(differing, 0, 'the poster is not the main menu\'s picture');
    const steps = [...new Set(texts.filter((text) => /loading/.test(text)))];
    console.log(`# loading at 1.6 Mbit/s: first screen ${loadedMs} ms after the page was opened; ` +
                `progress shown: ${steps.join(' / ')}; after the start key: "${texts.at(-1)}"`);
    assert.ok(steps.length >= 3, `no progress while loading: ${steps}`);
    assert.match(texts.at(-1), /starting once loaded/);
  } finally {
    await visit.close();
  }
});

test('the screen fits phones and small and high-density windows whole, in even pixels', async () => {
  const views = [
    // `whole`: a whole number of device pixels a screen pixel fits and is taken.
    { name: 'phone portrait', width: 375, height: 667, dpr: 2, touch: true, whole: true },
    { name: 'phone landscape', width: 667, height: 375, dpr: 2, touch: true, whole: true },
    { name: 'phone of 3 device pixels', width: 390, height: 844, dpr: 3, touch: true, whole: false },
    { name: 'laptop at 1.25', width: 1280, height: 720, dpr: 1.25, whole: true },
    { name: 'laptop at 1.5', width: 1280, height: 800, dpr: 1.5, whole: true },
    { name: 'small window', width: 700, height: 500, dpr: 1, whole: false },
  ];
  const figures = [];
  for (const view of views) {
    const visit = await visitor(view, site.url);
    try {
      await startOn(visit.page, view.touch);
      await waitForText(visit.page, 'the main menu', /Selected: About Zarox$/);
      const scale = await assertEvenPixels(visit.page, view.name);
      assert.equal(Number.isInteger(scale), view.whole, `${view.name}: ${scale} device px a pixel`);
      assert.ok(await inView(visit.page, '#frame'), `${view.name}: the screen is cut off`);
      assert.ok(await inView(visit.page, '#mute'), `${view.name}: no mute button in view`);
      if (view.touch) {
        for (const key of ['ArrowUp', 'Enter', 'Escape', 'n']) {
          assert.ok(await inView(visit.page, `#touch [data-key="${key}"]`),
                    `${view.name}: touch key ${key} not in view`);
        }
      }
      const width = await visit.page.$eval('#frame', (element) => element.getBoundingClientRect().width);
      figures.push(`${view.name} ${view.width}x${view.height}@${view.dpr}: ` +
                   `${Number.isInteger(scale) ? scale : scale.toFixed(3)} device px a pixel, ` +
                   `${Math.round(width)} CSS px wide`);
    } finally {
      await visit.close();
    }
  }
  console.log(`# screen sizes: ${figures.join('; ')}`);
});

test('in a cross-origin frame of 640x400 the screen fits, and Tab and Shift-Tab leave the frame', async () => {
  const host = await serve(siteDir, { pages: { 'host.html': `<!doctype html><html lang="en">
    <title>An archive</title><body style="margin:0">
    <button id="before">before</button>
    <iframe id="zarox" src="${site.url}" width="640" height="400" title="Zarox '98"
      allow="fullscreen" style="border:0;display:block"></iframe>
    <button id="after">after</button></body></html>` } });
  const visit = await visitor({ width: 800, height: 600 });
  try {
    // 127.0.0.1 and localhost are two origins.
    await visit.page.goto(host.url.replace('127.0.0.1', 'localhost') + 'host.html');
    const frameHandle = await visit.page.$('#zarox');
    const inner = await frameHandle.contentFrame();
    // Keys typed in the host do not reach the frame, and the poster asks for no key.
    await inner.waitForFunction(() => /start/.test(document.getElementById('overlay-detail').textContent) &&
      !/loading/.test(document.getElementById('overlay-detail').textContent));
    assert.equal(await inner.$eval('#overlay-detail', (element) => element.textContent),
                 'click or tap to start');
    await startOn(inner);
    await waitForText(inner, 'the main menu', /Selected: About Zarox$/);
    assert.ok(await inView(inner, '#frame'), 'the screen is cut off in the frame');
    assert.ok(await inView(inner, '#mute'), 'no mute button in the frame');
    const scale = await assertEvenPixels(inner, 'the 640x400 frame', visit.page);
    const active = () => visit.page.evaluate(() => document.activeElement.id);
    let presses = 0;
    while ((await active()) !== 'after' && presses < 20) {
      await visit.page.keyboard.press('Tab');
      presses += 1;
    }
    assert.equal(await active(), 'after', `Tab did not leave the frame in ${presses} presses`);
    assert.equal(await inner.$eval('#keys-note', (element) => element.textContent),
                 'click the screen to give it the keys');
    let back = 0;
    while ((await active()) !== 'before' && back < 20) {
      await visit.page.keyboard.down('Shift');
      await visit.page.keyboard.press('Tab');
      await visit.page.keyboard.up('Shift');
      back += 1;
    }
    assert.equal(await active(), 'before', `Shift-Tab did not leave the frame in ${back} presses`);
    // Passing through, Tab gave the program nothing: the menu is as it was.
    assert.match(await screenRows(inner), /Selected: About Zarox$/);
    console.log(`# 640x400 frame: ${scale.toFixed(3)} device px a pixel; out with ${presses} Tabs, ` +
                `back out the top with ${back} Shift-Tabs`);
  } finally {
    await visit.close();
    await host.close();
  }
});

test('on a touch screen the touch keys and the text field (typed, composed, pasted) take the visitor into the application', async () => {
  const visit = await visitor({ width: 375, height: 667, dpr: 2, touch: true }, site.url);
  try {
    const p = visit.page;
    await startOn(p, true);
    await waitForText(p, 'the main menu', /Selected: About Zarox$/);
    assert.equal(await p.$eval('#touch', (element) => element.hidden), false, 'no touch keys on a phone');
    await p.tap('#touch [data-key="ArrowDown"]');
    await waitForText(p, 'item 2', /Selected: Zarox App '98$/);
    await p.tap('#touch [data-key="Enter"]');
    await waitFor('the intro page', async () => !/Selected:/.test(await screenRows(p)));
    await p.tap('#touch [data-key="Enter"]');
    await waitForText(p, 'the personal page', /ALIAS/i);
    await p.tap('#type');
    const cdpVisit = await p.createCDPSession();
    await cdpVisit.send('Input.insertText', { text: 'Glyph' });
    // A word composed (as an IME or a phone's keyboard does) counts once it is committed.
    await cdpVisit.send('Input.imeSetComposition', { text: 'mo', selectionStart: 2, selectionEnd: 2 });
    await cdpVisit.send('Input.imeSetComposition', { text: 'mot', selectionStart: 3, selectionEnd: 3 });
    await cdpVisit.send('Input.insertText', { text: 'moth' });
    await p.$eval('#type', (field) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'ss!');
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await waitForText(p, 'the typed, composed and pasted text', /Glyphmothss!/);
    await p.tap('#touch [data-key="Backspace"]');
    await p.tap('#touch [data-key="Backspace"]');
    await p.tap('#touch [data-key="Backspace"]');
    await waitFor('the field edited back', async () => {
      const rows = await screenRows(p);
      return /Glyphmoth/.test(rows) && !/Glyphmoths/.test(rows);
    });
    assert.equal(await p.$eval('#type', (field) => field.value), '', 'the text field keeps what it sent');
  } finally {
    await visit.close();
  }
});

test('screen readers get the screen\'s text and the selected item; focus shows; mute is a key away and kept; the page\'s text has contrast', async () => {
  const visit = await visitor({ width: 1480, height: 880 }, site.url);
  try {
    const p = visit.page;
    await startOn(p);
    await waitForText(p, 'the main menu', /Selected: About Zarox$/);
    const cdpVisit = await p.createCDPSession();
    const names = async () => {
      const { nodes } = await cdpVisit.send('Accessibility.getFullAXTree');
      return nodes.filter((node) => !node.ignored)
        .map((node) => [node.role && node.role.value, node.name && node.name.value]);
    };
    let tree = await names();
    assert.ok(tree.some(([role, name]) => role === 'application' && name === 'Zarox \'98'),
              'no labelled screen in the accessibility tree');
    for (const label of ['About Zarox', 'Zarox App \'98', 'Music Options', 'Leave']) {
      assert.ok(tree.some(([role, name]) => role === 'StaticText' && name && name.includes(label)),
                `"${label}" is not in the accessibility tree`);
    }
    const news = () => p.$eval('#screen-news', (element) => element.textContent);
    assert.equal(await p.$eval('#screen-news', (element) => element.getAttribute('aria-live')), 'polite');
    await waitFor('the menu told', async () => /About Zarox, selected$/.test(await news()));
    await p.keyboard.press('ArrowDown');
    await waitFor('the selection told', async () => (await news()) === 'Zarox App \'98, selected');
    await p.keyboard.press('ArrowUp');
    await p.keyboard.press('Enter');
    await waitFor('the about page told', async () => (await news()).split('\n').length >= 3);
    tree = await names();
    assert.ok(tree.some(([role, name]) => role === 'StaticText' && name && /hit a key/i.test(name)),
              'the about page\'s prompt is not in the accessibility tree');
    await p.keyboard.press('Escape');
    await waitForText(p, 'the main menu', /Selected: About Zarox$/);

    // Alt-Enter: full screen and back, the screen refitted to it.
    const fitted = () => p.evaluate(() => [document.fullscreenElement && document.fullscreenElement.id,
      document.getElementById('frame').getBoundingClientRect().width]);
    const [, windowed] = await fitted();
    await p.keyboard.down('Alt');
    await p.keyboard.press('Enter');
    await p.keyboard.up('Alt');
    await waitFor('full screen', async () => (await fitted())[0] === 'stage');
    await p.keyboard.down('Alt');
    await p.keyboard.press('Enter');
    await p.keyboard.up('Alt');
    await waitFor('the window again', async () => (await fitted())[0] === null);
    assert.equal((await fitted())[1], windowed);
    assert.match(await screenRows(p), /Selected: About Zarox$/, 'Alt-Enter reached the program');

    // Tab from the screen to the mute button: focus shows, and Space mutes.
    await p.keyboard.press('Tab');
    assert.equal(await p.evaluate(() => document.activeElement.id), 'mute');
    const outline = await p.$eval('#mute', (element) => {
      const style = getComputedStyle(element);
      return [style.outlineStyle, parseFloat(style.outlineWidth)];
    });
    assert.equal(outline[0], 'solid', 'no visible focus on the mute button');
    assert.ok(outline[1] >= 2);
    await p.keyboard.press('Space');
    assert.equal(await p.$eval('#mute', (element) => element.getAttribute('aria-pressed')), 'true');
    const gain = () => p.evaluate(() => window.zaroxPage.test.output().gain.value);
    assert.equal(await gain(), 0, 'muted but heard');
    await p.reload();
    assert.equal(await p.$eval('#mute', (element) => element.getAttribute('aria-pressed')), 'true',
                 'mute forgotten on reload');
    await startOn(p);
    assert.equal(await gain(), 0, 'muted, reloaded, heard');

    // The contrast of every text the page itself shows, against what is behind it.
    const low = await p.evaluate(() => {
      const parse = (colour) => colour.match(/[\d.]+/g).map(Number);
      const luminance = ([r, g, b]) => {
        const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
        return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
      };
      const behind = (element) => {
        for (let at = element; at; at = at.parentElement) {
          const colour = parse(getComputedStyle(at).backgroundColor);
          if (colour.length < 4 || colour[3] > 0) return colour;
        }
        return [0, 0, 0];
      };
      const ratio = (a, b) => {
        const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (light + 0.05) / (dark + 0.05);
      };
      const found = [];
      let lowest = Infinity;
      const check = (element, colour, what) => {
        const value = ratio(parse(colour), behind(element));
        lowest = Math.min(lowest, value);
        if (value < 4.5) found.push(`${what}: ${value.toFixed(2)}`);
      };
      for (const element of document.querySelectorAll('body *')) {
        const texts = [...element.childNodes].filter((node) => node.nodeType === 3 && node.textContent.trim());
        if (texts.length === 0 || element.closest('.hidden-text')) continue;
        check(element, getComputedStyle(element).color, element.tagName + ' "' + texts[0].textContent.trim().slice(0, 20) + '"');
      }
      const field = document.getElementById('type');
      check(field, getComputedStyle(field, '::placeholder').color, 'the text field\'s placeholder');
      return { found, lowest };
    });
    console.log(`# the page's lowest text contrast: ${low.lowest.toFixed(2)}:1`);
    assert.deepEqual(low.found, [], 'text under 4.5:1');
  } finally {
    await visit.close();
  }
});

test('a page opened as a file says that it needs a web server', async () => {
  const visit = await visitor({}, 'file://' + join(shippedDir, 'index.html'));
  try {
    const p = visit.page;
    await p.waitForFunction(() => document.getElementById('notice').textContent.length > 0);
    assert.match(await p.$eval('#notice', (element) => element.textContent), /web server/);
    assert.match(await p.$eval('#overlay-detail', (element) => element.textContent), /could not start/);
  } finally {
    await visit.close();
  }
});

test('what does not load is named on the page: a tune, the audio engine, the module\'s code, its WebAssembly', async () => {
  const cases = [
    { missing: 'zrx-info.da2', notice: /zrx-info\.da2 \(HTTP 404\).*silent/, runs: true },
    // The audio engine's module and its script: the program runs, without sound.
    { missing: 'zarox-audio.wasm', notice: /No sound \(zarox-audio\.wasm: HTTP 404\)/, runs: true },
    { missing: 'zarox_worklet.js', notice: /No sound \(.*zarox_worklet\.js/, runs: true },
    { missing: 'zarox.wasm', notice: /could not be loaded \(zarox\.wasm: HTTP 404\)/, runs: false },
    { missing: 'zarox.js', notice: /could not be loaded \(zarox\.js did not arrive\)/, runs: false },
  ];
  for (const { missing, notice, runs } of cases) {
    const broken = await serve(siteDir, { missing: [missing] });
    const visit = await visitor({}, broken.url);
    try {
      const p = visit.page;
      await p.waitForFunction(() => document.getElementById('notice').textContent.length > 0 ||
        (window.zaroxPage && window.zaroxPage.test.presents > 0), { timeout: 10000 }).catch(() => {});
      if (runs) {
        await startOn(p);
        await waitForText(p, 'the main menu', /Selected: About Zarox$/);
        await p.waitForFunction(() => document.getElementById('notice').textContent.length > 0);
      }
      const text = await p.$eval('#notice', (element) => element.textContent);
      assert.match(text, notice, `without ${missing}: "${text}"`);
    } finally {
      await visit.close();
      await broken.close();
    }
  }
});

test('leaving the page while an application is under way asks first, and at no other time', async () => {
  const visit = await visitor({ width: 1480, height: 880 }, site.url);
  try {
    const p = visit.page;
    const dialogs = [];
    let answer = 'dismiss';
    p.on('dialog', (dialog) => {
      dialogs.push(dialog.type());
      if (answer === 'dismiss') dialog.dismiss(); else dialog.accept();
    });
    await startOn(p);
    await waitForText(p, 'the main menu', /Selected: About Zarox$/);
    // In the main menu a reload just reloads.
    await p.reload();
    assert.deepEqual(dialogs, []);
    await startOn(p);
    await waitForText(p, 'the main menu', /Selected: About Zarox$/);
    await p.keyboard.press('ArrowDown');
    await p.keyboard.press('Enter');
    await p.keyboard.press('Enter');
    await waitForText(p, 'the personal page', /ALIAS/i);
    await p.keyboard.type('Glyphmoth');
    await waitForText(p, 'the alias typed', /Glyphmoth/);
    // The reload is asked about; staying keeps the answers, leaving reloads.
    await cdpReload(p);
    await waitFor('the question', async () => dialogs.length === 1);
    assert.deepEqual(dialogs, ['beforeunload']);
    await sleep(300);
    assert.match(await screenRows(p), /Glyphmoth/, 'the answers were lost');
    // Closing the tab (Ctrl-W) is asked about too.
    await p.close({ runBeforeUnload: true });
    await waitFor('the question on closing', async () => dialogs.length === 2);
    await sleep(300);
    assert.equal(p.isClosed(), false, 'the tab closed without asking');
    answer = 'accept';
    await p.reload();
    assert.deepEqual(dialogs, ['beforeunload', 'beforeunload', 'beforeunload']);
    assert.equal(await p.$eval('#frame', (element) => element.classList.contains('running')), false);
  } finally {
    await visit.close();
  }
});

// A reload that does not wait for the page to go (it may be asked to stay).
async function cdpReload(p) {
  const session = await p.createCDPSession();
  await session.send('Page.reload');
  await session.detach();
}

test('the shipped page adds one global, leaves a host\'s own Module alone, and carries no test hooks', async () => {
  const guestPage = readFileSync(join(shippedDir, 'index.html'), 'utf8').replace(
    '<script src="zarox_start.js">',
    '<script>var Module = { host: true }; var FS = \'the host\\\'s\';</script><script src="zarox_start.js">');
  const shipped = await serve(shippedDir, { pages: {
    'blank.html': '<!doctype html><title>blank</title>', 'guest.html': guestPage } });
  const visit = await visitor({ width: 1480, height: 880 });
  try {
    const p = visit.page;
    await p.goto(shipped.url + 'blank.html');
    const blank = new Set(await p.evaluate(() => Object.getOwnPropertyNames(window)));
    await p.goto(shipped.url);
    await p.waitForFunction(() => /click/.test(document.getElementById('overlay-detail').textContent));
    await p.click('#frame');
    await p.waitForFunction(() => document.getElementById('screen-rows').textContent.includes('About Zarox'));
    // Puppeteer's own helpers (its aria selectors) are no part of the page.
    const added = (await p.evaluate(() => Object.getOwnPropertyNames(window)))
      .filter((name) => !blank.has(name) && !/^(puppeteer_)?_*ariaQuerySelector/.test(name));
    console.log(`# globals the shipped page adds: ${added.join(', ')}`);
    assert.deepEqual(added, ['ZaroxModule']);
    assert.equal(await p.evaluate(() => typeof window.zaroxPage), 'undefined');
    const shippedCode = readFileSync(join(shippedDir, 'zarox.js'), 'utf8');
    const testCode = readFileSync(join(siteDir, 'zarox.js'), 'utf8');
    for (const hook of ['blockSave', 'stopCapture', 'startCapture']) {
      assert.ok(!shippedCode.includes(hook), `the shipped module carries ${hook}`);
      assert.ok(testCode.includes(hook), `the test module lacks ${hook}`);
    }
    await p.goto(shipped.url + 'guest.html');
    await p.waitForFunction(() => /click/.test(document.getElementById('overlay-detail').textContent));
    await p.click('#frame');
    await p.waitForFunction(() => document.getElementById('screen-rows').textContent.includes('About Zarox'));
    assert.deepEqual(await p.evaluate(() => [JSON.stringify(window.Module), window.FS]),
                     ['{"host":true}', 'the host\'s']);
  } finally {
    await visit.close();
    await shipped.close();
  }
});
