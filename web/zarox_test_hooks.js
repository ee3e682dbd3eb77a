// The page tests' window into the page (the test build only: cmake/web.cmake links this file
// into the module of <build>/site-test, never into the shipped one). Runs in the module's
// factory before zarox_page.js, which counts into it and hands it its sound (attach).
// window.zaroxPage.test is what the page tests and bench/web_figures.mjs read.
(function () {
  const test = {
    firstScreenMs: null,
    presents: 0,
    runsEnded: 0,
    lastExitCode: null,
    downloads: [],
    underruns: 0,
    underrunFrames: 0,
    renderedFrames: 0,
    audioRunning: false,
    capture: null,
    internals: null,
    attach(internals) {
      test.internals = internals;
      internals.page.onRunEnded((exitCode) => {
        test.runsEnded += 1;
        test.lastExitCode = exitCode;
      });
    },
    presented() {
      test.presents += 1;
      if (test.firstScreenMs === null) test.firstScreenMs = performance.now();
    },
    // The program's rate (the chip's) and the audio context's, once it runs.
    rates() {
      const audio = test.internals.audio;
      return { program: audio.rateHz, context: audio.context ? audio.context.sampleRate : 0 };
    },
    // The audio clock, in seconds (0 before the sound starts).
    audioSeconds() {
      const audio = test.internals.audio;
      return audio.context ? audio.context.currentTime : 0;
    },
    level() {
      const audio = test.internals.audio;
      if (!audio.analyser) return 0;
      const samples = new Float32Array(audio.analyser.fftSize);
      audio.analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const sample of samples) sum += sample * sample;
      return Math.sqrt(sum / samples.length);
    },
    startCapture() { test.capture = []; },
    stopCapture() {
      const chunks = test.capture || [];
      test.capture = null;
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
