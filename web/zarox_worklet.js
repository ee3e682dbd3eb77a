// The page's audio engine: the tune player and the chip of the terminal program
// (src/music/browser_audio_engine.cpp, built as zarox-audio.wasm) in a WebAssembly instance of
// their own. As an AudioWorklet module it registers the processor that plays the engine on the
// audio thread, where no script of the page can hold it back; where there is no AudioWorklet,
// zarox_audio.js imports createEngine and pumps the engine from the page's own thread.
//
// The processor's options: { wasm: the module's bytes, calls: the calls to apply before it
// renders anything, capture: as below }.
// The page sends it the program's tune player calls, { call: 'load', bytes }, { call: 'play' },
// 'stop', 'release', 'fade', in the order they were made, and { capture: id } (0 stops a
// capture); it sends back { fadeLevel } whenever the fade level changes, { captured: samples,
// id } while capturing, and { error } when the engine cannot start.

// While capturing, what was played goes back in blocks of this many frames (about 41 ms).
const kCaptureFrames = 2048;

// A new engine in its own instance of `wasm`, the module's bytes.
export async function createEngine(wasm) {
  let memory = null;
  const imports = {
    wasi_snapshot_preview1: {
      // An empty environment: the player takes its default chip.
      environ_sizes_get(countAt, sizeAt) {
        const view = new DataView(memory.buffer);
        view.setUint32(countAt, 0, true);
        view.setUint32(sizeAt, 0, true);
        return 0;
      },
      environ_get() { return 0; },
      // What the engine would print (nothing, unless it aborts) is dropped.
      fd_write(fd, iovs, count, writtenAt) {
        const view = new DataView(memory.buffer);
        let written = 0;
        for (let i = 0; i < count; ++i) written += view.getUint32(iovs + 8 * i + 4, true);
        view.setUint32(writtenAt, written, true);
        return 0;
      },
      proc_exit(code) { throw new Error(`the audio engine ended (${code})`); },
    },
    env: { emscripten_notify_memory_growth() {} },
  };
  const { instance } = await WebAssembly.instantiate(wasm, imports);
  const exports = instance.exports;
  memory = exports.memory;
  exports._initialize();
  const engine = exports.zarox_engine_new();
  let view = null;
  const calls = {
    load(bytes) {
      const at = exports.zarox_engine_tune_buffer(engine, bytes.length);
      new Uint8Array(memory.buffer, at, bytes.length).set(bytes);
      exports.zarox_engine_load(engine);
    },
    play() { exports.zarox_engine_play(engine); },
    stop() { exports.zarox_engine_stop(engine); },
    release() { exports.zarox_engine_release(engine); },
    fade() { exports.zarox_engine_fade(engine); },
  };
  return {
    // One of the program's tune player calls: { call, bytes }.
    apply(message) { calls[message.call](message.bytes); },
    fadeLevel() { return exports.zarox_engine_fade_level(engine); },
    // The next `count` samples, a view that holds until the next render. The view is kept
    // (the engine renders into the same place every time): the audio thread allocates nothing
    // while it plays.
    render(count) {
      const at = exports.zarox_engine_render(engine, count);
      if (!view || view.buffer !== memory.buffer || view.byteOffset !== at || view.length !== count) {
        view = new Float32Array(memory.buffer, at, count);
      }
      return view;
    },
  };
}

if (typeof registerProcessor === 'function') {
  registerProcessor('zarox-engine', class extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const { wasm, calls, capture } = options.processorOptions;
      this.engine = null;
      // The calls that come before the engine is ready, applied in order once it is.
      this.waiting = calls;
      this.fadeLevel = 0;
      this.capturing = capture;
      this.captured = [];
      this.port.onmessage = ({ data }) => {
        if ('capture' in data) {
          if (data.capture !== this.capturing) this.captured = [];
          this.capturing = data.capture;
        } else if (this.engine) {
          this.engine.apply(data);
        } else {
          this.waiting.push(data);
        }
      };
      createEngine(wasm).then((engine) => {
        for (const message of this.waiting) engine.apply(message);
        this.waiting = null;
        this.engine = engine;
      }, (error) => this.port.postMessage({ error: String(error) }));
    }

    // Until the engine is ready the output is silence and the tune waits at its beginning.
    process(inputs, outputs) {
      if (!this.engine) return true;
      const output = outputs[0][0];
      output.set(this.engine.render(output.length));
      const level = this.engine.fadeLevel();
      if (level !== this.fadeLevel) {
        this.fadeLevel = level;
        this.port.postMessage({ fadeLevel: level });
      }
      if (this.capturing) {
        this.captured.push(output.slice());
        if (this.captured.length * output.length >= kCaptureFrames) {
          const block = new Float32Array(this.captured.length * output.length);
          this.captured.forEach((samples, i) => block.set(samples, i * output.length));
          this.captured = [];
          this.port.postMessage({ captured: block, id: this.capturing }, [block.buffer]);
        }
      }
      return true;
    }
  });
}
