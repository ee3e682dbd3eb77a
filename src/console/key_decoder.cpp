#include "console/key_decoder.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "console/cp437.h"

namespace zarox {
namespace {

// Esc [ <number> ~ (VT220, xterm, Linux console), and rxvt's ^ $ @ finals for the same
// numbers with Ctrl, Shift and both.
struct NumberedKey {
    int number;
    ScanCode scan;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, ScanCode::kHome},   {2, ScanCode::kInsert},   {3, ScanCode::kDelete}, {4, ScanCode::kEnd},
    {5, ScanCode::kPageUp}, {6, ScanCode::kPageDown}, {7, ScanCode::kHome},   {8, ScanCode::kEnd},
    {11, ScanCode::kF1},    {12, ScanCode::kF2},      {13, ScanCode::kF3},    {14, ScanCode::kF4},
    {15, ScanCode::kF5},    {17, ScanCode::kF6},      {18, ScanCode::kF7},    {19, ScanCode::kF8},
    {20, ScanCode::kF9},    {21, ScanCode::kF10},     {23, ScanCode::kF11},   {24, ScanCode::kF12},
};
constexpr std::string_view kNumberedFinals = "~^$@";

// Esc [ <modifiers> <letter>: xterm's cursor and F1-F4 keys; rxvt's Shift-arrows in lower case.
struct LetterKey {
    char final_byte;
    ScanCode scan;
};
constexpr LetterKey kCsiLetterKeys[] = {
    {'A', ScanCode::kUp},   {'B', ScanCode::kDown},     {'C', ScanCode::kRight},
    {'D', ScanCode::kLeft}, {'H', ScanCode::kHome},     {'F', ScanCode::kEnd},
    {'P', ScanCode::kF1},   {'Q', ScanCode::kF2},       {'R', ScanCode::kF3},
    {'S', ScanCode::kF4},   {'Z', ScanCode::kShiftTab}, {'a', ScanCode::kUp},
    {'b', ScanCode::kDown}, {'c', ScanCode::kRight},    {'d', ScanCode::kLeft},
};

// Esc O <letter>: cursor keys in application mode, VT100 F1-F4, rxvt's Ctrl-arrows.
constexpr LetterKey kSs3LetterKeys[] = {
    {'A', ScanCode::kUp},    {'B', ScanCode::kDown}, {'C', ScanCode::kRight},
    {'D', ScanCode::kLeft},  {'H', ScanCode::kHome}, {'F', ScanCode::kEnd},
    {'P', ScanCode::kF1},    {'Q', ScanCode::kF2},   {'R', ScanCode::kF3},
    {'S', ScanCode::kF4},    {'a', ScanCode::kUp},   {'b', ScanCode::kDown},
    {'c', ScanCode::kRight}, {'d', ScanCode::kLeft},
};

// Esc [ [ <letter>: the Linux console's F1-F5.
constexpr LetterKey kLinuxFKeys[] = {
    {'A', ScanCode::kF1}, {'B', ScanCode::kF2}, {'C', ScanCode::kF3},
    {'D', ScanCode::kF4}, {'E', ScanCode::kF5},
};

// The protocol's codes for the keypad (in Unicode's private use area), as the keys they are
// when Num Lock does not change them.
struct ProtocolKey {
    int code;
    std::uint8_t character;
    std::optional<ScanCode> scan;
};
constexpr ProtocolKey kProtocolKeys[] = {
    {57399, '0', {}},
    {57400, '1', {}},
    {57401, '2', {}},
    {57402, '3', {}},
    {57403, '4', {}},
    {57404, '5', {}},
    {57405, '6', {}},
    {57406, '7', {}},
    {57407, '8', {}},
    {57408, '9', {}},
    {57409, '.', {}},
    {57410, '/', {}},
    {57411, '*', {}},
    {57412, '-', {}},
    {57413, '+', {}},
    {57414, key::kEnter, {}},
    {57415, '=', {}},
    {57417, 0, ScanCode::kLeft},
    {57418, 0, ScanCode::kRight},
    {57419, 0, ScanCode::kUp},
    {57420, 0, ScanCode::kDown},
    {57421, 0, ScanCode::kPageUp},
    {57422, 0, ScanCode::kPageDown},
    {57423, 0, ScanCode::kHome},
    {57424, 0, ScanCode::kEnd},
    {57425, 0, ScanCode::kInsert},
    {57426, 0, ScanCode::kDelete},
};

template <std::size_t N>
std::optional<ScanCode> FindLetter(const LetterKey (&table)[N], std::uint8_t final_byte) {
    for (const LetterKey& key : table) {
        if (static_cast<std::uint8_t>(key.final_byte) == final_byte) return key.scan;
    }
    return std::nullopt;
}

void PushChar(std::deque<KeyEvent>& keys, std::uint8_t code) {
    keys.push_back({code, 0});
}

void PushExtended(std::deque<KeyEvent>& keys, ScanCode scan) {
    keys.push_back({0, static_cast<std::uint8_t>(scan)});
}

// Alt with `byte` read from Esc and the byte together: it may as well be Esc typed just
// before the key, and carries that key's code for a reader that takes it so.
void PushEscapeAlt(std::deque<KeyEvent>& keys, ScanCode scan, std::uint8_t byte) {
    const bool backspace = byte == key::kDelete || byte == key::kBackspace;
    keys.push_back({0, static_cast<std::uint8_t>(scan), backspace ? key::kBackspace : byte});
}

// The first parameter of a sequence: absent (nullopt with `valid` true), a number, or not
// valid at all (a private marker such as '?' or '<', or a stray byte).
struct FirstParameter {
    bool valid = true;
    std::optional<int> number;
};

FirstParameter ParseFirstParameter(std::string_view params) {
    FirstParameter result;
    if (params.empty()) return result;
    if (!std::all_of(params.begin(), params.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; })) {
        result.valid = false;
        return result;
    }
    const std::string_view first = params.substr(0, params.find_first_of(";:"));
    if (first.empty()) return result;
    if (first.size() > 7) {  // no key's code has more digits than U+10FFFF
        result.valid = false;
        return result;
    }
    int number = 0;
    for (char digit : first) number = number * 10 + (digit - '0');
    result.number = number;
    return result;
}

