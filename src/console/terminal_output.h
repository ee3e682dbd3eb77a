#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/screen_image.h"
#include "console/vga_palette.h"

namespace zarox {

// What the terminal understands, as far as drawing goes.
struct TerminalStyle {
    ColourMode colour_mode = ColourMode::kTrueColour;
    // UTF-8 glyphs; else the ASCII stand-ins.
    bool utf8 = true;
    // DECSCUSR for the cursor's shape (the Linux console reads it as something else).
    bool cursor_shapes = true;
    // The terminal erases in the current background colour (terminfo's bce); else every cell
    // that is to be black is written as a blank in black, never left to an erase.
    bool background_erase = true;
};

// The diffing presenter: turns the 80x25 screen and cursor into the bytes that make a VT-style
// terminal show them, keeping a copy of what the terminal shows so that each call writes only
// the cells that changed, with the cheapest cursor moves and only the colour fields that
// changed. A cell of one solid colour (a blank, a full block, a glyph in its background's
// colour) is drawn as a blank in that colour. In a larger terminal the screen is centred and
// the rest stays black.
class TerminalOutput {
  public:
    explicit TerminalOutput(TerminalStyle style) : style_(style) {}

    // The bytes that bring the terminal from what it showed after the previous call to
    // `screen` and `cursor`. The first call, and the first after Invalidate(), clears the whole
    // terminal to black and draws every cell. The result stays valid until the next call.
    const std::string& Render(const ScreenImage& screen, const CursorState& cursor);

    // Forgets what the terminal shows (after a resize, a suspend, or the notice).
    void Invalidate();

    // The terminal's size, for the screen to be centred in it (margins black); a change of
    // the screen's place invalidates. Until told, the screen sits at the top-left.
    void SetTerminalSize(int columns, int rows);

    // The bytes of the notice for a terminal of `columns` x `rows`, smaller than the screen:
    // cleared to black, cursor hidden, the notice's lines centred (wrapped to a narrow
    // terminal) in the PC's colours. Invalidates, so that the screen is drawn whole once it
    // fits.
    const std::string& RenderTooSmall(int columns, int rows);

    // The bytes that take the terminal over: alternate screen, autowrap off.
    static std::string EnterSequence();

    // The bytes that take the terminal again after a stop that gave it back: EnterSequence,
    // and the keyboard protocol pushed again where it is on.
    std::string ResumeSequence() const;

    // The bytes that take the terminal again after a stop that did not give it back (SIGSTOP):
    // autowrap off, staying on the alternate screen, whose switch would overwrite the main
    // screen's saved cursor; the keyboard protocol's flags set again in place, not pushed.
    std::string ReenterSequence() const;

    // Whether the keyboard protocol is in use: it is then pushed (disambiguated keys) with
    // KeyboardProtocolPush and popped first in every leave sequence, on the alternate
    // screen, whose stack of flags is the one it was pushed on.
    void SetKeyboardProtocol(bool on) { keyboard_protocol_ = on; }
    static std::string_view KeyboardProtocolPush();

    // The bytes that give the terminal back: the keyboard protocol popped, colours reset, the
    // cursor visible in its usual shape, autowrap on, the main screen.
    std::string LeaveSequence() const;

    // Whether the terminal was switched to UTF-8 for the run (ESC % G); every leave sequence
    // then gives it its own character set back, and ResumeSequence switches it again.
    void SetUtf8Switched(bool on) { utf8_switched_ = on; }

    // The bytes that load the PC's colours into the terminal's palette (`load`) and that give
    // the terminal its own palette back (`restore`, then part of both leave sequences); both
    // empty where the palette is left alone.
    void UsePalette(std::string load, std::string restore);
    const std::string& PaletteLoadBytes() const { return palette_load_; }

    // The same, composed in advance for a signal handler that cannot know whether a cursor
    // shape was sent by then: the usual shape is asked for wherever shapes are used at all.
    std::string SignalLeaveSequence() const;

    // The bytes that ask the terminal to make its text area `columns` x `rows`.
    static std::string ResizeRequest(int columns, int rows);

    // The notice's lines: the size needed and the size it has, what to do (make the window
    // so many rows taller or columns wider), and that Ctrl-C quits.
    static std::vector<std::string> TooSmallNotice(int columns, int rows);

  private:
    enum class Visibility : std::uint8_t { kUnknown, kShown, kHidden };

    static std::string LeaveModes();

    // Erases the terminal to black. Without background colour erase, where the erase leaves
    // the terminal's own background, it then paints the margins black, or with
    // `whole_terminal` every cell.
    void ClearAll(bool whole_terminal = false);
    // Without background colour erase: blanks in black over every cell of the terminal
    // outside the screen (whose own cells are then all drawn), or over the whole terminal.
    void PaintBlack(bool whole_terminal);
    // Writes the cells that differ from front_ and records them there. Counts the cells
    // written, and the cells of the screen that are not solid black.
    void DrawChanges(const ScreenImage& screen, int& written, int& not_black);
    void MoveTo(int column, int row);
    bool GapRewritable(int from_column, int to_column, int row, std::size_t& cost) const;
    // Writes one cell as it is to look (see LookOf in the implementation).
    void WriteCell(std::uint16_t look);
    void WriteGlyph(std::uint8_t character);
    void PlaceCursor(const CursorState& cursor);

    TerminalStyle style_;
    std::string palette_load_;
    std::string palette_restore_;
    std::string out_;
    // What the terminal shows, cell by cell, as each looks: glyph and colours, with the cells
    // of one solid colour all the same blank.
    std::array<std::uint16_t, std::size_t{kScreenColumns} * kScreenRows> front_{};
    bool front_valid_ = false;
    // The terminal's colours (-1: unknown).
    int foreground_ = -1;
    int background_ = -1;
    // Where the screen's top-left cell is: the margins' widths left and above.
    int origin_column_ = 0;
    int origin_row_ = 0;
    int terminal_columns_ = kScreenColumns;
    int terminal_rows_ = kScreenRows;
    // The terminal cursor in screen coordinates (0: unknown). After the last column it is unknown
    // until moved.
    int column_ = 0;
    int row_ = 0;
    // Nothing is hidden until the program says so.
    Visibility visibility_ = Visibility::kShown;
    // The DECSCUSR shape last sent; 0 is the terminal's own, -1 unknown.
    int shape_ = 0;
    // Whether a shape was ever sent, so that leaving must ask for the usual one again.
    bool ever_shaped_ = false;
    bool keyboard_protocol_ = false;
    bool utf8_switched_ = false;
};

}  // namespace zarox
