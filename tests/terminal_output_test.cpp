/*
 * Tests TerminalOutput mostly by feeding the bytes it returns to a libvterm emulator and reading
 * the cells back, so that the verdict is on what a user would see. A typical test fills a
 * ScreenImage with Put, BlankScreen or BusyScreen, passes it to Render, writes the result to a
 * VtermScreen and calls ExpectShows. TerminalOutput remembers the last frame, its colours and the
 * cursor's place, and sends differences, so the emulator must get the returned strings completely
 * and in order or the two drift apart. Exact byte strings are compared where the length or the
 * choice of sequence is itself the point.
 */
#include "console/terminal_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "vterm_screen.h"

namespace zarox {
namespace {

using testing::VtermScreen;

// Sets a cell in the image alone; the terminal learns of it at the next Render. Column and row are
// 1-based, the character byte comes first and the attribute byte right after it. Callers here pass
// foregrounds 0 to 15 and backgrounds 0 to 7.
void Put(ScreenImage& screen, int column, int row, std::uint8_t character, int foreground,
         int background) {
    screen[CellOffset(column, row)] = character;
    screen[CellOffset(column, row) + 1] = Attribute(foreground, background);
}

// Spaces in grey on black, the state a freshly erased black terminal already shows, so a first
// Render of it needs no cell written.
ScreenImage BlankScreen() {
    ScreenImage screen{};
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column)
            Put(screen, column, row, ' ', 7, 0);
    }
    return screen;
}

// Every code and every colour pair somewhere on the screen.
ScreenImage BusyScreen(std::uint32_t seed) {
    // A fixed seed gives the same picture in each run of a build, so that a failure can be
    // repeated.
    std::mt19937 random(seed);
    ScreenImage screen{};
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            // The 0-based position picks the code: column 1 of row 1 gets 0, and column 17 of row
            // 4 is cell 3 * 80 + 16 = 256, so 0 again. The 2000 cells go through the 256 codes
            // seven times and 208 cells more; the colours are random.
            const int cell = (row - 1) * kScreenColumns + (column - 1);
            Put(screen, column, row, static_cast<std::uint8_t>(cell % 256),
                static_cast<int>(random() % 16), static_cast<int>(random() % 8));
        }
    }
    return screen;
}

constexpr CursorState kHidden{1, 1, 0x20, 0};

// The name goes into SCOPED_TRACE, so that a failure inside a loop over styles tells which one
// broke.
struct StyleCase {
    const char* name;
    TerminalStyle style;
};
// The fields are colour mode, UTF-8 and cursor shapes. The three colour modes are covered, and the
// ASCII fallback once. The background_erase field keeps its default here; a test of its own turns
// it off.
const StyleCase kStyles[] = {
    {"24-bit UTF-8", {ColourMode::kTrueColour, true, true}},
    {"256 UTF-8", {ColourMode::kXterm256, true, true}},
    {"16 UTF-8", {ColourMode::kAnsi16, true, false}},
    {"24-bit ASCII", {ColourMode::kTrueColour, false, true}},
};

// Checks that the emulator shows `screen` in the top-left 80x25 cells, exactly as the style
// writes it: glyphs, and colours as RGB or as palette indices.
void ExpectShows(const VtermScreen& terminal, const ScreenImage& screen,
                 const TerminalStyle& style) {
    // Both loops stop after five bad cells: one wrong move can shift the whole screen, and 2000
    // messages would bury the cause. The failures are non-fatal, so the caller runs on unless it
    // asks HasFailure.
    int failures = 0;
    for (int row = 1; row <= kScreenRows && failures < 5; ++row) {
        for (int column = 1; column <= kScreenColumns && failures < 5; ++column) {
            const std::uint8_t character = screen[CellOffset(column, row)];
            const std::uint8_t attribute = screen[CellOffset(column, row) + 1];
            // Compares with the look and not the raw bytes, because solid cells are drawn as
            // blanks. Code 0xDB in 9 on 0, for example, is expected as a space on background 9.
            const testing::CellLook look = testing::LookOfCell(character, attribute);
            const int foreground = look.foreground;
            const int background = look.background;
            const char32_t glyph = style.utf8 ? kCp437ToUnicode[look.glyph]
                                              : static_cast<char32_t>(Cp437Ascii(look.glyph));
            // A blank shows no foreground, so none is compared. The test also guards the palette:
            // a solid cell has foreground -1, and `blank ||` stops before that would be used as an
            // index.
            const bool blank = glyph == U' ';
            bool ok = terminal.CellChar(column, row) == glyph;
            switch (style.colour_mode) {
                case ColourMode::kTrueColour:
                    ok = ok && terminal.CellBackground(column, row) == kVgaPalette[background] &&
                         (blank || terminal.CellForeground(column, row) == kVgaPalette[foreground]);
                    break;
                // Compares indices and not RGB, since the 256-colour palette only comes near the
                // PC colours.
                case ColourMode::kXterm256:
                    ok = ok &&
                         terminal.CellBackgroundIndex(column, row) ==
                             NearestXterm256(kVgaPalette[background]) &&
                         (blank || terminal.CellForegroundIndex(column, row) ==
                                       NearestXterm256(kVgaPalette[foreground]));
                    break;
                // PC and ANSI colours number red and blue differently, and the bright half is 8
                // higher: PC 1 is ANSI 4, PC 14 is 3 + 8 = 11. A background of 8 or more comes
                // from a solid cell in a bright colour. Bold must be off, so that brightness comes
                // from the colour index itself.
                case ColourMode::kAnsi16:
                    ok = ok &&
                         terminal.CellBackgroundIndex(column, row) ==
                             kVgaToAnsi[background] + (background >= 8 ? 8 : 0) &&
                         (blank || (terminal.CellForegroundIndex(column, row) ==
                                        kVgaToAnsi[foreground] + (foreground >= 8 ? 8 : 0) &&
                                    !terminal.CellBold(column, row)));
                    break;
            }
            if (!ok) {
                ++failures;
                // The braces turn the code into an int; a uint8_t would be streamed as a raw
                // character. The foreground reads -1 for a solid cell.
                ADD_FAILURE() << "cell " << column << "," << row << ": code " << int{character}
                              << " colours " << foreground << " on " << background << ", shown U+"
                              << std::hex
                              << static_cast<std::uint32_t>(terminal.CellChar(column, row))
                              << std::dec << " fg index "
                              << terminal.CellForegroundIndex(column, row) << " bg index "
                              << terminal.CellBackgroundIndex(column, row);
            }
        }
    }
}

