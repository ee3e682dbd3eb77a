// The audio thread's end of the tune output: plays the chunks of samples the page renders,
// in order, and counts the render quanta that found too few (an underrun is heard as a gap).
class ZaroxFeed extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;
    this.consumed = 0;
    this.underruns = 0;
    this.underrunFrames = 0;
    this.started = false;
    this.quanta = 0;
    this.port.onmessage = (event) => {
      this.chunks.push(event.data);
      this.started = true;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let filled = 0;
    while (filled < out.length && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const count = Math.min(out.length - filled, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + count), filled);
      filled += count;
      this.offset += count;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    this.consumed += filled;
    if (filled < out.length) {
      out.fill(0, filled);
      if (this.started) {
        this.underruns += 1;
        this.underrunFrames += out.length - filled;
      }
    }
    // About every 43 ms: how far playback has got, for the page's pump.
    if (++this.quanta % 16 === 0) {
      this.port.postMessage({
        consumed: this.consumed,
        underruns: this.underruns,
        underrunFrames: this.underrunFrames,
      });
    }
    return true;
  }
}

registerProcessor('zarox-feed', ZaroxFeed);
