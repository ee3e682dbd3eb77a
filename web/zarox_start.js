// The page before and around the program: the screen's size, the poster with its start, the
// module's loading and what went wrong, full screen, the touch keys. It loads zarox.js,
// whose one global is the factory ZaroxModule, and starts the program on the visitor's first
// click, tap or key (the sound may start only then). It adds no global of its own.
(function () {
  'use strict';
  const kWidth = 720;
  const kHeight = 400;
  // A whole multiple of device pixels is kept wherever one fits, unless it is smaller than
  // the screen's own size in CSS pixels and under this part of the largest size that fits (a
  // phone of three device pixels to a CSS pixel); then the screen takes the size that fits,
  // in nearest-neighbour pixels, as it does where not even one device pixel a pixel fits.
  const kWholeScaleShare = 2 / 3;

  const stage = document.getElementById('stage');
  const room = document.getElementById('room');
  const frame = document.getElementById('frame');
  const overlayDetail = document.getElementById('overlay-detail');
  const notice = document.getElementById('notice');
  const keysButton = document.getElementById('keys');
  const touch = document.getElementById('touch');
  const fullButton = document.getElementById('fullscreen');

  // ---- The screen's size: the largest that fits the room left for it, chosen in device
  // pixels and placed on whole device pixels, so that every screen pixel is the same block.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const roomWidth = room.clientWidth;
    const roomHeight = room.clientHeight;
    const fits = Math.min(roomWidth * ratio / kWidth, roomHeight * ratio / kHeight);
    const whole = Math.floor(fits);
    const scale = whole >= 1 && (whole >= ratio || whole >= fits * kWholeScaleShare) ? whole
      : fits;
    // In device pixels, rounded down so that the screen never overflows the room.
    const width = Math.floor(kWidth * scale);
    const height = Math.floor(kHeight * scale);
    frame.style.width = width / ratio + 'px';
    frame.style.height = height / ratio + 'px';
    frame.style.left = '0px';
    frame.style.top = '0px';
    const box = frame.getBoundingClientRect();
    frame.style.left = nudge(box.left, ratio) + 'px';
    frame.style.top = nudge(box.top, ratio) + 'px';
    frame.dataset.scale = String(scale);
  }
  // The CSS offset that moves an edge at CSS position `at` onto a whole device pixel. Layout
  // keeps positions in 64ths of a CSS pixel, so at a ratio such as 1.5 most whole device pixels
  // have no exact CSS position, and an edge placed near one is drawn blended into the row
  // beside it; the nearest device pixel (within a few) that has one is taken instead.
  function nudge(at, ratio) {
    const near = Math.round(at * ratio);
    for (let step = 0; step <= 8; ++step) {
      for (const device of [near + step, near - step]) {
        const css = device / ratio;
        if (Math.abs(css * 64 - Math.round(css * 64)) < 1e-6) return css - at;
      }
    }
    return near / ratio - at;
  }
  new ResizeObserver(fit).observe(room);
  window.addEventListener('resize', fit);
  // A window moved to a screen of another density, or zoomed.
  function watchRatio() {
    window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
      .addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
  }
  watchRatio();
  fit();

  // ---- Touch keys: shown at once where the main pointer is a finger, on request elsewhere.
  function showTouch(shown) {
    touch.hidden = !shown;
    keysButton.setAttribute('aria-expanded', shown ? 'true' : 'false');
  }
  showTouch(window.matchMedia('(any-pointer: coarse)').matches);
  keysButton.addEventListener('click', () => showTouch(touch.hidden));

  // ---- Full screen: the button, and Alt-Enter on the screen as in a DOS box.
  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }
  if (!document.fullscreenEnabled) fullButton.hidden = true;
  fullButton.addEventListener('click', toggleFullScreen);
  frame.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.altKey) {
      event.preventDefault();
      toggleFullScreen();
    }
  });
  document.addEventListener('fullscreenchange', () => {
    fullButton.textContent = document.fullscreenElement ? 'leave full screen' : 'full screen';
  });

  // ---- Loading, and the start
  function fail(text) {
    overlayDetail.textContent = 'could not start';
    notice.textContent = text;
    frame.dataset.failed = 'true';
  }
  if (window.location.protocol === 'file:') {
    fail('This page has to come from a web server: opened as a file, the browser does not ' +
         'let it load its program. Serve its folder, for instance with ' +
         '"python3 -m http.server -d FOLDER 8000", and open http://127.0.0.1:8000/.');
    return;
  }

  let program = null;
  let startWanted = false;
  // Keys reach the screen only once it has the focus (in a host's frame, after a click).
  function showReady() {
    overlayDetail.textContent = document.activeElement === frame
      ? 'click, tap or press a key to start' : 'click or tap to start';
  }
  frame.addEventListener('focus', () => { if (program && !startWanted) showReady(); });
  frame.addEventListener('blur', () => { if (program && !startWanted) showReady(); });
  function start() {
    if (frame.dataset.failed) return;
    startWanted = true;
    if (program) {
      program.zaroxPage.start();
    } else {
      overlayDetail.textContent = 'starting once loaded';
    }
  }
  frame.addEventListener('click', () => {
    frame.focus();
    start();
  });
  frame.addEventListener('keydown', (event) => {
    if (startWanted || event.defaultPrevented) return;
    if (event.key === 'Tab' || event.altKey || event.ctrlKey || event.metaKey ||
        ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) {
      return;
    }
    // The key that starts the program is not given to it.
    event.preventDefault();
    start();
  });

  // The module's code, then its WebAssembly, told as it arrives.
  function showProgress(received, total) {
    if (startWanted) return;
    const kib = (bytes) => Math.round(bytes / 1024);
    overlayDetail.textContent = total > 0
      ? `loading ${Math.min(100, Math.floor(100 * received / total))} %`
      : `loading ${kib(received)} KiB`;
  }
  async function fetchWasm(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    // A compressed transfer's length is not that of what the reader gives.
    const length = response.headers.get('Content-Encoding') ? 0
      : Number(response.headers.get('Content-Length')) || 0;
    if (!response.body) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const chunks = [];
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      received += value.length;
      showProgress(received, length);
    }
    const bytes = new Uint8Array(received);
    let at = 0;
    for (const chunk of chunks) { bytes.set(chunk, at); at += chunk.length; }
    return bytes;
  }
  function loadModule() {
    ZaroxModule({
      instantiateWasm(imports, receive) {
        fetchWasm('zarox.wasm')
          .then((bytes) => WebAssembly.instantiate(bytes, imports))
          .then((result) => receive(result.instance, result.module))
          .catch((error) => fail(`The program could not be loaded (${error.message}). ` +
                                 'Reload the page to try again.'));
        return {};
      },
      onAbort(what) {
        fail(`The program stopped (${what}). Reload the page to run it again.`);
      },
    }).then((loaded) => {
      program = loaded;
      if (startWanted) {
        program.zaroxPage.start();
      } else {
        showReady();
      }
    }, (error) => fail(`The program could not be loaded (${error}).`));
  }
  const script = document.createElement('script');
  script.src = 'zarox.js';
  script.onload = loadModule;
  script.onerror = () => fail('The program could not be loaded (zarox.js did not arrive). ' +
                              'Reload the page to try again.');
  showProgress(0, 0);
  document.head.appendChild(script);
  // A page of its own gives the screen the keys at once; in a host's frame the host decides.
  if (window.top === window) frame.focus({ preventScroll: true });
})();