// The search goes on one byte after the last match, so overlapping matches count too: "aa" is in
// "aaa" twice. An empty part would give the text's length plus one.
std::size_t Count(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Each style gets a new output and a new emulator, so that no colours or cells carry over from the
// style before.
TEST(TerminalOutput, FirstRenderShowsEveryCellInEveryStyle) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        TerminalOutput output(c.style);
        VtermScreen terminal(80, 25);
        const ScreenImage screen = BusyScreen(1);
        terminal.Write(output.Render(screen, kHidden));
        ExpectShows(terminal, screen, c.style);
    }
}

TEST(TerminalOutput, RestOfALargerTerminalIsBlack) {
    // No terminal size is set, so the picture goes to the top-left corner and the margins are the
    // columns right of 80 and the rows below 25.
    TerminalOutput output({});
    VtermScreen terminal(100, 30);
    // The x lands in the far corner, 100,30, well inside the margin, so it must be wiped. The
    // other margin cells start in the theme's background, which is not black, so a margin left
    // unpainted fails too.
    terminal.Write("\x1b[41mleft over from before\x1b[0m\r\n\x1b[30;100Hx");
    terminal.Write(output.Render(BusyScreen(2), kHidden));
    const Rgb black{0, 0, 0};
    for (int row = 1; row <= 30; ++row) {
        for (int column = 1; column <= 100; ++column) {
            if (row <= kScreenRows && column <= kScreenColumns) continue;
            ASSERT_EQ(terminal.CellChar(column, row), U' ') << column << "," << row;
            ASSERT_EQ(terminal.CellBackground(column, row), black) << column << "," << row;
        }
    }
}

