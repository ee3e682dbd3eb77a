/*
 * Turns the program's text screen into canvas pixels, plain text and a cursor for the web page,
 * and turns the page's queued keys into key events. Present compares the screen with the copy kept
 * from the previous call, redraws the cells that differ and passes on the pixel rows they span;
 * the text and cursor steps depend on that result. PollInput drains the page's queue through
 * TakeKeys and TranslatePageKeys, and suspends once if that yields nothing. A break travels apart
 * from the keys, in a flag that stays set until ClearBreak.
 */
#include "console/browser_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <string>
#include <utility>

#include "console/cp437.h"
#include "console/vga_palette.h"

// The page's side (web/zarox_library.js).
extern "C" {
// Copies the rows of pixels [top, top + height) of the frame at `pixels` to the canvas.
void zarox_present(const std::uint32_t* pixels, int top, int height);
// Where the cursor is (0-based cell), the scan lines it covers, and its colour (0xRRGGBB);
// `visible` 0 hides it.
void zarox_cursor(int column, int row, int start_line, int end_line, int visible, int rgb);
// The next queued page key packed as kind << 24 | value, or -1 when none is queued.
int zarox_take_key();
// The screen's text (ReadScreenText), given again whenever it changes.
void zarox_screen_text(const char* rows, const char* highlighted);
// Suspends until a key is queued or `timeout_ms` has passed.
void zarox_wait_key(double timeout_ms);
}