// The PC scan codes of Alt with a key: letters by their place on the keyboard, the digit row,
// and the few others the BIOS reports. Empty: Alt makes no key of its own with that one.
std::optional<ScanCode> AltScanCode(std::uint8_t byte) {
    // From Alt-Q: the three letter rows, with the scan codes between them skipped.
    static constexpr std::string_view kLetterRows = "qwertyuiop....asdfghjkl.....zxcvbnm";
    const auto from = [](ScanCode first, std::size_t offset) {
        return static_cast<ScanCode>(static_cast<std::size_t>(first) + offset);
    };
    const auto lower = static_cast<char>(std::tolower(byte));
    if (lower >= 'a' && lower <= 'z') return from(ScanCode::kAltQ, kLetterRows.find(lower));
    if (byte >= '1' && byte <= '9') return from(ScanCode::kAlt1, byte - '1');
    switch (byte) {
        case '0':
            return ScanCode::kAlt0;
        case '-':
            return ScanCode::kAltMinus;
        case '=':
            return ScanCode::kAltEquals;
        case key::kEnter:
            return ScanCode::kAltEnter;
        case key::kDelete:
        case key::kBackspace:
            return ScanCode::kAltBackspace;
        case key::kTab:
            return ScanCode::kAltTab;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::deque<KeyEvent>& keys,
                      bool continues) {
    bool break_seen = false;
    in_burst_ = continues;
    for (std::uint8_t byte : bytes) {
        if (byte == key::kCtrlC) {
            // Ctrl-Break must work wherever the user is, even inside a half-typed character.
            break_seen = true;
            if (state_ == State::kUtf8) state_ = State::kGround;
            after_cr_ = false;
            in_burst_ = true;
            continue;
        }
        switch (state_) {
            case State::kGround:
                Read(byte, keys);
                break;
            case State::kUtf8:
                Utf8(byte, keys);
                break;
            case State::kAltOrString:
                AltOrString(byte, keys);
                break;
            case State::kLinuxFKey:
                LinuxFKey(byte, keys);
                break;
            case State::kMouse:
                if (--mouse_bytes_left_ == 0) state_ = State::kGround;
                break;
        }
        in_burst_ = true;
    }
    break_seen = break_seen || break_in_sequence_;
    break_in_sequence_ = false;
    return break_seen;
}

void KeyDecoder::Expire(std::deque<KeyEvent>& keys) {
    if (state_ == State::kAltOrString) {
        if (const auto scan = AltScanCode(introducer_)) PushEscapeAlt(keys, *scan, introducer_);
    } else if (state_ == State::kGround && reader_.EscapePending()) {
        PushChar(keys, key::kEscape);
        if (doubled_escape_) PushChar(keys, key::kEscape);
    }
    state_ = State::kGround;
    reader_.Reset();
    doubled_escape_ = false;
}

void KeyDecoder::Read(std::uint8_t byte, std::deque<KeyEvent>& keys) {
    const auto feed = [&](bool after_string) {
        // An Esc is input too: a line feed after it is no line end of a CR LF.
        if (byte == key::kEscape && reader_.Idle()) after_cr_ = false;
        const Piece piece = reader_.Feed(byte);
        Take(piece, after_string, keys);
        return piece;
    };
    const Piece piece = feed(false);
    if (piece.again) feed(piece.kind == Ecma48Reader::Kind::kString);
}

void KeyDecoder::Take(const Piece& piece, bool after_string, std::deque<KeyEvent>& keys) {
    using Kind = Ecma48Reader::Kind;
    if (piece.kind == Kind::kNone) return;
    if (piece.kind == Kind::kLoneEscape) {
        // Esc Esc [ A is Alt-Up in rxvt; a third Esc means the first was a key of its own.
        if (doubled_escape_) PushChar(keys, key::kEscape);
        doubled_escape_ = true;
        return;
    }
    // Before anything but a sequence, the first of two Escs was a key.
    const bool doubled = doubled_escape_;
    doubled_escape_ = false;
    if (doubled && (piece.kind == Kind::kEscape || piece.kind == Kind::kStringStart)) {
        PushChar(keys, key::kEscape);
    }
    switch (piece.kind) {
        case Kind::kByte:
            Ground(piece.byte, keys);
            break;
        case Kind::kEscape:
            EscapeAnd(piece.byte, keys);
            break;
        case Kind::kStringStart:
            StringStart(piece.byte, after_string, keys);
            break;
        case Kind::kCsi:
            FinishCsi(piece.byte, keys);
            break;
        case Kind::kSs3:
            FinishSs3(piece.byte, keys);
            break;
        default:  // a control string or a broken sequence: swallowed whole
            break;
    }
}

void KeyDecoder::Ground(std::uint8_t byte, std::deque<KeyEvent>& keys) {
    // A line feed right after other input is a line end of pasted text: Enter, and one Enter
    // with the carriage return before it. Typed on its own it is Ctrl-J.
    const bool line_feed_after_cr = byte == key::kLineFeed && after_cr_ && in_burst_;
    after_cr_ = byte == key::kEnter;
    if (line_feed_after_cr) return;

    if (byte == key::kEnter || (byte == key::kLineFeed && in_burst_)) {
        PushChar(keys, key::kEnter);
    } else if (byte == key::kDelete || byte == key::kBackspace) {
        PushChar(keys, key::kBackspace);
    } else if (byte == 0x00) {
        // Ctrl-Space: no PC character code.
    } else if (byte < 0x80) {
        PushChar(keys, byte);
    } else {
        StartUtf8(byte);
    }
}

void KeyDecoder::StartUtf8(std::uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_needed_ = 1;
        utf8_value_ = byte & 0x1F;
        utf8_minimum_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_needed_ = 2;
        utf8_value_ = byte & 0x0F;
        utf8_minimum_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_needed_ = 3;
        utf8_value_ = byte & 0x07;
        utf8_minimum_ = 0x10000;
    } else {
        state_ = State::kGround;  // not a lead byte: dropped
        return;
    }
    state_ = State::kUtf8;
}

