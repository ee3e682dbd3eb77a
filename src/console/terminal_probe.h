#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/vga_palette.h"

namespace zarox {

// What a terminal said about itself in answer to ProbeQueries(), read from the bytes it sent.
struct ProbeAnswers {
    // The primary device attributes arrived. They are asked last and every VT-style terminal
    // answers them, so once they are here every other answer that will come has come.
    bool device_attributes = false;
    // The XTVERSION text ("XTerm(379)", "kitty(0.26.5)", "tmux 3.3a"); empty when none came.
    std::string version;
    // The secondary device attributes' parameters after the '>' ("83;40900;0" from GNU
    // screen, "1;115;0" from Konsole); empty when none came.
    std::string secondary_attributes;
    // What DECRQSS read back of the direct-colour foreground that was set: kept whole (the
    // terminal stores 24-bit colours; whether it shows them exactly is another matter: an
    // xterm built or set without direct colour shows the nearest of its 256), rounded to
    // something else, or no answer.
    enum class DirectColour : std::uint8_t { kUnknown, kKept, kRounded };
    DirectColour direct_colour = DirectColour::kUnknown;
    // The sixteen palette entries as the terminal reported them (OSC 4), where it did.
    std::array<std::optional<Rgb>, 16> palette{};
    // The progressive keyboard protocol's flags were reported (CSI ? flags u): the terminal
    // has the protocol.
    bool keyboard_protocol = false;
    // The column of the cursor report that follows the UTF-8 test character; 0 when none came.
    int cursor_column = 0;
    // Bytes that answered nothing: keys typed meanwhile, for the key decoder.
    std::string other;

    bool PaletteAnswered() const;
    bool PaletteComplete() const;
};

// How the terminal's palette is loaded with the PC's colours for the sixteen-colour path.
enum class PaletteLoad : std::uint8_t {
    kNone,          // the terminal shows the colours as they are sent
    kOsc4,          // OSC 4 sets, OSC 104 (or the entries found) gives back
    kLinuxConsole,  // ESC ] P sets, ESC ] R gives back
    // GNU screen: the same OSC 4 passed through to the terminal around it, whose palette is
    // the one that shows (screen keeps none of its own).
    kScreenPassthrough,
};

// Where the UTF-8 test character is written and the cursor read back: the first cell, which
// the first frame clears.
inline constexpr int kProbeColumn = 1;
inline constexpr int kProbeRow = 1;

// What start-up knows besides the answers.
struct ProbeEnvironment {
    std::string_view colorterm;
    std::string_view term;
    std::string_view xterm_version;
    // KONSOLE_VERSION: Konsole's, which ignores palette settings.
    std::string_view konsole_version;
    // The locale (LC_ALL, LC_CTYPE, LANG) names UTF-8.
    bool locale_utf8 = false;
    // The locale is unset, C or POSIX: its charset says nothing about the terminal.
    bool locale_neutral = false;
};

// Whether start-up asks the UTF-8 question at all: only where the locale is neutral.
inline bool WantsUtf8Test(const ProbeEnvironment& environment) {
    return environment.locale_neutral;
}

// The start-up queries, in the order they are sent: XTVERSION, a direct-colour SGR read back
// by DECRQSS (the colours are reset after it), OSC 4 queries of the sixteen palette entries,
// where WantsUtf8Test a two-byte UTF-8 character at the probe cell followed by a cursor
// position report, the keyboard protocol's flags, the secondary and last the primary device
// attributes. The Linux console, which would print the first three's bytes and beep at their
// BELs, is asked only the UTF-8 test, the flags and the primary attributes.
std::string ProbeQueries(const ProbeEnvironment& environment);

// Parses what the terminal sent back so far; anything that is no answer lands in `other`.
// Terminators: ST, BEL, and the lone ESC that rxvt-unicode ends its OSC answers with.
ProbeAnswers ParseProbeAnswers(std::string_view bytes);

// The drawing style decided at start-up.
struct ProbeDecision {
    ColourMode colour_mode = ColourMode::kAnsi16;
    PaletteLoad palette = PaletteLoad::kNone;
    bool utf8 = false;
    // The terminal does not erase in the current background colour (GNU screen): blanks are
    // written in their colour instead. Only ever cleared here; the terminfo decides the rest.
    bool background_erase = true;
    // The UTF-8 test showed two cells where UTF-8 is not decoded: whether the terminal can be
    // switched to UTF-8 for the run (ESC % G) is worth asking.
    bool try_utf8_switch = false;
};

// Decides colours and glyphs from the answers (`answers` is null when the terminal was not
// asked, e.g. output is no terminal) and the environment. Colours: the path that shows the
// PC's colours exactly on that terminal. The Linux console gets ESC ] P; kitty-like terminals
// named by XTVERSION take direct colour, and so does tmux, which converts colours for the
// terminal around it, and Konsole (by XTVERSION, its device attributes or KONSOLE_VERSION),
// which answers OSC 4 but ignores its settings; GNU screen (its device attributes) passes
// the palette on to the terminal around it, and writes blanks for erased cells; a terminal
// that answers OSC 4 gets its palette loaded and the
// sixteen-colour SGR, exact whatever the terminal does with 24-bit colours (xterm shows them
// exactly or as the nearest of its 256, by how it was built and set up); else
// XTERM_VERSION or an rxvt TERM load the palette too, and COLORTERM and TERM decide the rest,
// with 256 colours instead of 24-bit ones where the read-back showed them rounded. Glyphs:
// UTF-8 when the locale says so, or when it is neutral and the test character moved the
// cursor by one cell; a locale naming another charset keeps the ASCII stand-ins.
ProbeDecision DecideTerminalStyle(const ProbeAnswers* answers, const ProbeEnvironment& environment);

// Writes `queries` (from ProbeQueries) to `output_fd` and reads the answers from `input_fd`
// (a terminal in raw mode) until the device attributes arrive or `timeout_us` has passed.
ProbeAnswers AskTerminal(int input_fd, int output_fd, std::string_view queries,
                         std::int64_t timeout_us);

// The bytes that load the PC's sixteen colours into the entries the sixteen-colour SGR uses
// (empty for kNone).
std::string PaletteLoadSequence(PaletteLoad palette);

// The OSC 4 queries of the sixteen entries and the primary device attributes, as `palette`
// reaches the terminal that shows the colours (through GNU screen for kScreenPassthrough):
// asked before loading, for what to give back, and after, to see that the load took effect.
std::string PaletteQueries(PaletteLoad palette);

// Whether the terminal reported every entry the sixteen-colour SGR uses as the PC's colour.
bool PaletteShowsVga(const ProbeAnswers& answers);

// The bytes that ask whether the terminal decodes UTF-8 once switched to it (ESC % G, then
// the UTF-8 test and the primary device attributes).
std::string Utf8SwitchQueries();

// The bytes that give the terminal its palette back: the entries as the terminal reported
// them where it reported all sixteen, else the terminal's reset (OSC 104, ESC ] R).
std::string PaletteRestoreSequence(PaletteLoad palette, const ProbeAnswers* answers);

}  // namespace zarox
