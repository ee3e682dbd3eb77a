#pragma once

#include <string>
#include <string_view>

#include "console/vga_palette.h"

namespace zarox::vt {

// Every control sequence the terminal backend writes, in one place: the output layer
// (TerminalOutput) and the start-up probe compose their bytes from these, and nothing else in
// the backend spells a sequence out. They are the xterm/ECMA-48 forms that every VT-style
// terminal reads.

inline constexpr std::string_view kCsi = "\x1b[";

// DECSET/DECRST 1049: the alternate screen, with the main screen's cursor saved around it.
inline constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";
// DECAWM: with autowrap off, writing the last column never scrolls the terminal.
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// DECTCEM: the cursor hidden or shown.
inline constexpr std::string_view kCursorHidden = "\x1b[?25l";
inline constexpr std::string_view kCursorShown = "\x1b[?25h";
// SGR 0: the terminal's default colours.
inline constexpr std::string_view kResetColours = "\x1b[0m";
// ED 2: every cell erased in the current background colour.
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
// DECSCUSR 0: the cursor shape the user configured.
inline constexpr std::string_view kUsualCursorShape = "\x1b[0 q";
// The progressive keyboard enhancement protocol: the query of its flags (answered with
// CSI ? flags u only where the protocol is known), disambiguated keys pushed on the terminal's
// stack of flags and popped again, and the same flags set in place without a push.
inline constexpr std::string_view kKeyboardFlagsQuery = "\x1b[?u";
inline constexpr std::string_view kPushDisambiguatedKeys = "\x1b[>1u";
inline constexpr std::string_view kPopKeyboardFlags = "\x1b[<u";
inline constexpr std::string_view kSetDisambiguatedKeys = "\x1b[=1;1u";
// DA1: every VT-style terminal answers CSI ? ... c, after any query before it that it knows.
inline constexpr std::string_view kPrimaryDeviceAttributesQuery = "\x1b[c";
// DA2: answered with CSI > type ; version ; ... c (GNU screen's type is 83, 'S').
inline constexpr std::string_view kSecondaryDeviceAttributesQuery = "\x1b[>c";
// ISO 2022's UTF-8 character set chosen and the terminal's own given back (xterm switches
// between Latin-1 and UTF-8 so).
inline constexpr std::string_view kSelectUtf8 = "\x1b%G";
inline constexpr std::string_view kSelectDefaultCharset = "\x1b%@";
// XTVERSION: answered with DCS > | name(version) ST.
inline constexpr std::string_view kVersionQuery = "\x1b[>q";
// DECRQSS of SGR: the colours set now, answered with DCS 1 $ r <SGR> m ST (0 $ r: not known).
inline constexpr std::string_view kGraphicRenditionQuery = "\x1bP$qm\x1b\\";
// DSR 6: answered with the cursor position report CSI row ; column R.
inline constexpr std::string_view kCursorPositionQuery = "\x1b[6n";
// EL 2: the cursor's whole row erased.
inline constexpr std::string_view kEraseLine = "\x1b[2K";
// OSC 104 without entries: every palette entry the terminal's own again.
inline constexpr std::string_view kPaletteReset = "\x1b]104\x1b\\";
// The Linux console's palette reset. The console needs no terminator; the ST after it, which
// the console ignores, ends the string on a terminal that only calls itself "linux", which
// would otherwise read everything that follows as part of it.
inline constexpr std::string_view kLinuxPaletteReset = "\x1b]R\x1b\\";
// Cursor moves of one cell, and the control characters that move without a sequence.
inline constexpr std::string_view kCursorForwardOne = "\x1b[C";
inline constexpr std::string_view kBackspace = "\b";
inline constexpr std::string_view kCarriageReturn = "\r";
inline constexpr std::string_view kLineFeed = "\n";
inline constexpr std::string_view kNewLine = "\r\n";

// CUP: the cursor to 1-based `column`, `row`, leaving out the parameters that are 1.
std::string CursorPosition(int column, int row);
// CHA: the cursor to 1-based `column` of its row.
std::string CursorColumn(int column);
// CUF/CUB: the cursor `count` columns right or left.
std::string CursorForward(int count);
std::string CursorBack(int count);
// SGR with `params` (as "38;2;0;0;170"); empty params are not written at all.
std::string SelectGraphicRendition(std::string_view params);
// DECSCUSR `shape`: 1 blinking block, 3 blinking underline.
std::string CursorShape(int shape);
// XTWINOPS 8: asks the terminal to make its text area `rows` x `columns` (ignored where
// window operations are off).
std::string WindowSize(int columns, int rows);
// OSC 4 query of palette entry `index`, ended by BEL: rxvt-unicode answers a query ended by
// ST with a lone ESC.
std::string PaletteQuery(int index);
// OSC 4: palette entry `index` set to `colour`, as rgb:rr/gg/bb in lower-case hex.
std::string PaletteEntry(int index, Rgb colour);
// The Linux console's ESC ] P n rrggbb: entry `index` (0-15) set to `colour`, in upper-case hex.
std::string LinuxPaletteEntry(int index, Rgb colour);
// `sequence` passed through GNU screen to the terminal around it, in screen's DCS (ESC P ...
// ESC \\), which ends at the first ST: an OSC inside ends with BEL instead.
std::string ScreenPassthrough(std::string_view sequence);

}  // namespace zarox::vt
