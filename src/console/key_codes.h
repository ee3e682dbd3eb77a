#pragma once

#include <cstdint>

namespace zarox {

// The character codes that the console, the key decoder and the art converter act on, as the
// PC keyboard and DOS name them.
namespace key {
inline constexpr std::uint8_t kCtrlA = 0x01;
inline constexpr std::uint8_t kCtrlC = 0x03;
inline constexpr std::uint8_t kCtrlD = 0x04;
inline constexpr std::uint8_t kCtrlF = 0x06;
inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kEnter = 0x0D;  // carriage return
inline constexpr std::uint8_t kCtrlS = 0x13;
inline constexpr std::uint8_t kCancel = 0x18;
inline constexpr std::uint8_t kSubstitute = 0x1A;  // Ctrl-Z, DOS's end of file
inline constexpr std::uint8_t kEscape = 0x1B;
inline constexpr std::uint8_t kDelete = 0x7F;
}  // namespace key

// PC scan codes of the extended keys the decoder knows. Alt with a letter is the letter's
// key position: the three letter rows run from Alt-Q, Alt-A and Alt-Z with the scan codes of
// the keys between them (brackets, Enter, semicolon...) in their places.
enum class ScanCode : std::uint8_t {
    kAltBackspace = 14,
    kShiftTab = 15,
    kAltQ = 16,  // the first of the letter rows
    kAltEnter = 28,
    kF1 = 59,
    kF2 = 60,
    kF3 = 61,
    kF4 = 62,
    kF5 = 63,
    kF6 = 64,
    kF7 = 65,
    kF8 = 66,
    kF9 = 67,
    kF10 = 68,
    kHome = 71,
    kUp = 72,
    kPageUp = 73,
    kLeft = 75,
    kRight = 77,
    kEnd = 79,
    kDown = 80,
    kPageDown = 81,
    kInsert = 82,
    kDelete = 83,
    kAlt1 = 120,  // Alt-1 to Alt-9 follow in order
    kAlt0 = 129,
    kAltMinus = 130,
    kAltEquals = 131,
    kF11 = 133,
    kF12 = 134,
    kAltTab = 165,
};

}  // namespace zarox
