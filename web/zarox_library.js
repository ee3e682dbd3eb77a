// The page's side of the browser platform and tune player: what the program calls. The page
// itself (canvas, keyboard) is in zarox_page.js, which sets Module.zaroxPage; the sound in
// zarox_audio.js, which sets Module.zaroxAudio.
mergeInto(LibraryManager.library, {
  zarox_present: function (pixels, top, height) {
    Module.zaroxPage.present(pixels, top, height);
  },
  zarox_cursor: function (column, row, start, end, visible, rgb) {
    Module.zaroxPage.cursor(column, row, start, end, visible !== 0, rgb);
  },
  zarox_take_key: function () {
    return Module.zaroxPage.takeKey();
  },
  zarox_wait_key: function (timeout_ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.zaroxPage.waitKey(timeout_ms, wakeUp);
    });
  },
  // The tune player's calls, on to the page's audio engine.
  zarox_tune_load: function (data, size) {
    Module.zaroxAudio.load(HEAPU8.slice(data, data + size));
  },
  zarox_tune_play: function () {
    Module.zaroxAudio.play();
  },
  zarox_tune_stop: function () {
    Module.zaroxAudio.stop();
  },
  zarox_tune_release: function () {
    Module.zaroxAudio.release();
  },
  zarox_tune_fade: function () {
    Module.zaroxAudio.fade();
  },
  zarox_tune_fade_level: function () {
    return Module.zaroxAudio.fadeLevel();
  },
  zarox_offer_download: function (name, data, size) {
    Module.zaroxPage.offerDownload(UTF8ToString(name), HEAPU8.slice(data, data + size));
  },
  zarox_screen_text: function (rows, highlighted) {
    Module.zaroxPage.screenText(UTF8ToString(rows), UTF8ToString(highlighted));
  },
  zarox_application_begun: function () {
    Module.zaroxPage.applicationBegun();
  },
  zarox_run_ended: function (exit_code) {
    Module.zaroxPage.runEnded(exit_code);
  },
});