// A terminal without background colour erase (GNU screen) erases to its own background: the
// output must show the screen and the black margins without any erase, as a terminal whose
// erase did nothing at all over cells left red shows it. The change to a cleared screen too.
TEST(TerminalOutput, WithoutBackgroundEraseEveryCellIsWritten) {
    // Takes the four bytes of each whole-screen erase out of the output on its way to the
    // emulator. A cell that counted on the erase then keeps its red background and fails the
    // check.
    const auto without_erase = [](std::string bytes) {
        for (std::size_t at = bytes.find("\x1b[2J"); at != std::string::npos;
             at = bytes.find("\x1b[2J")) {
            bytes.erase(at, 4);
        }
        return bytes;
    };
    const Rgb black{0, 0, 0};
    // The first size has no margins, the second has 10 columns on either side and rows above and
    // below.
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{100, 30}}) {
        SCOPED_TRACE(columns);
        TerminalStyle style;
        style.background_erase = false;
        TerminalOutput output(style);
        output.SetTerminalSize(columns, rows);
        VtermScreen terminal(columns, rows);
        // This erase is not filtered: libvterm erases to the current background, so it turns the
        // whole terminal red.
        terminal.Write("\x1b[41m\x1b[2J");
        ScreenImage busy = BusyScreen(3);
        terminal.Write(without_erase(output.Render(busy, kHidden)));
        ScreenImage cleared = BlankScreen();
        // One letter on an otherwise blank screen is the kind of change that is normally done by
        // erasing, so here the blanks must be written out.
        Put(cleared, 40, 12, 'x', 7, 0);
        // The busy screen has been written already and is checked on the first pass; the second
        // pass writes the cleared one before checking it.
        for (const ScreenImage* screen : {&busy, &cleared}) {
            if (screen == &cleared) terminal.Write(without_erase(output.Render(cleared, kHidden)));
            // Integer division rounds down: 100x30 gives 10 and 2, 80x25 gives 0 and 0.
            const int left = (columns - kScreenColumns) / 2;
            const int top = (rows - kScreenRows) / 2;
            for (int row = 1; row <= rows; ++row) {
                for (int column = 1; column <= columns; ++column) {
                    // Back from terminal to screen coordinates: with a left margin of 10, terminal
                    // columns 11 to 90 become 1 to 80, and what falls outside is margin.
                    const int x = column - left;
                    const int y = row - top;
                    Rgb expected = black;
                    if (x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows) {
                        const std::uint8_t attribute = (*screen)[CellOffset(x, y) + 1];
                        // The background that shows can differ from the attribute's: a full block
                        // shows its foreground.
                        expected =
                            kVgaPalette[testing::LookOfCell((*screen)[CellOffset(x, y)], attribute)
                                            .background];
                    }
                    ASSERT_EQ(terminal.CellBackground(column, row), expected)
                        << column << "," << row;
                }
            }
        }
    }
    // The notice of a terminal too small is on black all over it too.
    TerminalStyle style;
    // The notice goes through RenderTooSmall and not Render, so it needs a check of its own that
    // it does without the erase.
    style.background_erase = false;
    TerminalOutput output(style);
    output.SetTerminalSize(60, 20);
    VtermScreen terminal(60, 20);
    terminal.Write("\x1b[41m\x1b[2J");
    terminal.Write(without_erase(output.RenderTooSmall(60, 20)));
    for (int row = 1; row <= 20; ++row) {
        for (int column = 1; column <= 60; ++column) {
            ASSERT_EQ(terminal.CellBackground(column, row), black) << column << "," << row;
        }
    }
}

TEST(TerminalOutput, UnchangedScreenWritesNothing) {
    TerminalOutput output({});
    const ScreenImage screen = BusyScreen(3);
    const CursorState cursor{10, 5, 11, 12};
    // The returned bytes are dropped, as only the remembered frame matters here. The cursor is
    // visible and unchanged, so it must cost nothing either.
    output.Render(screen, cursor);
    EXPECT_EQ(output.Render(screen, cursor), "");
}

TEST(TerminalOutput, OneChangedCellIsAShortWrite) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        TerminalOutput output(c.style);
        VtermScreen terminal(80, 25);
        ScreenImage screen = BusyScreen(4);
        terminal.Write(output.Render(screen, kHidden));
        // BusyScreen put code 919 % 256 = 151 in this cell, so 0xB1 is a change whatever colours
        // the seed gave.
        Put(screen, 40, 12, 0xB1, 14, 1);
        // The longest form is 24-bit colour in UTF-8: 8 bytes for the move to 12;40, 31 for an SGR
        // with 255;255;85 on 0;0;170, and 3 for the shade, 42 in all, just under the bound below.
        const std::string change = output.Render(screen, kHidden);
        // One absolute move, at most one SGR with both colours, the glyph.
        EXPECT_LE(change.size(), 45u) << change;
        // H ends an absolute move and m ends an SGR, so counting the letters counts the sequences.
        EXPECT_EQ(Count(change, "H"), 1u);
        EXPECT_LE(Count(change, "m"), 1u);
        terminal.Write(change);
        ExpectShows(terminal, screen, c.style);

        // The character alone changes: no colours at all.
        Put(screen, 40, 12, 0xB2, 14, 1);
        // The terminal still has 14 on 1 selected from the change before, so a move and the glyph
        // are enough.
        const std::string glyph_only = output.Render(screen, kHidden);
        EXPECT_EQ(Count(glyph_only, "m"), 0u) << glyph_only;
        terminal.Write(glyph_only);
        ExpectShows(terminal, screen, c.style);
    }
}

TEST(TerminalOutput, OnlyChangedColourFieldsAreSent) {
    TerminalOutput output({ColourMode::kAnsi16, true, false});
    ScreenImage screen = BlankScreen();
    // The background must be set to black before the erase, because the erase fills with the
    // current background. After it all cells are right, so none is written.
    EXPECT_EQ(output.Render(screen, kHidden), "\x1b[?25l\x1b[0m\x1b[40m\x1b[2J");
    Put(screen, 10, 5, 'A', 14, 1);
    Put(screen, 11, 5, 'B', 14, 2);
    Put(screen, 12, 5, 'C', 4, 2);
    // The three cells are neighbours, so one move serves them all. A needs both colours, 93 for PC
    // 14 and 44 for PC 1; B keeps the foreground and sends 42; C keeps the background and sends
    // 31, with 22 for normal intensity on the way from a bright to a dark colour.
    EXPECT_EQ(output.Render(screen, kHidden), "\x1b[5;10H\x1b[93;44mA\x1b[42mB\x1b[22;31mC");
}

