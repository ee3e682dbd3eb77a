// The page's side of the program (run inside the module's factory, before the program): the
// canvas and its cursor, the keys of the keyboard, the touch keys and the text field as a PC
// keyboard gives them, the screen's text for screen readers, the tunes and the downloads; the
// sound is zarox_audio.js's (Module.zaroxAudio, run before this file). web/zarox_start.js
// loads the module and starts it (Module.zaroxPage.start) on the visitor's first click or key.
// The test build's hooks (zarox_test_hooks.js, run first) are Module.zaroxTest; the shipped
// module has none.
(function () {
  const kWidth = 720;
  const kHeight = 400;
  const kCellWidth = 9;
  const kCellHeight = 16;
  // The VGA cursor changes state every 8 frames of its 70 Hz refresh.
  const kCursorBlinkMs = (8 * 1000) / 70.086;
  const kMaxQueuedKeys = 65536;
  // The screen's text is told to screen readers once it has held still this long, and at
  // the latest this long after it changed (a scrolling line never holds still).
  const kScreenSettleMs = 400;
  const kScreenTellLatestMs = 1200;
  // The tune files, written by the build (zarox_facts.js).
  const kTunes = zaroxFacts.tunes;
  const kMutedKey = 'zarox-muted';

  // Extended keys: code 0 and the PC scan code. Only those the page would otherwise act on
  // (scrolling) lose their browser meaning; the function keys keep theirs.
  const kScanCodes = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
    Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
    F11: 133, F12: 134,
  };
  // Tab and Shift-Tab are not among them: they move the focus on, out of the screen.
  const kControlKeys = { Enter: 13, Backspace: 8, Escape: 27 };
  // The Ctrl-letters the program acts on (line editing, and Ctrl-C as Ctrl-Break); the
  // others reach the program too but keep their browser shortcut.
  const kProgramCtrlLetters = 'ACDFS';
  const kPackedText = 1;
  const kPackedKey = 2;
  const kPackedBreak = 3;

  const frame = document.getElementById('frame');
  const canvas = document.getElementById('screen');
  const cursorCanvas = document.getElementById('cursor');
  const soundLabel = document.getElementById('sound');
  const muteButton = document.getElementById('mute');
  const typeField = document.getElementById('type');
  const notice = document.getElementById('notice');
  const screenRows = document.getElementById('screen-rows');
  const screenNews = document.getElementById('screen-news');
  const context2d = canvas.getContext('2d');
  const cursor2d = cursorCanvas.getContext('2d');

  const hooks = Module.zaroxTest || null;
  let running = false;

  const audio = Module.zaroxAudio;
  const kSoundLabels = {
    waiting: 'press a key', on: 'sound on', off: 'sound off', none: 'no sound in this browser',
    failed: 'no sound',
  };
  // A problem the visitor should know of, under the screen.
  function tell(text) {
    notice.textContent = notice.textContent ? notice.textContent + ' ' + text : text;
  }
  // An engine that did not start (its files did not arrive, say) is named there too.
  audio.onState = (state, reason) => {
    soundLabel.textContent = kSoundLabels[state];
    if (state === 'failed') tell(`No sound (${reason}).`);
  };

  // ---- Screen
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

  // ---- The screen's text, for screen readers: the rows as they stand (#screen-rows), and
  // what changed told in a polite live region (#screen-news): a new screen whole, a new
  // highlighted menu item, a row that appeared; a row that keeps changing (the member
  // list's scrolling line) only once it holds still.
  const screenState = { rows: [], highlighted: '', told: [], toldHighlight: '', settle: null,
                        latest: null };
  function tellScreen(settled) {
    clearTimeout(screenState.settle);
    clearTimeout(screenState.latest);
    screenState.settle = null;
    screenState.latest = null;
    const rows = screenState.rows;
    const told = screenState.told;
    const changed = rows.map((row, at) => (row !== (told[at] || '') ? at : -1))
      .filter((at) => at >= 0);
    const news = [];
    if (changed.length >= 3) {
      news.push(...rows.filter((row) => row.trim()));
    } else {
      for (const at of changed) {
        const appeared = !(told[at] || '').trim();
        if (rows[at].trim() && (appeared || settled)) news.push(rows[at]);
      }
    }
    if (screenState.highlighted && screenState.highlighted !== screenState.toldHighlight) {
      news.push(screenState.highlighted + ', selected');
    }
    if (settled || changed.length >= 3) screenState.told = rows.slice();
    screenState.toldHighlight = screenState.highlighted;
    if (news.length > 0) screenNews.textContent = news.map(readable).join('\n');
  }
  // A row as it is read out: letter-spaced words ("Z a r o x") joined up, long gaps shortened.
  function readable(row) {
    return row.trim().split(/ {2,}/).map((group) => {
      const letters = group.split(' ');
      return letters.every((letter) => Array.from(letter).length === 1) ? letters.join('') : group;
    }).join('  ');
  }
  function screenText(rowsText, highlighted) {
    screenState.rows = rowsText.split('\n');
    screenState.highlighted = highlighted;
    screenRows.textContent = screenState.rows.filter((row) => row.trim()).map(readable).join('\n') +
      (highlighted ? '\nSelected: ' + highlighted : '');
    clearTimeout(screenState.settle);
    screenState.settle = setTimeout(() => tellScreen(true), kScreenSettleMs);
    if (!screenState.latest) {
      screenState.latest = setTimeout(() => tellScreen(false), kScreenTellLatestMs);
    }
  }

  // ---- Keyboard
  const keys = [];
  let keyWaiter = null;
  function queue(packed) {
    if (keys.length < kMaxQueuedKeys) keys.push(packed);
  }
  function wake() {
    if (keyWaiter && keys.length > 0) keyWaiter();
  }
  // A key named as the browser names it (ArrowUp, Enter) as the PC gives it; false for a key
  // of neither table.
  function queueNamedKey(key) {
    if (key in kScanCodes) {
      queue(kPackedKey << 24 | kScanCodes[key]);
    } else if (key in kControlKeys) {
      queue(kPackedKey << 24 | kControlKeys[key] << 8);
    } else {
      return false;
    }
    return true;
  }
  function queueText(text) {
    for (const character of text.replace(/\r\n?/g, '\n')) {
      if (character === '\n') {
        queue(kPackedKey << 24 | kControlKeys.Enter << 8);
      } else {
        queue(kPackedText << 24 | character.codePointAt(0));
      }
    }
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
    // The function keys keep their browser meaning.
    if (queueNamedKey(event.key)) return !/^F\d+$/.test(event.key);
    const characters = Array.from(event.key);
    if (characters.length === 1) {
      queue(kPackedText << 24 | characters[0].codePointAt(0));
      return true;
    }
    return false;
  }
  // A key for the program: only once it runs, and only what nobody else on the page took
  // (the start, the full-screen key).
  function onKeyDown(event) {
    if (!running || event.defaultPrevented) return;
    // A phone's keyboard gives its text as input events (below), not as keys.
    if (event.key === 'Unidentified' || event.key === 'Process') return;
    // A burst of keys (a paste, fast typing) can hold the page's timers back: the sound is
    // topped up here too, while the program still waits.
    audio.gesture();
    if (translate(event)) event.preventDefault();
    wake();
  }
  function onPaste(event) {
    if (!running) return;
    event.preventDefault();
    queueText((event.clipboardData || window.clipboardData).getData('text'));
    wake();
  }
  // While the program runs and the keys go elsewhere, the visitor is told how to give them
  // back.
  const keysNote = document.getElementById('keys-note');
  function showWhereKeysGo() {
    const own = document.activeElement === frame || document.activeElement === typeField;
    keysNote.textContent = running && !own ? 'click the screen to give it the keys' : '';
  }
  for (const element of [frame, typeField]) {
    element.addEventListener('focus', showWhereKeysGo);
    element.addEventListener('blur', showWhereKeysGo);
  }
  frame.addEventListener('keydown', onKeyDown);
  frame.addEventListener('paste', onPaste);
  window.addEventListener('pointerdown', () => { if (running) audio.gesture(); }, true);

  // ---- Touch: keys as buttons, and a text field that brings up the phone's keyboard: what
  // it types (composed text once it is committed) goes to the program, and the field stays
  // empty.
  for (const button of document.querySelectorAll('#touch [data-key]')) {
    button.addEventListener('click', () => {
      if (!running) return;
      const key = button.dataset.key;
      if (!queueNamedKey(key)) queueText(key);
      audio.gesture();
      wake();
    });
  }
  typeField.addEventListener('keydown', (event) => {
    // Letters go through the input events, which a phone's keyboard sends too.
    if (Array.from(event.key).length === 1 && !event.ctrlKey) return;
    onKeyDown(event);
  });
  typeField.addEventListener('paste', onPaste);
  typeField.addEventListener('input', (event) => {
    if (event.isComposing || !running) return;
    if (event.inputType === 'insertText' || event.inputType === 'insertReplacementText') {
      queueText(event.data || '');
    } else if (event.inputType === 'deleteContentBackward') {
      queue(kPackedKey << 24 | kControlKeys.Backspace << 8);
    } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      queue(kPackedKey << 24 | kControlKeys.Enter << 8);
    }
    typeField.value = '';
    wake();
  });
  typeField.addEventListener('compositionend', (event) => {
    if (!running) return;
    queueText(event.data || '');
    typeField.value = '';
    wake();
  });

  // The mute button, kept for the next visit (where the browser lets the page keep it).
  function storedMuted() {
    try {
      return window.localStorage.getItem(kMutedKey) === '1';
    } catch {
      return false;
    }
  }
  let muted = storedMuted();
  function showMuted() {
    muteButton.textContent = muted ? 'unmute' : 'mute';
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    audio.setMuted(muted);
  }
  showMuted();
  muteButton.addEventListener('click', () => {
    muted = !muted;
    showMuted();
    try {
      window.localStorage.setItem(kMutedKey, muted ? '1' : '0');
    } catch {
      // A page that may keep nothing mutes for this visit only.
    }
  });

  // ---- Leaving: while an application is under way (from its first page to its save),
  // the browser asks before the page is closed or reloaded.
  function askBeforeLeaving(event) {
    event.preventDefault();
    event.returnValue = '';
  }
  let applicationUnderWay = false;
  function setApplicationUnderWay(underWay) {
    if (underWay === applicationUnderWay) return;
    applicationUnderWay = underWay;
    if (underWay) {
      window.addEventListener('beforeunload', askBeforeLeaving);
    } else {
      window.removeEventListener('beforeunload', askBeforeLeaving);
    }
  }

  // ---- Files: the tunes beside the program, and the application file as a download
  function offerDownload(name, bytes) {
    setApplicationUnderWay(false);
    if (hooks) hooks.downloads.push({ name, bytes: Array.from(bytes) });
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A tune that does not arrive is silence where it would play, as a missing file is in a
  // folder; the visitor is told which.
  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    addRunDependency('zarox-tunes');
    const missing = [];
    Promise.all(kTunes.map((name) => fetch(name)
      .then((response) => {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.arrayBuffer();
      })
      .then((data) => FS.writeFile(name, new Uint8Array(data)),
            (error) => missing.push(`${name} (${error.message})`))))
      .then(() => {
        if (missing.length > 0) {
          tell(`Not loaded: ${missing.join(', ')}; ${missing.length === 1 ? 'that tune is' :
            'those tunes are'} silent.`);
        }
        removeRunDependency('zarox-tunes');
      });
  });

  // Each end of a run, for whoever must act on it (the sound, the tests).
  const runEndListeners = [];

  Module.zaroxPage = {
    // Runs the program; called in the visitor's first click or key, so that the sound may
    // start with it. The key that started it is not the program's.
    start() {
      if (running) return;
      running = true;
      frame.classList.add('running');
      showWhereKeysGo();
      audio.gesture();
      Module.callMain([]);
    },
    present(pixels, top, height) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels + top * kWidth * 4,
                                          height * kWidth * 4);
      context2d.putImageData(new ImageData(bytes, kWidth, height), 0, top);
      if (hooks) hooks.presented();
    },
    cursor(column, row, start, end, visible, rgb) {
      Object.assign(cursorState, { column, row, start, end, visible,
        colour: '#' + rgb.toString(16).padStart(6, '0') });
      cursorOn = true;
      drawCursor();
    },
    screenText,
    takeKey() {
      return keys.length > 0 ? keys.shift() : -1;
    },
    waitKey(timeoutMs, wakeUp) {
      const timer = setTimeout(() => { keyWaiter = null; wakeUp(); }, timeoutMs);
      keyWaiter = () => { clearTimeout(timer); keyWaiter = null; wakeUp(); };
    },
    offerDownload,
    applicationBegun() {
      setApplicationUnderWay(true);
    },
    onRunEnded(listener) {
      runEndListeners.push(listener);
    },
    runEnded(exitCode) {
      setApplicationUnderWay(false);
      for (const listener of runEndListeners) listener(exitCode);
    },
  };
  // The sound ends with the run: the stop is played out and its context closed; the key that
  // runs the program again starts it anew.
  Module.zaroxPage.onRunEnded(() => audio.end());
  if (hooks) hooks.attachPage(Module.zaroxPage);
})();