namespace zarox {
namespace {

// These kinds fill the top byte of a packed key and must match the numbers the page's script uses;
// the low 24 bits hold the value.
constexpr int kPackedText = 1;
constexpr int kPackedKey = 2;
constexpr int kPackedBreak = 3;

// Red lands in the lowest byte, so in little-endian memory the bytes read R, G, B, A. Red 1, green
// 2, blue 3 gives 0xFF030201.
constexpr std::uint32_t Pixel(const Rgb& colour) {
    return 0xFF000000U | static_cast<std::uint32_t>(colour.blue) << 16 |
           static_cast<std::uint32_t>(colour.green) << 8 | colour.red;
}

// The opposite byte order to Pixel, with no alpha: red 1, green 2, blue 3 gives 0x010203.
constexpr int RgbValue(const Rgb& colour) {
    return colour.red << 16 | colour.green << 8 | colour.blue;
}

// Column and row count from 0. With cells of 9 by 16 pixels, column 1 of row 1 starts at pixel 16
// * 720 + 9 = 11529.
void DrawCell(std::vector<std::uint32_t>& pixels, int column, int row, std::uint8_t code,
              std::uint8_t attribute) {
    const std::uint32_t foreground = Pixel(kVgaPalette[attribute & 0x0F]);
    // Three bits are kept, so bit 7 of the attribute has no effect on the background.
    const std::uint32_t background = Pixel(kVgaPalette[(attribute >> 4) & 0x07]);
    const std::size_t left = static_cast<std::size_t>(column) * kVgaCellWidth;
    for (int y = 0; y < kVgaCellHeight; ++y) {
        const std::uint16_t bits =
            kVgaFont[static_cast<std::size_t>(code) * kVgaCellHeight + static_cast<std::size_t>(y)];
        std::uint32_t* out =
            &pixels[(static_cast<std::size_t>(row) * kVgaCellHeight + static_cast<std::size_t>(y)) *
                        kCanvasWidth +
                    left];
        for (int x = 0; x < kVgaCellWidth; ++x) {
            // The leftmost pixel is the highest of the glyph row's nine bits: x = 0 tests bit 8, x
            // = 8 tests bit 0.
            out[x] = (bits >> (kVgaCellWidth - 1 - x)) & 1U ? foreground : background;
        }
    }
}

// Shades, box lines and blocks (0xB0-0xDF), the dots and the filled square draw the picture,
// not text.
bool PictureGlyph(std::uint8_t code) {
    return (code >= 0xB0 && code <= 0xDF) || code == 0xF9 || code == 0xFA || code == 0xFE;
}

// One code may add several bytes: 0x80 is U+00C7 and adds two. Lengths of the text are therefore
// bytes, not columns.
void AppendUtf8(std::string& text, std::uint8_t code) {
    char bytes[4];
    text.append(bytes, EncodeUtf8(kCp437ToUnicode[code], bytes));
}

}  // namespace

ScreenText ReadScreenText(const ScreenImage& screen) {
    constexpr std::uint8_t kHighlight = kBlue << 4 | kLightCyan;
    ScreenText text;
    for (int row = 1; row <= kScreenRows; ++row) {
        std::string line;
        std::size_t kept = 0;
        for (int column = 1; column <= kScreenColumns; ++column) {
            const std::size_t offset = CellOffset(column, row);
            const std::uint8_t code = screen[offset];
            const std::uint8_t attribute = screen[offset + 1];
            // Text in its own background colour can't be seen, so it reads as blank. Foregrounds 8
            // to 15 never match, because a background goes no higher than 7.
            const bool solid = (attribute & 0x0F) == ((attribute >> 4) & 0x07);
            const bool blank =
                code == 0 || code == ' ' || code == 0xFF || solid || PictureGlyph(code);
            if (blank) {
                line.push_back(' ');
            } else {
                AppendUtf8(line, code);
                // Remembers the byte length up to the last visible character; cutting the line
                // there later drops the trailing blanks but keeps the inner ones.
                kept = line.size();
            }
            // The whole attribute byte must match. Matching cells are gathered in reading order
            // across all rows, with no separator between rows.
            if (attribute == kHighlight) {
                if (blank) {
                    text.highlighted.push_back(' ');
                } else {
                    AppendUtf8(text.highlighted, code);
                }
            }
        }
        line.resize(kept);
        if (row > 1) text.rows.push_back('\n');
        text.rows += line;
    }
    // The highlight bar pads its label with blanks.
    const std::size_t first = text.highlighted.find_first_not_of(' ');
    // The npos case is handled apart because substr throws when its start lies past the end.
    text.highlighted =
        first == std::string::npos
            ? std::string()
            : text.highlighted.substr(first, text.highlighted.find_last_not_of(' ') - first + 1);
    return text;
}

ChangedRows DrawScreen(const ScreenImage& screen, std::vector<std::uint32_t>& pixels,
                       std::vector<std::uint8_t>& shown) {
    pixels.resize(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight);
    // A size mismatch forces every cell to be drawn. Otherwise skipped cells rely on `pixels`
    // still holding what an earlier call drew, so `pixels` and `shown` must stay paired.
    const bool first = shown.size() != screen.size();
    ChangedRows changed;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            const std::size_t offset = CellOffset(column + 1, row + 1);
            if (!first && shown[offset] == screen[offset] &&
                shown[offset + 1] == screen[offset + 1]) {
                continue;
            }
            DrawCell(pixels, column, row, screen[offset], screen[offset + 1]);
            // The range also covers unchanged rows in between: changes in rows 3 and 7 give [3,
            // 7], which Present sends as 80 pixel rows from row 48.
            changed.first = std::min(changed.first, row);
            changed.last = std::max(changed.last, row);
        }
    }
    shown.assign(screen.begin(), screen.end());
    return changed;
}

bool TranslatePageKeys(const std::vector<PageKey>& page_keys, KeyDecoder& decoder,
                       std::deque<KeyEvent>& keys) {
    bool broke = false;
    for (const PageKey& page_key : page_keys) {
        switch (page_key.kind) {
            case PageKey::Kind::kBreak:
                broke = true;
                break;
            case PageKey::Kind::kKey:
                keys.push_back(page_key.key);
                break;
            case PageKey::Kind::kText: {
                // Control characters come as keys; text is what a terminal would send as UTF-8.
                if (page_key.character < 0x20 || page_key.character == 0x7F) break;
                // Characters without a glyph bypass the decoder. If the table has no exact match
                // either, the character is dropped without a key.
                if (!UnicodeToCp437(page_key.character)) {
                    const auto found = std::lower_bound(
                        kTypedTransliterations.begin(), kTypedTransliterations.end(),
                        page_key.character, [](const TypedTransliteration& entry, char32_t c) {
                            return entry.character < c;
                        });
                    // lower_bound gives the first entry not below the character, which may be a
                    // different one, so equality still has to be checked.
                    if (found != kTypedTransliterations.end() &&
                        found->character == page_key.character) {
                        for (const char code : found->codes) {
                            keys.push_back({static_cast<std::uint8_t>(code), 0});
                        }
                    }
                    break;
                }
                char bytes[4];
                const std::size_t length = EncodeUtf8(page_key.character, bytes);
                if (length == 0) break;
                broke |= decoder.Feed(std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(bytes), length),
                                      keys);
                // A whole character never leaves the decoder waiting; should it, drop it.
                if (decoder.Incomplete()) decoder.Expire(keys);
                break;
            }
        }
    }
    return broke;
}

