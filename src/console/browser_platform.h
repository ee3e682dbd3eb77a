#pragma once

// The platform of the browser build (WebAssembly): the PC screen drawn on the page's canvas in
// the VGA font, the keys from the page's keyboard events, the page's clock. The waits suspend
// the program through emscripten's Asyncify, so the page goes on (audio, events) meanwhile.
// The page's side lives in web/zarox_library.js.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/platform.h"
#include "console/screen_image.h"
#include "console/vga_font.h"

namespace zarox {

inline constexpr int kCanvasWidth = kScreenColumns * kVgaCellWidth;  // 720
inline constexpr int kCanvasHeight = kScreenRows * kVgaCellHeight;   // 400

// Draws `screen` into `pixels` (kCanvasWidth x kCanvasHeight, one 0xAABBGGRR word a pixel, the
// canvas's byte order R, G, B, A): each cell its glyph in its foreground colour on its
// background colour from the VGA palette. Only cells that differ from `shown` are drawn;
// `shown` becomes `screen`. Returns the rows of cells that changed as [first, last] (first >
// last when none did). `shown` empty means nothing was drawn yet.
struct ChangedRows {
    int first = kScreenRows;
    int last = -1;
};
ChangedRows DrawScreen(const ScreenImage& screen, std::vector<std::uint32_t>& pixels,
                       std::vector<std::uint8_t>& shown);

// What the screen says, for the page's screen-reader text: its 25 rows as UTF-8, each with its
// trailing blanks dropped, joined by line feeds; the picture's glyphs (shades, blocks and
// box lines, and any cell that shows one solid colour) read as blanks. `highlighted` is the
// text a menu highlights (light cyan on blue), empty when none is.
struct ScreenText {
    std::string rows;
    std::string highlighted;
};
ScreenText ReadScreenText(const ScreenImage& screen);

// One key event of the page as the platform takes it: typed text (a Unicode scalar), a PC
// key (code and scan code), or a Ctrl-Break.
struct PageKey {
    enum class Kind : std::uint8_t { kText, kKey, kBreak };
    Kind kind = Kind::kText;
    char32_t character = 0;
    KeyEvent key;
};

// A typed character with no code page 437 glyph and the codes the terminal program types for
// it, from the build machine's iconv transliteration (tools/web_translit): the browser's C
// library has none. Sorted by character.
struct TypedTransliteration {
    char32_t character = 0;
    std::string_view codes;
};
extern const std::vector<TypedTransliteration> kTypedTransliterations;

// Turns page keys into the keys the terminal backend gives for the same typing: text through
// the terminal's own decoder (code page 437), or through kTypedTransliterations where code
// page 437 has no glyph; the rest as they are. Returns true when a Ctrl-Break was among them.
bool TranslatePageKeys(const std::vector<PageKey>& page_keys, KeyDecoder& decoder,
                       std::deque<KeyEvent>& keys);

class BrowserPlatform : public Platform {
  public:
    BrowserPlatform();
    BrowserPlatform(const BrowserPlatform&) = delete;
    BrowserPlatform& operator=(const BrowserPlatform&) = delete;

    // Draws the changed cells and hands them to the canvas; the cursor goes to the page, which
    // blinks it as the VGA does.
    void Present(const ScreenImage& screen, const CursorState& cursor) override;

    // Takes the page's queued keys; with none, suspends until a key arrives or `timeout_us`
    // has passed.
    void PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) override;

    std::int64_t NowUs() override;
    bool BreakPending() const override { return break_pending_; }
    void ClearBreak() override { break_pending_ = false; }

  private:
    // Appends what the page has queued; true when something was appended or a break came.
    bool TakeKeys(std::deque<KeyEvent>& keys);

    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint8_t> shown_;
    ScreenText text_{};
    CursorState cursor_{};
    bool cursor_sent_ = false;
    KeyDecoder decoder_;
    bool break_pending_ = false;
};

}  // namespace zarox
