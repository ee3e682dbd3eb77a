// The browser build's sound, measured in headless chromium against the built page served on
// 127.0.0.1 (tests/web/server.mjs), from what reaches the audio context's destination: a
// recording node of this script's own taps the node the page connects to it, so the figures
// hold for any way the page makes its sound.
//   - gaps in 10 s of the main menu's music while the page's main thread is busy (150 ms of
//     script every 200 ms): runs of 5 ms or more of exact silence
//   - the latency of a tune change (Enter on the music menu's first item restarts the first
//     tune): from the key to the tune's first sample at the destination, on the audio clock
//   - the latency of the stop at the end (from the screen's last present, drawn just after the
//     tune player's stop, to the silence) and the fade's length (from its first quieter tick to
//     the silence), with the audio context's state after the end
//   - CPU of the tab in the main menu with music, and of the terminal program's whole process,
//     measured at the same time over the same window; the tab's CPU after the end
//
//   node bench/web_audio_figures.mjs [SITE] [TERMINAL_PROGRAM]
// (after scripts/build-web.sh and npm ci in tests/web; defaults build-web/site-test, the test
// flavour of the site, whose module has the hooks read here, and build/zarox)
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { launchChromium } = await import(join(here, '../tests/web/chromium.mjs'));
const { serve } = await import(join(here, '../tests/web/server.mjs'));

const siteDir = resolve(process.argv[2] || join(here, '../build-web/site-test'));
const terminalProgram = resolve(process.argv[3] || join(here, '../build/zarox'));
const kCpuSeconds = Number(process.env.ZAROX_CPU_SECONDS || 30);
const kBusySeconds = 10;
const kGapMs = 5;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Runs in the page before its own scripts: remembers the node connected to a destination and
// stamps each canvas present with the audio clock.
function instrument() {
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) {
      window.benchOutput = this;
      window.benchContext = this.context;
    }
    return connect.call(this, target, ...rest);
  };
  const putImageData = CanvasRenderingContext2D.prototype.putImageData;
  window.benchPresents = [];
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (window.benchContext) window.benchPresents.push(window.benchContext.currentTime);
    return putImageData.apply(this, args);
  };
}

// The recording node, in the page: everything from 'start' to 'stop', with the audio clock's
// frame of its first sample.
const kTapSource = `registerProcessor('bench-tap', class extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = null;
    this.port.onmessage = (event) => {
      if (event.data === 'start') { this.chunks = []; this.first = -1; return; }
      const chunks = this.chunks || [];
      this.chunks = null;
      const total = chunks.reduce((n, c) => n + c.length, 0);
      const all = new Float32Array(total);
      let at = 0;
      for (const c of chunks) { all.set(c, at); at += c.length; }
      this.port.postMessage({ first: this.first, samples: all }, [all.buffer]);
    };
  }
  process(inputs) {
    if (!this.chunks) return true;
    if (this.first < 0) this.first = currentFrame;
    const channel = inputs[0] && inputs[0][0];
    this.chunks.push(channel ? channel.slice() : new Float32Array(128));
    return true;
  }
});`;

async function installTap(page) {
  await page.evaluate(async (source) => {
    const context = window.benchContext;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    await context.audioWorklet.addModule(url);
    window.benchTap = new AudioWorkletNode(context, 'bench-tap',
                                           { numberOfInputs: 1, numberOfOutputs: 0 });
    window.benchOutput.connect(window.benchTap);
  }, kTapSource);
}
const startRecording = (page) => page.evaluate(() => window.benchTap.port.postMessage('start'));
async function stopRecording(page) {
  const result = await page.evaluate(() => new Promise((done) => {
    window.benchTap.port.onmessage = (event) => done({ first: event.data.first,
                                                       samples: Array.from(event.data.samples) });
    window.benchTap.port.postMessage('stop');
  }));
  return { first: result.first, samples: Float32Array.from(result.samples) };
}

// Runs of at least `minFrames` exactly silent samples: [start, length] pairs.
function silentRuns(samples, minFrames) {
  const runs = [];
  let start = -1;
  for (let i = 0; i <= samples.length; ++i) {
    const silent = i < samples.length && samples[i] === 0;
    if (silent && start < 0) start = i;
    if (!silent && start >= 0) {
      if (i - start >= minFrames) runs.push([start, i - start]);
      start = -1;
    }
  }
  return runs;
}