void KeyDecoder::Utf8(std::uint8_t byte, std::deque<KeyEvent>& keys) {
    if ((byte & 0xC0) != 0x80) {
        // The broken character is dropped; the byte that broke it is input of its own.
        state_ = State::kGround;
        Read(byte, keys);
        return;
    }
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
    if (--utf8_needed_ > 0) return;
    state_ = State::kGround;
    const bool well_formed = utf8_value_ >= utf8_minimum_ && utf8_value_ <= 0x10FFFF &&
                             (utf8_value_ < 0xD800 || utf8_value_ > 0xDFFF);
    if (!well_formed) return;
    // A typed character gives its CP437 codes in order: several for a transliterated one (€
    // gives "EUR"), none for a PC glyph of a control code or a character with no CP437 text.
    for (const char code : TypedCp437(utf8_value_)) PushChar(keys, static_cast<std::uint8_t>(code));
}

void KeyDecoder::EscapeAnd(std::uint8_t byte, std::deque<KeyEvent>& keys) {
    // Esc before another key, in the same burst, is Alt with that key: the PC gives Alt with a
    // letter, a digit and a few others as an extended key of its own; with any other key it is
    // that key alone. A terminal sends Alt with a key in one write; a key that comes in a read
    // of its own after a lone Esc was typed after it, and both are keys. Esc and a key bunched
    // into one read look the same as Alt, so the Alt key carries the key's own code as well.
    if (const auto scan = AltScanCode(byte); scan && in_burst_) {
        PushEscapeAlt(keys, *scan, byte);
    } else {
        PushChar(keys, key::kEscape);
        Ground(byte, keys);
    }
}

