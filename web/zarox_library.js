// The page's side of the browser platform and audio output: what the program calls. The page
// itself (canvas, keyboard, Web Audio) is in zarox_page.js, which sets Module.zaroxPage.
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
  zarox_audio_attach: function (output, rate_hz) {
    Module.zaroxPage.attachAudio(output, rate_hz);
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