TEST(TerminalOutput, BlankCellsIgnoreTheirForeground) {
    TerminalOutput output({ColourMode::kAnsi16, true, false});
    ScreenImage screen = BlankScreen();
    output.Render(screen, kHidden);
    Put(screen, 1, 1, ' ', 12, 0);
    // Code 0 has an empty glyph in code page 437, so it counts as a blank just as code 32 does.
    Put(screen, 2, 1, 0x00, 3, 0);
    EXPECT_EQ(output.Render(screen, kHidden), "") << "a blank looks the same in any foreground";
    // A new background does show on a blank. It is sent as 46 for PC 3, while the new foreground
    // 12 is left out.
    Put(screen, 5, 2, ' ', 12, 3);
    EXPECT_EQ(output.Render(screen, kHidden), "\x1b[2;5H\x1b[46m ");
}

// A cell of one solid colour is a blank in that colour, whatever the font draws for a full
// block and whatever contrast the terminal enforces for text in its background's colour.
TEST(TerminalOutput, SolidCellsAreBlanksInTheirColour) {
    // `shown` is the character in a UTF-8 style; the ASCII style swaps it for its substitute
    // unless it is a blank. `background` is the colour as seen, which for a full block is the
    // attribute's foreground.
    struct Case {
        const char* name;
        std::uint8_t character;
        std::uint8_t attribute;
        char32_t shown;
        Rgb background;
    };
    // A full block takes its foreground, even a bright one: 9 on 0 shows 55,55,FF. The blink bit
    // 0x80 does not alter that. Equal colours give a blank in that colour, but 12 on 4 is a bright
    // and a dark red, two colours, so the letter stays. The half block shows both its colours and
    // stays a glyph.
    const Case cases[] = {
        {"full block", 0xDB, Attribute(9, 0), U' ', {0x55, 0x55, 0xFF}},
        {"black full block on grey", 0xDB, Attribute(0, 7), U' ', {0x00, 0x00, 0x00}},
        {"blinking full block", 0xDB, 0x80 | Attribute(14, 1), U' ', {0xFF, 0xFF, 0x55}},
        {"letter in its background's colour", 'A', Attribute(4, 4), U' ', {0xAA, 0x00, 0x00}},
        {"black on black", 'Z', Attribute(0, 0), U' ', {0x00, 0x00, 0x00}},
        {"shade in its background's colour", 0xB1, Attribute(2, 2), U' ', {0x00, 0xAA, 0x00}},
        {"bright letter on the dark form", 'A', Attribute(12, 4), U'A', {0xAA, 0x00, 0x00}},
        {"half block", 0xDC, Attribute(9, 0), U'▄', {0x00, 0x00, 0x00}},
    };
    for (const StyleCase& style : kStyles) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(style.name) + ", " + c.name);
            TerminalOutput output(style.style);
            VtermScreen terminal(80, 25);
            ScreenImage screen = BlankScreen();
            terminal.Write(output.Render(screen, kHidden));
            // A changed neighbour just to the left leaves 15 on 1 selected, so that the cell under
            // test has to set its own background and cannot get it right by luck.
            Put(screen, 7, 3, 'x', 15, 1);
            // The bytes go in directly and not through Put, because one case sets bit 7 of the
            // attribute, which is no part of a colour number.
            screen[CellOffset(8, 3)] = c.character;
            screen[CellOffset(8, 3) + 1] = c.attribute;
            const std::string bytes = output.Render(screen, kHidden);
            EXPECT_EQ(bytes.find("\xE2\x96\x88"), std::string::npos) << "no full block glyph";
            terminal.Write(bytes);
            ExpectShows(terminal, screen, style.style);
            const char32_t shown = style.style.utf8 || c.shown == U' '
                                       ? c.shown
                                       : static_cast<char32_t>(Cp437Ascii(c.character));
            EXPECT_EQ(terminal.CellChar(8, 3), shown);
            // Exact RGB can be read back in 24-bit mode alone; for the other modes ExpectShows has
            // compared the palette indices.
            if (style.style.colour_mode == ColourMode::kTrueColour) {
                EXPECT_EQ(terminal.CellBackground(8, 3), c.background);
            }
        }
    }
}