void KeyDecoder::StringStart(std::uint8_t introducer, bool after_string,
                             std::deque<KeyEvent>& keys) {
    // Control strings (OSC, APC, PM) are swallowed whole. DCS and SOS begin as Alt-P and
    // Alt-X do; what comes next settles which it is.
    if (introducer != 'P' && introducer != 'X') return;
    if (in_burst_) {
        state_ = State::kAltOrString;
        introducer_ = introducer;
        return;
    }
    // Typed after the Esc, in a read of its own: Esc and the letter (after the Esc that ended
    // a string, the letter alone).
    reader_.Reset();
    if (!after_string) PushChar(keys, key::kEscape);
    Ground(introducer, keys);
}

void KeyDecoder::AltOrString(std::uint8_t byte, std::deque<KeyEvent>& keys) {
    // A terminal's DCS answer (XTVERSION's Esc P > |, DECRQSS's Esc P 1 $ r) goes on at once
    // with a parameter or intermediate byte. Alt-P is the two bytes alone: the burst ends
    // after them, or another key follows (a letter, Esc, a control code, UTF-8).
    state_ = State::kGround;
    if (!(in_burst_ && byte >= 0x20 && byte <= 0x3F)) {
        reader_.Reset();
        if (const auto scan = AltScanCode(introducer_)) PushEscapeAlt(keys, *scan, introducer_);
    }
    Read(byte, keys);
}

void KeyDecoder::FinishCsi(std::uint8_t final_byte, std::deque<KeyEvent>& keys) {
    const std::string_view params = reader_.Params();
    if (params.empty() && !reader_.HasIntermediate()) {
        if (final_byte == '[') {
            state_ = State::kLinuxFKey;
            return;
        }
        if (final_byte == 'M') {
            // X10 mouse report: three raw bytes follow.
            state_ = State::kMouse;
            mouse_bytes_left_ = 3;
            return;
        }
    }
    // Longer parameter strings belong to no key; the sequence is still swallowed.
    if (reader_.HasIntermediate() || reader_.ParamsTooLong()) return;
    const FirstParameter first = ParseFirstParameter(params);
    if (!first.valid) return;
    if (final_byte == 'u') {
        if (first.number) FinishProtocolKey(*first.number, keys);
        return;
    }
    if (kNumberedFinals.find(static_cast<char>(final_byte)) != std::string_view::npos) {
        if (!first.number) return;
        for (const NumberedKey& key : kNumberedKeys) {
            if (key.number == *first.number) {
                PushExtended(keys, key.scan);
                return;
            }
        }
        return;
    }
    // A cursor position report (Esc [ row ; column R) of a row below the first is no key;
    // one of row 1 is also xterm's F3 with modifiers (Esc [ 1 ; 2 R), and stays that key.
    if (final_byte == 'R' && first.number && *first.number != 1) return;
    if (const auto scan = FindLetter(kCsiLetterKeys, final_byte)) PushExtended(keys, *scan);
}

