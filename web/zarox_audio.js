// The page's sound (run before the program): the audio context and its graph, the page's audio
// engine in it (zarox_worklet.js: the program's tune player and chip, in a WebAssembly instance
// of their own), and the program's tune player calls on their way to it. Module.zaroxAudio is
// what the program's calls reach (zarox_library.js) and what the page uses (zarox_page.js):
//   gesture()        a key or click: the sound starts with the first (browsers allow none
//                    before), a suspended context resumes
//   setMuted(muted)  the mute gain
//   end()            the run ended: the stop is played out, then the context is closed
//   onState          set by the page; called with 'waiting', 'on', 'off' (after the end),
//                    'none' (no Web Audio) or 'failed' (the engine did not start; then with
//                    the reason too)
// The test build's hooks (zarox_test_hooks.js, Module.zaroxTest) read the sound as it plays.
//
// The engine runs in an AudioWorklet, on the audio thread, which asks it for each block of
// samples as it plays them: a busy page cannot starve it, and each call takes effect at the
// next block it renders. Where there is no AudioWorklet (an insecure context, an older
// browser) or the browser refuses a context at the chip's own rate, the engine runs on the
// page's thread instead: a pump renders ahead of the audio clock and schedules the samples as
// buffers back to back on it, each starting at the exact frame where the one before ends.
(function () {
  const kRateHz = zaroxFacts.chipRateHz;
  const kEngineModule = 'zarox-audio.wasm';
  const kEngineScript = 'zarox_worklet.js';
  // The pump's lead over the audio clock: enough to ride out a moderately busy page, short
  // enough that a tune switch is heard at once. Every wake-up costs: it renders about 25 ms at
  // a time.
  const kAudioLeadMs = 100;
  const kAudioPumpMs = 25;
  // After the end the context closes once the stop has been heard (the pump's lead and the
  // output's 2 ms ramp are inside this).
  const kCloseAfterMs = kAudioLeadMs + 100;
  // The device is fed in blocks of about 40 ms (2048 frames in chromium), twice what 'playback'
  // asks for: much of the tab's work for the sound comes with each wake-up of its audio threads
  // rather than with each sample, and with half as many wake-ups as at 'playback' the tab takes a
  // seventh to a fifth less CPU. In chromium a call is heard about 160 ms after it for that (85 ms
  // at 'playback'), about as late as with the pump; larger blocks would save a little more and be
  // heard later still.
  const kLatencyHint = 0.04;

  // The engine's bytes, fetched at once so that the first key finds them.
  const engineBytes = fetch(kEngineModule).then((response) => {
    if (!response.ok) throw new Error(`${kEngineModule}: HTTP ${response.status}`);
    return response.arrayBuffer();
  });
  engineBytes.catch(() => {});

  // What the program's calls have made of the tune: a new engine (the first, or one in a new
  // context after the end) is brought to it before it gets the calls that follow.
  const tune = { bytes: null, playing: false, fading: false };
  let fadeLevel = 0;
  let muted = false;
  // The sound while it lasts: { context, analyser, gain, host }; host is the engine's, once
  // it runs.
  let sound = null;
  let lastContext = null;

  // What the sound counts as it plays and captures: the test build's hooks
  // (zarox_test_hooks.js), which read the sound through attachSound below; the shipped module
  // has none and keeps the counts to itself.
  const hooks = Module.zaroxTest || null;
  const test = hooks || {
    underruns: 0, underrunFrames: 0, renderedFrames: 0, capture: null, captureId: 0,
  };

  const audio = {
    gesture, setMuted, end, onState: null,
    load(bytes) { call({ call: 'load', bytes }); },
    play() { call({ call: 'play' }); },
    stop() { call({ call: 'stop' }); },
    release() { call({ call: 'release' }); },
    fade() { call({ call: 'fade' }); },
    fadeLevel() { return fadeLevel; },
  };
  Module.zaroxAudio = audio;
  if (hooks) {
    hooks.attachSound({ current: () => sound, lastContext: () => lastContext, rateHz: kRateHz });
  }

  function show(state, reason) {
    if (audio.onState) audio.onState(state, reason);
  }

  function call(message) {
    switch (message.call) {
      case 'load':
        Object.assign(tune, { bytes: message.bytes, playing: false, fading: false });
        break;
      case 'play':
        Object.assign(tune, { playing: tune.bytes !== null, fading: false });
        fadeLevel = 0;
        break;
      case 'stop':
        Object.assign(tune, { playing: false, fading: false });
        break;
      case 'release':
        Object.assign(tune, { bytes: null, playing: false, fading: false });
        break;
      case 'fade':
        tune.fading = tune.playing;
        break;
    }
    if (sound && sound.host) sound.host.post(message);
  }

  // The calls that bring a new engine to where the program's have brought the tune.
  function callsSoFar() {
    const calls = [];
    if (tune.bytes) calls.push({ call: 'load', bytes: tune.bytes });
    if (tune.playing) calls.push({ call: 'play' });
    if (tune.fading) calls.push({ call: 'fade' });
    return calls;
  }

  // Each host starts the engine, gives it the calls so far and becomes s.host.
  //
  // The engine on the audio thread. It gets the calls so far with its options, so that it
  // renders nothing before them.
  async function workletHost(s, bytes) {
    await s.context.audioWorklet.addModule(kEngineScript);
    const node = new AudioWorkletNode(s.context, 'zarox-engine', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { wasm: bytes, calls: callsSoFar(),
                          capture: test.capture ? test.captureId : 0 },
    });
    node.port.onmessage = ({ data }) => {
      if (sound !== s) return;
      if ('fadeLevel' in data) fadeLevel = data.fadeLevel;
      if ('captured' in data && test.capture && data.id === test.captureId) {
        test.capture.push(data.captured);
      }
      if ('error' in data) failed(s, data.error);
    };
    node.onprocessorerror = () => failed(s, 'the audio engine stopped');
    node.connect(s.analyser);
    // In the same step as the calls so far were taken: every later call goes to the node.
    s.host = {
      path: 'worklet',
      post(message) { node.port.postMessage(message); },
      capture(id) { node.port.postMessage({ capture: id }); },
      pump() {},
      close() { node.disconnect(); },
    };
  }

  // The engine on the page's thread, pumped ahead of the audio clock, counted in frames of
  // the chip's rate. A buffer that would start in the past is an underrun: the gap is heard,
  // and playback resumes a little ahead of the clock. A context at another rate than the
  // chip's plays the buffers through its buffer sources' conversion.
  async function pageHost(s, bytes) {
    const { createEngine } = await import(new URL(kEngineScript, document.baseURI).href);
    const engine = await createEngine(bytes);
    for (const message of callsSoFar()) engine.apply(message);
    let nextFrame = 0;
    function pump() {
      const context = s.context;
      if (context.state !== 'running') return;
      const nowFrame = Math.ceil(context.currentTime * kRateHz);
      if (nextFrame < nowFrame) {
        if (nextFrame > 0) {
          test.underruns += 1;
          test.underrunFrames += nowFrame - nextFrame;
        }
        nextFrame = nowFrame + Math.round(kRateHz / 100);
      }
      let wanted = nowFrame + Math.round(kAudioLeadMs * kRateHz / 1000) - nextFrame;
      while (wanted > 0) {
        const count = Math.min(wanted, Math.floor(kRateHz / 10));
        const chunk = engine.render(count);
        if (test.capture) test.capture.push(chunk.slice());
        const buffer = context.createBuffer(1, count, kRateHz);
        buffer.copyToChannel(chunk, 0);
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(s.analyser);
        source.start(nextFrame / kRateHz);
        nextFrame += count;
        test.renderedFrames += count;
        wanted -= count;
      }
      fadeLevel = engine.fadeLevel();
    }
    const timer = setInterval(pump, kAudioPumpMs);
    s.host = {
      path: 'page',
      post(message) { engine.apply(message); },
      capture() {},
      pump,
      close() { clearInterval(timer); },
    };
  }

  function failed(s, error) {
    console.error('Zarox \'98: no sound:', error);
    if (sound !== s) return;
    sound = null;
    if (s.host) s.host.close();
    s.context.close();
    show('failed', error instanceof Error ? error.message : String(error));
  }

  function newAudioContext(AudioContextType) {
    try {
      return new AudioContextType({ sampleRate: kRateHz, latencyHint: kLatencyHint });
    } catch (error) {
      if (error.name !== 'NotSupportedError') throw error;
      return new AudioContextType({ latencyHint: kLatencyHint });
    }
  }

  function gesture() {
    // A first gesture that the browser does not count as one (a lone Shift) leaves the
    // context suspended; the next one resumes it. A burst of keys (a paste, fast typing) can
    // hold the page's timers back: a pumped engine is topped up here too.
    if (sound) {
      if (sound.context.state === 'suspended') sound.context.resume();
      if (sound.host) sound.host.pump();
      return;
    }
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) {
      show('none');
      return;
    }
    const context = newAudioContext(AudioContextType);
    const s = { context, analyser: context.createAnalyser(), gain: context.createGain(), host: null };
    s.analyser.fftSize = 2048;
    s.gain.gain.value = muted ? 0 : 1;
    s.analyser.connect(s.gain);
    s.gain.connect(context.destination);
    sound = s;
    lastContext = context;
    const showState = () => {
      if (sound === s) show(context.state === 'running' ? 'on' : 'waiting');
    };
    context.onstatechange = showState;
    showState();
    const worklet = context.sampleRate === kRateHz && context.audioWorklet !== undefined;
    engineBytes
      .then((bytes) => (worklet ? workletHost(s, bytes).catch((error) => {
        console.warn('Zarox \'98: the sound runs on the page\'s thread:', error);
        return pageHost(s, bytes);
      }) : pageHost(s, bytes)))
      .then(() => {
        if (sound !== s) {
          s.host.close();
          return;
        }
        if (test.capture) s.host.capture(test.captureId);
        s.host.pump();
      })
      .catch((error) => failed(s, error));
  }

  function setMuted(value) {
    muted = value;
    if (sound) sound.gain.gain.value = muted ? 0 : 1;
  }

  function end() {
    const s = sound;
    if (!s) return;
    sound = null;
    show('off');
    setTimeout(() => {
      if (s.host) s.host.close();
      s.context.close();
    }, kCloseAfterMs);
  }
})();