TEST(TerminalOutput, TakesTheCheapestCursorMove) {
    // Two cells change, and `between` is the exact text expected from the end of the first glyph
    // to the start of the second.
    struct Move {
        const char* name;
        int first_column, first_row, second_column, second_row;
        const char* between;  // what comes between the two glyphs
    };
    // The shortest text wins. Three blanks take 3 bytes against 4 for ESC [5G, so they are
    // rewritten; four blanks tie with ESC [6G, and the move is chosen. Rewriting the z at 31,10
    // would need two colour changes, so the 3 bytes of ESC [C are cheaper. CR LF takes 2 bytes,
    // which makes it best for the start of the next row.
    const Move moves[] = {
        {"gap of one blank is rewritten", 1, 1, 3, 1, " "},
        {"gap of three blanks is rewritten", 1, 1, 5, 1, "   "},
        {"gap of four blanks is a move", 1, 1, 6, 1, "\x1b[6G"},
        {"gap of text in other colours is a move", 30, 10, 32, 10, "\x1b[C"},
        {"back on the same row", 50, 6, 10, 6, "\x1b[10G"},
        {"far on the same row", 10, 3, 70, 3, "\x1b[70G"},
        {"next row from the last column", 80, 1, 1, 2, "\r\n"},
        {"next row start", 5, 4, 1, 5, "\r\n"},
        {"same column one row down", 79, 7, 79, 8, "\x1b[8;79H"},
        {"anywhere else", 3, 3, 40, 20, "\x1b[20;40H"},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        TerminalOutput output({ColourMode::kAnsi16, true, false});
        ScreenImage screen = BlankScreen();
        Put(screen, 31, 10, 'z', 3, 5);  // already shown, in colours other than the change's
        VtermScreen terminal(80, 25);
        terminal.Write(output.Render(screen, kHidden));
        // The second cell is written first when it comes first on the screen.
        const bool backwards =
            move.second_row == move.first_row && move.second_column < move.first_column;
        // A frame is drawn from left to right, so a move backwards cannot happen between two cells
        // of one row. The right-hand cell is therefore shown in a frame of its own, and the next
        // frame starts with the cursor just after it.
        ScreenImage first_pass = screen;
        Put(first_pass, move.first_column, move.first_row, 'a', 8, 0);
        if (backwards) terminal.Write(output.Render(first_pass, kHidden));
        ScreenImage second_pass = backwards ? first_pass : screen;
        if (!backwards) Put(second_pass, move.first_column, move.first_row, 'a', 8, 0);
        // The same colours as the first glyph, so that no SGR gets in between and the text is
        // movement alone.
        Put(second_pass, move.second_column, move.second_row, 'b', 8, 0);
        const std::string bytes = output.Render(second_pass, kHidden);
        std::string between;
        if (backwards) {
            // The frame holds the move and the b, so all but the last byte is the move.
            between = bytes.substr(0, bytes.size() - 1);
        } else {
            const std::size_t first = bytes.find('a');
            ASSERT_NE(first, std::string::npos) << bytes;
            // Leaves out all up to the a and the closing b: in a frame ending in "a b", with the a
            // at index n - 3 of n bytes, this takes n - (n - 3) - 2 = 1 byte, the blank.
            between = bytes.substr(first + 1, bytes.size() - first - 2);
        }
        EXPECT_EQ(between, move.between) << testing::Escaped(bytes);
        EXPECT_EQ(bytes.back(), 'b');
        terminal.Write(bytes);
        ExpectShows(terminal, second_pass, {ColourMode::kAnsi16, true, false});
    }
}

TEST(TerminalOutput, RandomChangesAlwaysShowTheScreen) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each style, so that all styles go through the same frames.
        std::mt19937 random(7);
        TerminalOutput output(c.style);
        VtermScreen terminal(80, 25);
        ScreenImage screen = BusyScreen(5);
        for (int frame = 0; frame < 150; ++frame) {
            SCOPED_TRACE(frame);
            // From 0 to 59 changes; with 0 the frame may differ in its cursor alone. A cell may be
            // hit twice, and the last write counts.
            const int changes = static_cast<int>(random() % 60);
            for (int i = 0; i < changes; ++i) {
                const int column = 1 + static_cast<int>(random() % 80);
                const int row = 1 + static_cast<int>(random() % 25);
                // Blanks are what gap rewriting and the ignored foreground depend on, and random
                // codes alone would seldom give one, so about a third are forced.
                const bool blank = random() % 3 == 0;
                Put(screen, column, row, blank ? ' ' : static_cast<std::uint8_t>(random() % 256),
                    static_cast<int>(random() % 16), static_cast<int>(random() % 8));
            }
            if (frame % 10 == 0) {
                // A whole row in one colour, as a menu highlight draws it.
                const int row = 1 + static_cast<int>(random() % 25);
                for (int column = 1; column <= 80; ++column) Put(screen, column, row, 'x', 15, 1);
            }
            // Changing between shown and hidden at random makes the output bring the cursor back
            // after drawing has left it elsewhere.
            const bool visible = random() % 2 == 0;
            const CursorState cursor{1 + static_cast<int>(random() % 80),
                                     1 + static_cast<int>(random() % 25),
                                     static_cast<std::uint8_t>(visible ? 11 : 0x20),
                                     static_cast<std::uint8_t>(visible ? 12 : 0)};
            terminal.Write(output.Render(screen, cursor));
            ExpectShows(terminal, screen, c.style);
            ASSERT_EQ(terminal.CursorVisible(), visible);
            // The position of a hidden cursor is not checked, since nobody sees where drawing left
            // it.
            if (visible) {
                ASSERT_EQ(terminal.CursorColumn(), cursor.column);
                ASSERT_EQ(terminal.CursorRow(), cursor.row);
            }
            // ExpectShows does not end the test by itself. Later frames build on this one and
            // would report the same damage again.
            if (HasFailure()) return;
        }
    }
}

