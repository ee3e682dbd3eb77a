/*
 * Builds terminal control sequences as strings and sends nothing itself, so callers decide when
 * the bytes go out. Cursor, colour and window sequences go through Csi, while the palette ones
 * spell out their own introducers and share the hex helpers. No state is kept between calls.
 */
#include "console/terminal_sequences.h"

#include <cctype>

namespace zarox::vt {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Masks to the low four bits, so AppendHexByte can pass the whole byte for its second digit: 0x5A
// gives 5, then A.
void AppendHex(std::string& out, unsigned value, bool lower_case) {
    const char digit = kHexDigits[value & 0x0F];
    out += lower_case ? static_cast<char>(std::tolower(static_cast<unsigned char>(digit))) : digit;
}

void AppendHexByte(std::string& out, std::uint8_t value, bool lower_case) {
    AppendHex(out, value >> 4, lower_case);
    AppendHex(out, value, lower_case);
}

std::string Csi(std::string_view params, std::string_view final_bytes) {
    std::string sequence(kCsi);
    sequence += params;
    sequence += final_bytes;
    return sequence;
}

}  // namespace

std::string CursorPosition(int column, int row) {
    std::string params;
    // The row is written even when it is 1 if a column follows: column 5, row 1 gives "1;5", and
    // the home cell gives no parameters.
    if (row != 1 || column != 1) params += std::to_string(row);
    if (column != 1) {
        params += ';';
        params += std::to_string(column);
    }
    return Csi(params, "H");
}

std::string CursorColumn(int column) {
    return Csi(std::to_string(column), "G");
}

std::string CursorForward(int count) {
    return Csi(std::to_string(count), "C");
}

std::string CursorBack(int count) {
    return Csi(std::to_string(count), "D");
}

std::string SelectGraphicRendition(std::string_view params) {
    // A bare CSI m would mean SGR 0 and reset the colours.
    if (params.empty()) return "";
    return Csi(params, "m");
}

std::string CursorShape(int shape) {
    return Csi(std::to_string(shape), " q");
}

std::string WindowSize(int columns, int rows) {
    return Csi("8;" + std::to_string(rows) + ";" + std::to_string(columns), "t");
}

std::string PaletteQuery(int index) {
    return "\x1b]4;" + std::to_string(index) + ";?\x07";
}

std::string PaletteEntry(int index, Rgb colour) {
    std::string entry = "\x1b]4;" + std::to_string(index) + ";rgb:";
    for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
        AppendHexByte(entry, channel, true);
        entry += '/';
    }
    // The loop leaves a trailing slash; ESC overwrites it and the backslash completes ST.
    entry.back() = '\x1b';
    entry += '\\';
    return entry;
}

std::string LinuxPaletteEntry(int index, Rgb colour) {
    std::string entry = "\x1b]P";
    AppendHex(entry, static_cast<unsigned>(index), false);
    for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
        AppendHexByte(entry, channel, false);
    }
    return entry;
}

std::string ScreenPassthrough(std::string_view sequence) {
    std::string inner(sequence);
    // Only an ST at the very end is replaced, so pass one OSC per call.
    if (inner.ends_with("\x1b\\")) {
        inner.resize(inner.size() - 2);
        inner += '\x07';
    }
    return "\x1bP" + inner + "\x1b\\";
}

}  // namespace zarox::vt