// The buffer starts as opaque palette colour 0, while `shown_` stays empty so that the first
// Present draws the whole screen.
BrowserPlatform::BrowserPlatform()
    : pixels_(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight, Pixel(kVgaPalette[0])) {}

void BrowserPlatform::Present(const ScreenImage& screen, const CursorState& cursor) {
    const ChangedRows changed = DrawScreen(screen, pixels_, shown_);
    if (changed.first <= changed.last) {
        zarox_present(pixels_.data(), changed.first * kVgaCellHeight,
                      (changed.last - changed.first + 1) * kVgaCellHeight);
    }
    if (changed.first <= changed.last) {
        ScreenText text = ReadScreenText(screen);
        // A change of colour alone can redraw cells yet leave the text equal; the page is then not
        // told again.
        if (text.rows != text_.rows || text.highlighted != text_.highlighted) {
            text_ = std::move(text);
            zarox_screen_text(text_.rows.c_str(), text_.highlighted.c_str());
        }
    }
    // The cursor takes the foreground colour of the cell it stands on. The cell is read even for a
    // hidden cursor, so its position must lie on the screen.
    const std::uint8_t attribute = screen[CellOffset(cursor.column, cursor.row) + 1];
    // Any redraw resends the cursor, since the attribute beneath it may have changed although the
    // cursor itself did not.
    if (!cursor_sent_ || !(cursor == cursor_) || changed.first <= changed.last) {
        zarox_cursor(cursor.column - 1, cursor.row - 1, cursor.start_line & 0x1F,
                     cursor.end_line & 0x1F, cursor.Visible() ? 1 : 0,
                     RgbValue(kVgaPalette[attribute & 0x0F]));
        cursor_ = cursor;
        cursor_sent_ = true;
    }
}

bool BrowserPlatform::TakeKeys(std::deque<KeyEvent>& keys) {
    std::vector<PageKey> page_keys;
    for (int packed = zarox_take_key(); packed >= 0; packed = zarox_take_key()) {
        // For a key the value is code << 8 | scan code: 0x02000D1C is kind 2, code 13, scan code
        // 28.
        const int value = packed & 0xFFFFFF;
        switch (packed >> 24) {
            case kPackedText:
                page_keys.push_back({PageKey::Kind::kText, static_cast<char32_t>(value), {}});
                break;
            case kPackedKey:
                page_keys.push_back({PageKey::Kind::kKey,
                                     0,
                                     {static_cast<std::uint8_t>(value >> 8),
                                      static_cast<std::uint8_t>(value & 0xFF)}});
                break;
            case kPackedBreak:
                page_keys.push_back({PageKey::Kind::kBreak, 0, {}});
                break;
            default:
                break;
        }
    }
    const std::size_t before = keys.size();
    const bool broke = TranslatePageKeys(page_keys, decoder_, keys);
    break_pending_ |= broke;
    // A break counts even when it adds no key, so that PollInput returns at once instead of
    // waiting.
    return broke || keys.size() > before;
}

// A timeout of zero or less makes this a pure poll. After a wait `keys` may still be unchanged,
// either because time ran out or because the queued key translated to nothing.
void BrowserPlatform::PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) {
    if (TakeKeys(keys) || timeout_us <= 0) return;
    zarox_wait_key(static_cast<double>(timeout_us) / 1000.0);
    TakeKeys(keys);
}

// emscripten_get_now counts milliseconds with a fraction, so scaling before the cast keeps the
// microseconds: 1.5 becomes 1500.
std::int64_t BrowserPlatform::NowUs() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1000.0);
}

}  // namespace zarox
