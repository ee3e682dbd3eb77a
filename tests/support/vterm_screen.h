#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <vterm.h>

#include "console/vga_palette.h"

namespace zarox::testing {

// A terminal emulator (libvterm) fed with bytes, read cell by cell. Coordinates are 1-based
// (column, row) like the program's. The alternate screen is on, UTF-8 input is on, and the
// default colours are a theme that is neither black nor any PC colour, so that a test can
// tell "painted black" from "left to the theme".
class VtermScreen {
  public:
    static constexpr Rgb kThemeForeground{0xC0, 0xC1, 0xC2};
    static constexpr Rgb kThemeBackground{0x20, 0x21, 0x22};

    // `utf8`: the terminal decodes UTF-8; else each byte is a character of its own (Latin-1).
    VtermScreen(int columns, int rows, bool utf8 = true);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    // Interprets output of the program.
    void Write(std::string_view bytes);
    // What the terminal answered (to queries such as a cursor position report) since the
    // last call; the pty harness sends it back to the program.
    std::string TakeReplies();

    void Resize(int columns, int rows);
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }

    // The character in the cell (a blank for an empty cell).
    char32_t CellChar(int column, int row) const;
    // The same as UTF-8.
    std::string CellText(int column, int row) const;
    // The cell's colours as shown (the theme's where none was set), with reverse video applied.
    Rgb CellForeground(int column, int row) const;
    Rgb CellBackground(int column, int row) const;
    // The palette index of the cell's colour, or -1 when it was given as RGB or is the default.
    int CellForegroundIndex(int column, int row) const;
    int CellBackgroundIndex(int column, int row) const;
    bool CellBold(int column, int row) const;
    // A whole row as UTF-8, trailing blanks kept.
    std::string Row(int row) const;

    bool CursorVisible() const { return cursor_visible_; }
    // VTERM_PROP_CURSORSHAPE_* (1 block, 2 underline, 3 bar).
    int CursorShape() const { return cursor_shape_; }
    bool CursorBlink() const { return cursor_blink_; }
    bool AltScreen() const { return alt_screen_; }
    int CursorColumn() const;
    int CursorRow() const;

  private:
    static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
    static void OnOutput(const char* bytes, std::size_t length, void* user);
    VTermScreenCell Cell(int column, int row) const;
    Rgb ToRgb(VTermColor colour) const;

    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int columns_ = 0;
    int rows_ = 0;
    bool cursor_visible_ = true;
    int cursor_shape_ = 1;
    bool cursor_blink_ = true;
    bool alt_screen_ = false;
    std::string replies_;
};

// How the program draws a PC cell: its code page 437 glyph and the PC colours that show.
// A cell of one solid colour (a blank, a full block, a glyph in its own background colour) is
// drawn as a blank (code 32, foreground -1) in that colour, which may be a bright one.
struct CellLook {
    std::uint8_t glyph = 0x20;
    int foreground = -1;
    int background = 0;
};
CellLook LookOfCell(std::uint8_t character, std::uint8_t attribute);

// Bytes for a printable failure message: Esc as \\e, other controls in hex.
std::string Escaped(std::string_view bytes);

}  // namespace zarox::testing
