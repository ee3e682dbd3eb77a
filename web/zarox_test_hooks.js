// The page tests' window into the page (the test build only: cmake/web.cmake links this file
// into the module of <build>/site-test, never into the shipped one). Runs in the module's
// factory before zarox_audio.js and zarox_page.js, which count into it and hand it what it
// reads: the sound's view (attachSound) and the page (attachPage).
// window.zaroxPage.test is what the page tests and the bench scripts read.
(function () {
  // sound: { current() the sound while it lasts ({ context, analyser, gain, host }) or null,
  // lastContext() the latest audio context or null, rateHz the program's rate (the chip's) }.
  let sound = null;
  const current = () => (sound ? sound.current() : null);
  const test = {
    firstScreenMs: null,
    presents: 0,
    runsEnded: 0,
    lastExitCode: null,
    downloads: [],
    // Counted by the sound as it plays from the page's thread.
    underruns: 0,
    underrunFrames: 0,
    renderedFrames: 0,
    // What the engine renders while a capture runs, in chunks; which capture the engine's
    // blocks belong to (those of an earlier one may still arrive).
    capture: null,
    captureId: 0,
    attachSound(view) { sound = view; },
    attachPage(page) {
      page.onRunEnded((exitCode) => {
        test.runsEnded += 1;
        test.lastExitCode = exitCode;
      });
    },
    presented() {
      test.presents += 1;
      if (test.firstScreenMs === null) test.firstScreenMs = performance.now();
    },
    get audioRunning() {
      const s = current();
      return s !== null && s.context.state === 'running';
    },
    // The program's rate (the chip's) and the audio context's, once it runs.
    rates() {
      const s = current();
      return { program: sound.rateHz, context: s ? s.context.sampleRate : 0 };
    },
    // The audio clock, in seconds (0 before the sound starts).
    audioSeconds() {
      const s = current();
      return s ? s.context.currentTime : 0;
    },
    // Where the engine runs: 'worklet', 'page' or null (not yet).
    enginePath() {
      const s = current();
      return s && s.host ? s.host.path : null;
    },
    // The state of the latest audio context ('none' before the first).
    contextState() {
      const context = sound ? sound.lastContext() : null;
      return context ? context.state : 'none';
    },
    // The node that feeds the destination (the mute gain), for a test's own recording node.
    output() {
      const s = current();
      return s ? s.gain : null;
    },
    level() {
      const s = current();
      if (!s || s.context.state !== 'running') return 0;
      const samples = new Float32Array(s.analyser.fftSize);
      s.analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const sample of samples) sum += sample * sample;
      return Math.sqrt(sum / samples.length);
    },
    // Keeps every sample the engine renders from now (from its first, before it runs).
    startCapture() {
      test.capture = [];
      test.captureId += 1;
      const s = current();
      if (s && s.host) s.host.capture(test.captureId);
    },
    stopCapture() {
      const chunks = test.capture || [];
      test.capture = null;
      const s = current();
      if (s && s.host) s.host.capture(0);
      const total = chunks.reduce((n, chunk) => n + chunk.length, 0);
      const all = new Float32Array(total);
      let at = 0;
      for (const chunk of chunks) { all.set(chunk, at); at += chunk.length; }
      return Array.from(all);
    },
    // A folder where the save puts its file makes the next save fail, as a full or
    // read-only disk would; false undoes it.
    blockSave(blocked) {
      if (blocked) {
        if (FS.analyzePath('zarox.app').exists) FS.unlink('zarox.app');
        FS.mkdir('zarox.app');
      } else {
        FS.rmdir('zarox.app');
      }
    },
  };
  Module.zaroxTest = test;
  window.zaroxPage = { test };
})();