// The offset in `signal` (0..`span`) where `pattern` matches best, by normalised correlation.
function bestOffset(pattern, signal, span) {
  let patternEnergy = 0;
  for (const value of pattern) patternEnergy += value * value;
  let best = { offset: -1, score: 0 };
  for (let offset = 0; offset + pattern.length <= signal.length && offset <= span; ++offset) {
    let product = 0;
    let energy = 0;
    for (let i = 0; i < pattern.length; ++i) {
      product += pattern[i] * signal[offset + i];
      energy += signal[offset + i] * signal[offset + i];
    }
    const score = energy > 0 ? product / Math.sqrt(patternEnergy * energy) : 0;
    if (score > best.score) best = { offset, score };
  }
  return best;
}

const processCpu = async (browser) => {
  const session = await browser.target().createCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  const byType = {};
  for (const info of processInfo) byType[info.type] = (byType[info.type] || 0) + info.cpuTime;
  return byType;
};

// The terminal program on a pty with SDL's dummy driver, beside the tunes of the site.
function startTerminal() {
  const dir = mkdtempSync(join(tmpdir(), 'zarox-audio-figures-terminal-'));
  for (const tune of ['zrx-info.da1', 'zrx-info.da2', 'zrx-info.da3', 'zrx-info.da4']) {
    cpSync(join(siteDir, tune), join(dir, tune));
  }
  const child = spawn('script', ['-qfec', `stty rows 25 cols 80; exec '${terminalProgram}'`,
    '/dev/null'], { cwd: dir, env: { ...process.env, SDL_AUDIODRIVER: 'dummy',
    TERM: 'xterm-256color' }, stdio: ['pipe', 'ignore', 'ignore'] });
  return {
    ticks() {
      const pid = execFileSync('pgrep', ['-P', String(child.pid)]).toString().trim().split('\n')[0];
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return Number(fields[11]) + Number(fields[12]);  // utime + stime
    },
    async close() {
      child.stdin.write('\x03');
      await sleep(500);
      child.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const site = await serve(siteDir);
const chromium = await launchChromium({ profilePrefix: 'zarox-audio-figures-',
  defaultViewport: { width: 1500, height: 900 } });
const { browser } = chromium;
const page = await browser.newPage();
page.on('pageerror', (error) => console.error('page error:', error.message));
await page.evaluateOnNewDocument(instrument);
await page.goto(site.url);
await page.waitForFunction(() => window.zaroxPage);
const terminal = startTerminal();
// The tune's first 300 ms as the page renders them from the start (its capture hook): the
// click on the poster that starts the program starts the sound.
await page.evaluate(() => window.zaroxPage.test.startCapture());
await page.waitForSelector('#frame:not(.running)');
await page.click('#frame');
await page.waitForFunction(() => window.zaroxPage.test.presents > 0);
await page.waitForFunction(() => window.benchContext && window.benchContext.state === 'running');
const rate = await page.evaluate(() => window.benchContext.sampleRate);
await page.waitForFunction((frames) => window.zaroxPage.test.capture
  .reduce((n, chunk) => n + chunk.length, 0) >= frames, {}, Math.round(0.3 * rate));
const tuneStart = Float32Array.from(await page.evaluate(() => window.zaroxPage.test.stopCapture()))
  .subarray(0, Math.round(0.3 * rate));
await installTap(page);
await sleep(2000);

// ---- CPU in the main menu with music, tab and terminal program over the same window
const cpuBefore = await processCpu(browser);
const ticksBefore = terminal.ticks();
const wallBefore = Date.now();
await sleep(kCpuSeconds * 1000);
const cpuAfter = await processCpu(browser);
const ticksAfter = terminal.ticks();
const wall = (Date.now() - wallBefore) / 1000;
await terminal.close();
const hz = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const share = (after, before, type) => (100 * ((after[type] || 0) - (before[type] || 0))) / wall;
const terminalShare = (100 * (ticksAfter - ticksBefore) / hz) / wall;
const tab = share(cpuAfter, cpuBefore, 'renderer');
const all = Object.keys(cpuAfter).reduce((sum, type) => sum + share(cpuAfter, cpuBefore, type), 0);
console.log(`CPU in the main menu with music, ${wall.toFixed(0)} s, side by side:`);
for (const type of Object.keys(cpuAfter)) {
  console.log(`  chromium ${type.padEnd(10)} ${share(cpuAfter, cpuBefore, type).toFixed(2)} % of a core`);
}
console.log(`  terminal program (SDL dummy driver), whole process: ${terminalShare.toFixed(2)} %`);
console.log(`  tab / terminal: ${(tab / terminalShare).toFixed(2)}x; ` +
            `all of chromium / terminal: ${(all / terminalShare).toFixed(2)}x`);

// ---- Gaps while the main thread is busy
await startRecording(page);
await page.evaluate(() => {
  window.benchBusy = setInterval(() => {
    const until = performance.now() + 150;
    while (performance.now() < until) { /* busy */ }
  }, 200);
});
await sleep(kBusySeconds * 1000);
await page.evaluate(() => clearInterval(window.benchBusy));
const busy = await stopRecording(page);
const gaps = silentRuns(busy.samples, Math.round(rate * kGapMs / 1000));
const silence = gaps.reduce((sum, [, length]) => sum + length, 0) / rate;
console.log(`\nbusy page (150 ms of script every 200 ms), ${(busy.samples.length / rate).toFixed(1)} s ` +
            `heard: ${gaps.length} gaps of ${kGapMs} ms or more, ${silence.toFixed(2)} s of silence`);

// ---- Tune change latency: Enter on the music menu's first item restarts the first tune;
// where its start (as the page rendered it at the first key) is heard after the key
for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowDown');
await page.keyboard.press('Enter');
await sleep(1000);
const latencies = [];
for (let trial = 0; trial < 8; ++trial) {
  await startRecording(page);
  await sleep(300 + 37 * trial);
  const keyAt = await page.evaluate(() => {
    const at = window.benchContext.currentTime;
    document.getElementById('frame').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    return at;
  });
  await sleep(1000);
  const heard = await stopRecording(page);
  const keyIndex = Math.round(keyAt * rate) - heard.first;
  const found = bestOffset(tuneStart, heard.samples.subarray(keyIndex), Math.round(0.3 * rate));
  latencies.push(found.score > 0.95 ? (found.offset / rate * 1000).toFixed(1)
                                    : `no match (${found.score.toFixed(2)})`);
}
const latency = await page.evaluate(() => [window.benchContext.baseLatency,
                                            window.benchContext.outputLatency]);
console.log(`\ntune change (the key to the new tune's first sample at the destination): ` +
            `${latencies.join(', ')} ms; then the context's own latency, ` +
            `${(latency[0] * 1000).toFixed(1)} ms base and ${(latency[1] * 1000).toFixed(1)} ms output`);

// ---- The end: fade, stop, context
await page.keyboard.press('Escape');
await sleep(500);
await startRecording(page);
const endedBefore = await page.evaluate(() => window.zaroxPage.test.runsEnded);
await page.keyboard.press('Escape');
await page.waitForFunction((n) => window.zaroxPage.test.runsEnded > n, { timeout: 30000 },
                           endedBefore);
// The page closes its context 200 ms after the end: the recording stops before.
await sleep(150);
const lastPresent = await page.evaluate(() => window.benchPresents[window.benchPresents.length - 1]);
const end = await Promise.race([stopRecording(page), sleep(2000).then(() => null)]);
if (end && end.samples.length) {
  const runs = silentRuns(end.samples, Math.round(rate * 0.05));
  const stopAt = runs.length ? (end.first + runs[runs.length - 1][0]) / rate : NaN;
  console.log(`\nthe end: silence ${((stopAt - lastPresent) * 1000).toFixed(1)} ms after the ` +
              `last present`);
} else {
  console.log('\nthe end: the recording node stopped with the context');
}
await sleep(1000);
const state = await page.evaluate(() => window.benchContext.state);
const label = await page.$eval('#sound', (element) => element.textContent);
const cpuEndBefore = await processCpu(browser);
const endWall = Date.now();
await sleep(10000);
const cpuEndAfter = await processCpu(browser);
const endShare = (100 * ((cpuEndAfter.renderer || 0) - (cpuEndBefore.renderer || 0))) /
                 ((Date.now() - endWall) / 1000);
console.log(`after the end: context ${state}, label "${label}", tab ${endShare.toFixed(2)} % of a core`);

await chromium.close();
await site.close();