void KeyDecoder::FinishProtocolKey(int code, std::deque<KeyEvent>& keys) {
    // CSI code ; modifiers u, the progressive keyboard protocol's form (disambiguated keys
    // only: the code is the key's unshifted character, the modifiers 1 + a bit field).
    int modifiers = 0;
    const std::string_view params = reader_.Params();
    if (const std::size_t semicolon = params.find(';'); semicolon != std::string_view::npos) {
        for (std::size_t i = semicolon + 1;
             i < params.size() && std::isdigit(static_cast<unsigned char>(params[i])); ++i) {
            modifiers = std::min(modifiers * 10 + (params[i] - '0'), 1000);
        }
    }
    const int bits = std::max(modifiers - 1, 0);
    const bool shift = (bits & 1) != 0;
    const bool alt = (bits & 2) != 0;
    const bool ctrl = (bits & 4) != 0;
    for (const ProtocolKey& key : kProtocolKeys) {
        if (key.code == code) {
            if (key.scan) {
                PushExtended(keys, *key.scan);
            } else {
                PushChar(keys, key.character);
            }
            return;
        }
    }
    switch (code) {
        case key::kEscape:
            PushChar(keys, key::kEscape);
            return;
        case key::kEnter:
        case key::kTab:
        case key::kDelete:
        case key::kBackspace:
            if (const auto scan =
                    alt ? AltScanCode(static_cast<std::uint8_t>(code)) : std::nullopt) {
                PushExtended(keys, *scan);
            } else if (code == key::kTab && shift) {
                PushExtended(keys, ScanCode::kShiftTab);
            } else {
                PushChar(keys,
                         code == key::kDelete ? key::kBackspace : static_cast<std::uint8_t>(code));
            }
            return;
        default:
            PushProtocolCharacter(code, shift, alt, ctrl, keys);
            return;
    }
}

// A character key of the protocol's form, with its modifiers.
void KeyDecoder::PushProtocolCharacter(int code, bool shift, bool alt, bool ctrl,
                                       std::deque<KeyEvent>& keys) {
    if (code < 0x20 || code > 0x10FFFF) return;
    if (code < 0x80) {
        const auto byte = static_cast<std::uint8_t>(code);
        if (alt) {
            if (const auto scan = AltScanCode(byte)) PushExtended(keys, *scan);
            return;
        }
        if (ctrl) {
            // Ctrl with a letter or one of [ \ ] ^ _ is its control code, as the legacy
            // forms send it; Ctrl-C is the break.
            const auto upper = static_cast<std::uint8_t>(std::toupper(byte));
            if (upper < 0x40 || upper > 0x5F || upper == 0x40) return;
            const auto control = static_cast<std::uint8_t>(upper & 0x1F);
            if (control == key::kCtrlC) {
                break_in_sequence_ = true;
            } else {
                PushChar(keys, control);
            }
            return;
        }
        PushChar(keys, shift ? static_cast<std::uint8_t>(std::toupper(byte)) : byte);
        return;
    }
    if (alt || ctrl) return;
    if (const auto character = UnicodeToCp437(static_cast<char32_t>(code));
        character && *character >= 32) {
        PushChar(keys, *character);
    }
}

void KeyDecoder::FinishSs3(std::uint8_t final_byte, std::deque<KeyEvent>& keys) {
    if (reader_.HasIntermediate() || reader_.ParamsTooLong()) return;
    if (!ParseFirstParameter(reader_.Params()).valid) return;
    if (final_byte == 'M') {
        PushChar(keys, key::kEnter);  // keypad Enter in application mode
        return;
    }
    if (const auto scan = FindLetter(kSs3LetterKeys, final_byte)) PushExtended(keys, *scan);
}

void KeyDecoder::LinuxFKey(std::uint8_t byte, std::deque<KeyEvent>& keys) {
    state_ = State::kGround;
    if (Ecma48Reader::IsFinalByte(byte)) {
        if (const auto scan = FindLetter(kLinuxFKeys, byte)) PushExtended(keys, *scan);
        return;
    }
    // The broken sequence is dropped; the byte that broke it is input of its own, except CAN
    // and SUB, whose only meaning inside a sequence is to cancel it.
    if (byte == key::kCancel || byte == key::kSubstitute) return;
    Read(byte, keys);
}

}  // namespace zarox