// A picture giving way to a black screen with a line of text, as the closing credits start:
// the terminal is erased and only the text is sent, in a larger terminal too. A change that
// leaves most of the picture is drawn as a change.
TEST(TerminalOutput, ScreenGivingWayToBlackIsDrawnOnAnErasedTerminal) {
    ScreenImage credits = BlankScreen();
    const std::string text = "coded by quomby";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The 15 characters take columns 33 to 47 of row 12.
        Put(credits, 33 + static_cast<int>(i), 12, static_cast<std::uint8_t>(text[i]), 15, 0);
    }
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        TerminalOutput output(c.style);
        VtermScreen terminal(80, 25);
        const ScreenImage picture = BusyScreen(6);
        terminal.Write(output.Render(picture, kHidden));
        // Nearly 2000 cells change at once. Writing the blanks one by one would take at least a
        // byte for each, far above the 100 allowed below.
        const std::string erase = output.Render(credits, kHidden);
        EXPECT_EQ(Count(erase, "\x1b[2J"), 1u);
        EXPECT_LT(erase.size(), 100u) << "the text alone after the erase";
        terminal.Write(erase);
        ExpectShows(terminal, credits, c.style);

        // The way back from text to picture is checked for its result alone, with no demand on
        // whether it erases.
        ScreenImage back = picture;
        terminal.Write(output.Render(back, kHidden));
        ExpectShows(terminal, back, c.style);
        // The image is nearly the same as the last, so an erase here would force the whole picture
        // to be sent again.
        Put(back, 40, 12, 'x', 14, 1);
        const std::string change = output.Render(back, kHidden);
        EXPECT_EQ(Count(change, "\x1b[2J"), 0u) << "one cell changed";
        terminal.Write(change);
        ExpectShows(terminal, back, c.style);
    }
    // Centred in 100x30: the margins stay black and the text lands in its place.
    TerminalOutput output({});
    output.SetTerminalSize(100, 30);
    VtermScreen terminal(100, 30);
    terminal.Write(output.Render(BusyScreen(6), kHidden));
    terminal.Write(output.Render(credits, kHidden));
    for (int row = 1; row <= 30; ++row) {
        for (int column = 1; column <= 100; ++column) {
            // The margins are (100 - 80) / 2 = 10 and (30 - 25) / 2 = 2, so the text is expected
            // in row 14, columns 43 to 57.
            const int inside_column = column - 10;
            const bool on_text = row == 2 + 12 && inside_column >= 33 &&
                                 inside_column < 33 + static_cast<int>(text.size());
            const char32_t expected =
                on_text ? static_cast<char32_t>(text[static_cast<std::size_t>(inside_column - 33)])
                        : U' ';
            ASSERT_EQ(terminal.CellChar(column, row), expected) << column << "," << row;
            ASSERT_EQ(terminal.CellBackground(column, row), kVgaPalette[0]) << column << "," << row;
        }
    }
}

TEST(TerminalOutput, CursorVisibilityAndShape) {
    TerminalOutput output({});
    VtermScreen terminal(80, 25);
    const ScreenImage screen = BlankScreen();
    // The first Render has to hide the cursor itself, because the terminal starts with it visible.
    const std::string hidden = output.Render(screen, kHidden);
    EXPECT_EQ(Count(hidden, "\x1b[?25l"), 1u);
    terminal.Write(hidden);
    EXPECT_FALSE(terminal.CursorVisible());

    // The PC's normal cursor, lines 11-12, is a blinking underline.
    const std::string normal = output.Render(screen, {41, 24, 11, 12});
    // The parameter 3 of this sequence (DECSCUSR) selects the blinking underline.
    EXPECT_NE(normal.find("\x1b[3 q"), std::string::npos);
    terminal.Write(normal);
    EXPECT_TRUE(terminal.CursorVisible());
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_TRUE(terminal.CursorBlink());
    EXPECT_EQ(terminal.CursorColumn(), 41);
    EXPECT_EQ(terminal.CursorRow(), 24);

    // A tall shape is a block.
    terminal.Write(output.Render(screen, {41, 24, 0, 13}));
    EXPECT_EQ(terminal.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);

    // Leaving asks for the terminal's own shape again.
    const std::string leave = output.LeaveSequence();
    // Parameter 0 is the terminal's default shape. It is due here because shapes were sent above.
    EXPECT_NE(leave.find("\x1b[0 q"), std::string::npos);

    // Without shapes, none is ever sent, and none is reset.
    TerminalOutput plain({ColourMode::kAnsi16, true, false});
    // Each shape sequence ends in a space and a q, and the blank screen has no such text, so
    // searching for the ending finds any of them.
    EXPECT_EQ(plain.Render(screen, {41, 24, 11, 12}).find(" q"), std::string::npos);
    EXPECT_EQ(plain.LeaveSequence().find(" q"), std::string::npos);
}

