#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console/screen_image.h"

namespace zarox {

// The screens are drawn as ANSI art files, the way the art scene's editors (PabloDraw,
// Moebius) save them: code page 437 bytes with ANSI.SYS escape sequences, 80 columns by 25
// rows, optionally closed by SUB (1Ah) and a SAUCE record. The build turns every file into
// the ScreenImage it shows on the PC's colour text screen.
//
// The interpreter accepts only what such a file needs, so that a mistake is found when the
// art is built rather than when it is shown:
// - Printable bytes 20h-FFh except 7Fh, each drawn at the cursor in the current colours.
//   Cells never drawn stay blanks in light grey on black (attribute 07h).
// - CR LF ends a row. A CR without LF, an LF without CR, and every other control byte
//   (TAB, BS, BEL, ...) are refused: DOS and the viewers disagree on what they do.
// - ESC [ params final, with the finals
//     m      SGR: 0 reset to light grey on black, 1 bright foreground, 30-37 foreground,
//            40-47 background (empty parameter = 0). 5 (blink) is refused because it
//            sets bit 7, which no screen image may; every other parameter is refused.
//     A B C D  cursor up, down, right, left by n (missing or 0 = 1), stopping at the edges
//            of the screen as ANSI.SYS does.
//     H f    cursor to row;column (missing or 0 = 1); a place off the 80x25 screen is
//            refused.
//     s u    save and restore the cursor position.
//   Any other sequence (ESC[2J, ESC[K, ESC[?7h, ESC[?33h, 24-bit colours ...) is refused.
// - The column-80 wrap, as ANSI.SYS does it and as PabloDraw, Moebius and ansilove read
//   it: drawing a character in column 80 moves the cursor at once to column 1 of the next
//   row. The editors therefore write no CR LF after a row that fills all 80 columns, and a
//   CR LF written right after such a row starts yet another row: in every viewer it leaves
//   one blank row. This interpreter reads such a file exactly as the viewers show it, so the
//   build never disagrees with the artist's editor. A hand-made file that ends full rows
//   with CR LF pushes its later rows down; it then runs past row 25, and that error names
//   the CR LF that caused it.
// - Drawing below row 25 is refused; moving the cursor there (the wrap after a full last
//   row, a CR LF) is not, since nothing shows.
// - SUB ends the picture. Nothing may follow it but an optional SAUCE record (128 bytes
//   "SAUCE00..." at the very end, with its optional COMNT block before it); a SAUCE record
//   must describe an 80x25 ANSi file with iCE colours off. A file may also just end.
//
// Every refusal names the line of the file (counted from 1, by LF) where it happens.
struct AnsiConversion {
    bool ok = false;
    ScreenImage image{};  // the picture, when ok
    int error_line = 0;   // when not ok: the file line of the problem
    std::string error;    // when not ok: what is wrong, in a few words
};

// Interprets one ANSI art file (its whole bytes) under the rules above.
AnsiConversion ConvertAnsiArt(std::span<const std::uint8_t> file);

}  // namespace zarox
