// The page around the program (run before it): the canvas and its cursor, the keyboard as a
// PC keyboard gives it, the tunes and the downloads; the sound is zarox_audio.js's
// (Module.zaroxAudio). window.zaroxPage.test is what the page's tests read.
(function () {
  const kWidth = 720;
  const kHeight = 400;
  const kCellWidth = 9;
  const kCellHeight = 16;
  // The VGA cursor changes state every 8 frames of its 70 Hz refresh.
  const kCursorBlinkMs = (8 * 1000) / 70.086;
  const kMaxQueuedKeys = 65536;
  // The tune files, written by the build (zarox_facts.js).
  const kTunes = zaroxFacts.tunes;

  // Extended keys: code 0 and the PC scan code. Only those the page would otherwise act on
  // (scrolling) lose their browser meaning; the function keys keep theirs.
  const kScanCodes = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
    Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    F11: 133, F12: 134,
  };
  const kControlKeys = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };
  // The Ctrl-letters the program acts on (line editing, and Ctrl-C as Ctrl-Break); the
  // others reach the program too but keep their browser shortcut.
  const kProgramCtrlLetters = 'ACDFS';
  const kPackedText = 1;
  const kPackedKey = 2;
  const kPackedBreak = 3;

  const canvas = document.getElementById('screen');
  const cursorCanvas = document.getElementById('cursor');
  const soundLabel = document.getElementById('sound');
  const muteButton = document.getElementById('mute');
  const context2d = canvas.getContext('2d');
  const cursor2d = cursorCanvas.getContext('2d');

  const audio = Module.zaroxAudio;
  const kSoundLabels = {
    waiting: 'press a key', on: 'sound on', off: 'sound off', none: 'no sound in this browser',
    failed: 'no sound',
  };
  audio.onState = (state) => { soundLabel.textContent = kSoundLabels[state]; };

  // The sound's hooks (zarox_audio.js) and the page's own.
  const test = Object.assign(audio.test, {
    firstScreenMs: null,
    presents: 0,
    runsEnded: 0,
    lastExitCode: null,
    downloads: [],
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
  });

  // ---- Screen
  function fitScreen() {
    const line = document.getElementById('line');
    const room = window.innerHeight - line.offsetHeight - 16;
    const scale = Math.max(1, Math.min(Math.floor(window.innerWidth / kWidth),
                                       Math.floor(room / kHeight)));
    for (const element of [canvas, cursorCanvas]) {
      element.style.width = kWidth * scale + 'px';
      element.style.height = kHeight * scale + 'px';
    }
    document.getElementById('frame').style.width = kWidth * scale + 'px';
    document.getElementById('frame').style.height = kHeight * scale + 'px';
  }
  window.addEventListener('resize', fitScreen);
  fitScreen();

  const cursorState = { column: 0, row: 0, start: 0, end: 0, visible: false, colour: '#aaaaaa' };
  let cursorOn = true;
  function drawCursor() {
    cursor2d.clearRect(0, 0, kWidth, kHeight);
    const c = cursorState;
    // As on the VGA: a start line after the end line shows no cursor.
    if (!c.visible || !cursorOn || c.start > c.end || c.start >= kCellHeight) return;
    const last = Math.min(c.end, kCellHeight - 1);
    cursor2d.fillStyle = c.colour;
    cursor2d.fillRect(c.column * kCellWidth, c.row * kCellHeight + c.start, kCellWidth,
                      last - c.start + 1);
  }
  setInterval(() => {
    cursorOn = !cursorOn;
    if (cursorState.visible) drawCursor();
  }, kCursorBlinkMs);

  // ---- Keyboard
  const keys = [];
  let keyWaiter = null;
  function queue(packed) {
    if (keys.length < kMaxQueuedKeys) keys.push(packed);
  }
  function translate(event) {
    if (event.isComposing) return false;
    const ctrl = event.ctrlKey && !event.getModifierState('AltGraph');
    if (event.key === 'Pause' || event.key === 'Cancel' || (ctrl && event.code === 'Pause')) {
      queue(kPackedBreak << 24);
      return true;
    }
    if (ctrl && !event.altKey && !event.metaKey) {
      const match = /^Key([A-Z])$/.exec(event.code);
      if (!match) return false;
      const letter = match[1];
      if (letter === 'C') {
        queue(kPackedBreak << 24);
        return true;
      }
      queue(kPackedKey << 24 | (letter.charCodeAt(0) - 64) << 8);
      return kProgramCtrlLetters.includes(letter);
    }
    if ((event.altKey && !event.getModifierState('AltGraph')) || event.metaKey) return false;
    if (event.key === 'Tab' && event.shiftKey) {
      queue(kPackedKey << 24 | 15);
      return true;
    }
    if (event.key in kScanCodes) {
      queue(kPackedKey << 24 | kScanCodes[event.key]);
      return !/^F\d+$/.test(event.key);
    }
    if (event.key in kControlKeys) {
      queue(kPackedKey << 24 | kControlKeys[event.key] << 8);
      return true;
    }
    const characters = Array.from(event.key);
    if (characters.length === 1) {
      queue(kPackedText << 24 | characters[0].codePointAt(0));
      return true;
    }
    return false;
  }
  function onKeyDown(event) {
    audio.gesture();
    if (translate(event)) event.preventDefault();
    if (keyWaiter && keys.length > 0) keyWaiter();
  }
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('pointerdown', () => audio.gesture(), true);

  let muted = false;
  muteButton.addEventListener('click', () => {
    muted = !muted;
    muteButton.textContent = muted ? 'unmute' : 'mute';
    audio.setMuted(muted);
    muteButton.blur();
  });

  // ---- Files: the tunes beside the program, and the application file as a download
  function offerDownload(name, bytes) {
    test.downloads.push({ name, bytes: Array.from(bytes) });
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    addRunDependency('zarox-tunes');
    Promise.all(kTunes.map((name) => fetch(name)
      .then((response) => (response.ok ? response.arrayBuffer() : null))
      .then((data) => { if (data) FS.writeFile(name, new Uint8Array(data)); }, () => {})))
      .then(() => removeRunDependency('zarox-tunes'));
  });

  Module.zaroxPage = {
    present(pixels, top, height) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels + top * kWidth * 4,
                                          height * kWidth * 4);
      context2d.putImageData(new ImageData(bytes, kWidth, height), 0, top);
      test.presents += 1;
      if (test.firstScreenMs === null) test.firstScreenMs = performance.now();
    },
    cursor(column, row, start, end, visible, rgb) {
      Object.assign(cursorState, { column, row, start, end, visible,
        colour: '#' + rgb.toString(16).padStart(6, '0') });
      cursorOn = true;
      drawCursor();
    },
    takeKey() {
      return keys.length > 0 ? keys.shift() : -1;
    },
    waitKey(timeoutMs, wakeUp) {
      const timer = setTimeout(() => { keyWaiter = null; wakeUp(); }, timeoutMs);
      keyWaiter = () => { clearTimeout(timer); keyWaiter = null; wakeUp(); };
    },
    offerDownload,
    runEnded(exitCode) {
      audio.end();
      test.runsEnded += 1;
      test.lastExitCode = exitCode;
    },
    test,
  };
  window.zaroxPage = Module.zaroxPage;
})();