TEST(TerminalOutput, EnterAndLeaveSequences) {
    VtermScreen terminal(80, 25);
    // Written before the switch, so that it belongs to the main screen and can be looked for after
    // leaving.
    terminal.Write("main screen text");
    terminal.Write(TerminalOutput::EnterSequence());
    EXPECT_TRUE(terminal.AltScreen());
    TerminalOutput output({});
    terminal.Write(output.Render(BusyScreen(6), kHidden));
    EXPECT_FALSE(terminal.CursorVisible());
    terminal.Write(output.LeaveSequence());
    EXPECT_FALSE(terminal.AltScreen());
    EXPECT_TRUE(terminal.CursorVisible());
    // Mode 1049 keeps the main screen apart and brings it back on leaving; the text is 16
    // characters long.
    EXPECT_EQ(terminal.Row(1).substr(0, 16), "main screen text");
    // Mode 7 off stops automatic wrapping, so that a glyph in the last column of the last row does
    // not scroll the screen.
    EXPECT_EQ(TerminalOutput::EnterSequence(), "\x1b[?1049h\x1b[?7l");
    // Undoes what was set: colours, hidden cursor, wrapping, then the switch back to the main
    // screen. There is no shape reset, since this output drew with a hidden cursor and set no
    // shape. Asking a second time gives the same string.
    EXPECT_EQ(output.LeaveSequence(), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l");
}

// Centred, on black, in the PC's colours: the size, what to do, how to quit.
TEST(TerminalOutput, TooSmallNoticeIsCentredAndTheScreenComesBack) {
    TerminalOutput output({});
    // One row short of 25, the smallest shortage there is.
    VtermScreen terminal(80, 24);
    const ScreenImage screen = BusyScreen(8);
    terminal.Write(output.RenderTooSmall(80, 24));
    EXPECT_FALSE(terminal.CursorVisible());
    // An odd blank goes to the right: the 13 characters of the last line get 33 before and 34
    // after.
    const auto centred = [](std::string_view text) {
        const std::size_t left = (80 - text.size()) / 2;
        return std::string(left, ' ') + std::string(text) +
               std::string(80 - left - text.size(), ' ');
    };
    // Three lines in 24 rows leave (24 - 3) / 2 = 10 rows above, so the notice starts in row 11.
    EXPECT_EQ(terminal.Row(11), centred("Zarox '98 needs 80x25; this window is 80x24."));
    EXPECT_EQ(terminal.Row(12), centred("Make the window one row taller."));
    EXPECT_EQ(terminal.Row(13), centred("Ctrl-C quits."));
    EXPECT_EQ(terminal.CellForeground(40, 11), kVgaPalette[7]);
    // The line that says what to do stands out in bright cyan, the other two are grey.
    EXPECT_EQ(terminal.CellForeground(40, 12), kVgaPalette[11]);
    EXPECT_EQ(terminal.CellForeground(40, 13), kVgaPalette[7]);
    for (const auto& [column, row] : {std::pair{1, 1}, {40, 12}, {80, 24}}) {
        EXPECT_EQ(terminal.CellBackground(column, row), kVgaPalette[0]) << column << "," << row;
    }

    // Neither Invalidate nor SetTerminalSize is called: having drawn the notice must be enough for
    // Render to know that its old picture is gone.
    terminal.Resize(80, 25);
    const std::string repaint = output.Render(screen, kHidden);
    EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos) << "the whole screen is drawn again";
    terminal.Write(repaint);
    ExpectShows(terminal, screen, {});
}

// What to do is worded for each way of being too small; a small terminal gets it wrapped,
// and one too small for every line keeps what to do and how to quit.
TEST(TerminalOutput, TooSmallNoticeFitsEverySmallTerminal) {
    struct Case {
        int columns;
        int rows;
        std::vector<std::string> shown;  // the rows with text, trimmed
    };
    // One missing row or column is put in words, more in digits. At 40 columns the first line of
    // 44 characters wraps, giving five lines in all. Three rows cannot hold five, so the two about
    // the size go first. In 12x2 even "Ctrl-C quits." is one character too wide; it wraps and
    // fills both rows, so how to quit outlasts all else.
    const Case cases[] = {
        {80,
         23,
         {"Zarox '98 needs 80x25; this window is 80x23.", "Make the window 2 rows taller.",
          "Ctrl-C quits."}},
        {79,
         25,
         {"Zarox '98 needs 80x25; this window is 79x25.", "Make the window one column wider.",
          "Ctrl-C quits."}},
        {40,
         10,
         {"Zarox '98 needs 80x25; this window is", "40x10.",
          "Make the window 40 columns wider and 15", "rows taller.", "Ctrl-C quits."}},
        {40, 3, {"Make the window 40 columns wider and 22", "rows taller.", "Ctrl-C quits."}},
        {12, 2, {"Ctrl-C", "quits."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        TerminalOutput output({});
        VtermScreen terminal(c.columns, c.rows);
        terminal.Write(output.RenderTooSmall(c.columns, c.rows));
        std::vector<std::string> shown;
        for (int row = 1; row <= c.rows; ++row) {
            std::string text = terminal.Row(row);
            // On a row of blanks the search finds nothing and returns npos, so the whole text is
            // erased. The next line then gets npos + 1 = 0 and erases from the start of an empty
            // string, which is allowed.
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            // Rows without text are skipped, so the lines and their wrapping are checked here, not
            // their height on the screen.
            if (!text.empty()) shown.push_back(text);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// In a larger terminal the screen is centred and the margins are black; another size
// moves it.
TEST(TerminalOutput, CentredInALargerTerminal) {
    struct Case {
        int columns;
        int rows;
        int left;  // margin widths
        int top;
    };
    // 81x26 has one spare column and row, which halve to 0, so they end up right and below. 133x50
    // gives 53 / 2 = 26 and 25 / 2 = 12.
    for (const Case& c : {Case{100, 30, 10, 2}, Case{81, 26, 0, 0}, Case{133, 50, 26, 12}}) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        for (const StyleCase& style : kStyles) {
            SCOPED_TRACE(style.name);
            TerminalOutput output(style.style);
            VtermScreen terminal(c.columns, c.rows);
            terminal.Write("\x1b[41mleft over from before\x1b[0m");
            // Drawn at the top-left before it knew the size.
            terminal.Write(output.Render(BusyScreen(3), kHidden));
            // The new size moves the picture, so all of it must be drawn again, and the parts of
            // the old one that now lie in the margins must turn black.
            output.SetTerminalSize(c.columns, c.rows);
            ScreenImage screen = BusyScreen(10);
            terminal.Write(output.Render(screen, {5, 7, 11, 12}));
            for (int row = 1; row <= c.rows; ++row) {
                for (int column = 1; column <= c.columns; ++column) {
                    const bool inside = column > c.left && column <= c.left + kScreenColumns &&
                                        row > c.top && row <= c.top + kScreenRows;
                    if (inside) continue;
                    ASSERT_EQ(terminal.CellChar(column, row), U' ') << column << "," << row;
                    ASSERT_EQ(terminal.CellBackground(column, row), kVgaPalette[0])
                        << column << "," << row;
                }
            }
            // Changes land in their place too, the cursor with them.
            for (int i = 0; i < 200; ++i) {
                // The steps 37 and 11 share no factor with 80 and 25, so the pair repeats after
                // 400 steps and the 200 changes hit 200 different cells.
                const int column = 1 + (i * 37) % 80;
                const int row = 1 + (i * 11) % 25;
                // The first 128 changes go through all pairs of 16 foregrounds and 8 backgrounds,
                // equal ones included: i = 17 gives 1 on 1, which is drawn as a blank.
                Put(screen, column, row, static_cast<std::uint8_t>('a' + i % 26), i % 16,
                    (i / 16) % 8);
                // Draws after change 0 and then after each twenty more, so that a frame carries
                // several scattered changes.
                if (i % 20 == 0) terminal.Write(output.Render(screen, {5, 7, 11, 12}));
            }
            // Sends the last 19 changes, 181 to 199, which came after the last draw in the loop.
            terminal.Write(output.Render(screen, {5, 7, 11, 12}));
            for (int row = 1; row <= kScreenRows; ++row) {
                for (int column = 1; column <= kScreenColumns; ++column) {
                    // ExpectShows reads the top-left corner, so the comparison is made here with
                    // the margins added.
                    const testing::CellLook look = testing::LookOfCell(
                        screen[CellOffset(column, row)], screen[CellOffset(column, row) + 1]);
                    const char32_t glyph = style.style.utf8
                                               ? kCp437ToUnicode[look.glyph]
                                               : static_cast<char32_t>(Cp437Ascii(look.glyph));
                    ASSERT_EQ(terminal.CellChar(c.left + column, c.top + row), glyph)
                        << column << "," << row;
                    if (style.style.colour_mode == ColourMode::kTrueColour) {
                        ASSERT_EQ(terminal.CellBackground(c.left + column, c.top + row),
                                  kVgaPalette[look.background])
                            << column << "," << row;
                    }
                }
            }
            // The cursor was given as 5,7 on the PC's screen and must be moved by the same margins
            // as the cells.
            EXPECT_EQ(terminal.CursorColumn(), c.left + 5);
            EXPECT_EQ(terminal.CursorRow(), c.top + 7);
        }
    }
}

TEST(TerminalOutput, InvalidateDrawsEverythingAgain) {
    TerminalOutput output({});
    VtermScreen terminal(80, 25);
    const ScreenImage screen = BusyScreen(9);
    terminal.Write(output.Render(screen, kHidden));
    terminal.Write("\x1b[0m\x1b[2J");  // the terminal lost its content (a resize, a suspend)
    // Render compares with its remembered frame, not with the terminal. The image is unchanged, so
    // without this call it would return an empty string and leave the terminal blank.
    output.Invalidate();
    terminal.Write(output.Render(screen, kHidden));
    ExpectShows(terminal, screen, {});
}

}  // namespace
}  // namespace zarox
