#include "console/terminal_probe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "console/ecma48_reader.h"
#include "console/ignoring_case.h"
#include "console/terminal_sequences.h"
#include "console/terminal_tty.h"

namespace zarox {
namespace {

// The colour whose read-back tells whether direct colour is kept: unlikely to be in any
// palette, so a terminal that rounds it gives back something else.
constexpr Rgb kTestColour = {1, 2, 3};
// A two-byte UTF-8 character (e acute): one cell where UTF-8 is decoded, two where each byte
// is a character of its own.
constexpr std::string_view kUtf8TestCharacter = "\xC3\xA9";

// Terminals (by XTVERSION) that show 24-bit colour exactly. tmux is among them for another
// reason: it turns colours into what the terminal around it shows, and a colour it gets
// whole is the best start for that; its own palette is not the outer terminal's.
// Konsole answers OSC 4 queries but ignores the settings, and shows 24-bit colour exactly.
constexpr std::string_view kDirectColourVersions[] = {
    "kitty", "WezTerm", "foot", "contour", "ghostty", "tmux", "Konsole",
};
// The secondary device attributes' first parameters of GNU screen and of Konsole.
constexpr std::string_view kScreenAttributes = "83;";
constexpr std::string_view kKonsoleAttributes = "1;115;";

// A parameter of an answer: digits only (from_chars would take a minus sign too).
std::optional<int> ParseNumber(std::string_view text) {
    if (text.empty() || text.front() == '-') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find_first_of(separators);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// One colour channel of an X11 colour spec: 1 to 4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> ParseChannel(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    const unsigned maximum = (1u << (4 * digits.size())) - 1;
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

// "4;N;rgb:R/G/B" (the OSC 4 answer's body).
void ParsePaletteAnswer(std::string_view body, ProbeAnswers& answers) {
    const std::vector<std::string_view> fields = Split(body, ";");
    if (fields.size() != 3 || fields[0] != "4" || !fields[2].starts_with("rgb:")) return;
    const std::optional<int> index = ParseNumber(fields[1]);
    const std::vector<std::string_view> channels = Split(fields[2].substr(4), "/");
    if (!index || *index < 0 || *index >= 16 || channels.size() != 3) return;
    const auto red = ParseChannel(channels[0]);
    const auto green = ParseChannel(channels[1]);
    const auto blue = ParseChannel(channels[2]);
    if (red && green && blue)
        answers.palette[static_cast<std::size_t>(*index)] = Rgb{*red, *green, *blue};
}

bool KeepsTestColour(std::string_view body);

// "1$r<SGR>m": whether the SGR holds the test colour as a direct-colour foreground, in any of
// the forms terminals report (38;2;r;g;b, 38:2:r:g:b, 38:2::r:g:b with an empty colour space).
// "0$r" (not understood) and other strings say nothing.
ProbeAnswers::DirectColour ReadBackColour(std::string_view body) {
    using DirectColour = ProbeAnswers::DirectColour;
    if (!body.starts_with("1$r") || !body.ends_with("m")) return DirectColour::kUnknown;
    return KeepsTestColour(body) ? DirectColour::kKept : DirectColour::kRounded;
}

bool KeepsTestColour(std::string_view body) {
    const std::vector<std::string_view> tokens = Split(body.substr(3, body.size() - 4), ";:");
    for (std::size_t i = 0; i + 4 < tokens.size(); ++i) {
        if (tokens[i] != "38" || tokens[i + 1] != "2") continue;
        std::size_t first = i + 2;
        if (tokens[first].empty()) ++first;  // the colour space, which nobody fills in
        if (first + 2 >= tokens.size()) continue;
        if (ParseNumber(tokens[first]) == kTestColour.red &&
            ParseNumber(tokens[first + 1]) == kTestColour.green &&
            ParseNumber(tokens[first + 2]) == kTestColour.blue) {
            return true;
        }
    }
    return false;
}

// The palette entry that the sixteen-colour SGR shows for PC colour `colour`.
int AnsiIndex(int colour) {
    return kVgaToAnsi[static_cast<std::size_t>(colour)] + (colour >= 8 ? 8 : 0);
}

}  // namespace

bool ProbeAnswers::PaletteAnswered() const {
    return std::any_of(palette.begin(), palette.end(),
                       [](const auto& entry) { return entry.has_value(); });
}

bool ProbeAnswers::PaletteComplete() const {
    return std::all_of(palette.begin(), palette.end(),
                       [](const auto& entry) { return entry.has_value(); });
}

std::string ProbeQueries(const ProbeEnvironment& environment) {
    std::string queries;
    if (!environment.term.starts_with("linux")) {
        queries += vt::kVersionQuery;
        queries += vt::SelectGraphicRendition("38;2;" + std::to_string(kTestColour.red) + ";" +
                                              std::to_string(kTestColour.green) + ";" +
                                              std::to_string(kTestColour.blue));
        queries += vt::kGraphicRenditionQuery;
        queries += vt::kResetColours;
        for (int index = 0; index < 16; ++index) queries += vt::PaletteQuery(index);
    }
    if (WantsUtf8Test(environment)) {
        queries += vt::CursorPosition(kProbeColumn, kProbeRow);
        queries += kUtf8TestCharacter;
        queries += vt::kCursorPositionQuery;
        queries += vt::kEraseLine;  // the test character is gone before anything is drawn
    }
    queries += vt::kKeyboardFlagsQuery;
    if (!environment.term.starts_with("linux")) queries += vt::kSecondaryDeviceAttributesQuery;
    queries += vt::kPrimaryDeviceAttributesQuery;
    return queries;
}

namespace {

// A control string that answers a question, taken into `answers`: XTVERSION's and DECRQSS's
// DCS, OSC 4. Every DCS and OSC counts as an answer (the program asks nothing else of the
// kind, and the first version is the one asked for); APC, PM and SOS answer nothing.
bool TakeStringAnswer(std::uint8_t introducer, std::string_view body, ProbeAnswers& answers) {
    if (introducer == 'P' && body.starts_with(">|")) {
        // The first one is the answer: it was asked first and is asked once.
        if (answers.version.empty()) answers.version = std::string(body.substr(2));
    } else if (introducer == 'P') {
        const auto read_back = ReadBackColour(body);
        if (read_back != ProbeAnswers::DirectColour::kUnknown) answers.direct_colour = read_back;
    } else if (introducer == ']') {
        ParsePaletteAnswer(body, answers);
    } else {
        return false;
    }
    return true;
}

// A control sequence that answers a question, taken into `answers`: the device attributes,
// the keyboard protocol's flags, the first cursor report of the probe row. Any other (a key
// typed meanwhile, xterm's Shift-F3, which looks like a cursor report) answers nothing.
bool TakeSequenceAnswer(std::uint8_t final_byte, const Ecma48Reader& reader,
                        ProbeAnswers& answers) {
    const std::string_view params = reader.Params();
    if (final_byte == 'c' && params.starts_with('?')) {
        answers.device_attributes = true;
        return true;
    }
    if (final_byte == 'c' && params.starts_with('>')) {
        if (answers.secondary_attributes.empty()) {
            answers.secondary_attributes = std::string(params.substr(1));
        }
        return true;
    }
    if (final_byte == 'u' && params.starts_with('?')) {
        answers.keyboard_protocol = true;
        return true;
    }
    if (final_byte != 'R' || answers.cursor_column != 0 || reader.HasIntermediate() ||
        reader.ParamsTooLong()) {
        return false;
    }
    const std::vector<std::string_view> position = Split(params, ";");
    const auto row = position.size() == 2 ? ParseNumber(position[0]) : std::nullopt;
    const auto column = position.size() == 2 ? ParseNumber(position[1]) : std::nullopt;
    // Columns count from 1: a report of column 0 answers nothing (and leaves none taken).
    if (row != kProbeRow || !column || *column < 1) return false;
    answers.cursor_column = *column;
    return true;
}

bool TakeAnswer(const Ecma48Reader::Piece& piece, const Ecma48Reader& reader,
                ProbeAnswers& answers) {
    switch (piece.kind) {
        case Ecma48Reader::Kind::kString:
            return TakeStringAnswer(piece.byte, reader.Body(), answers);
        case Ecma48Reader::Kind::kCsi:
            return TakeSequenceAnswer(piece.byte, reader, answers);
        default:
            return false;
    }
}

}  // namespace

// Esc P and Esc X begin a DCS or SOS only when a parameter or intermediate byte follows at
// once, as the key decoder reads them; else they are Alt-P and Alt-X typed meanwhile.
bool StringGoesOn(std::uint8_t byte) {
    return Ecma48Reader::IsParameterByte(byte) || Ecma48Reader::IsIntermediateByte(byte);
}

ProbeAnswers ParseProbeAnswers(std::string_view bytes) {
    using Piece = Ecma48Reader::Piece;
    ProbeAnswers answers;
    Ecma48Reader reader;
    // The piece passed on last was settled by the byte after it (a lone Esc, a broken
    // sequence, a string ended by a lone Esc, Alt-P), which the key decoder must see to settle
    // it alike: an answer that begins with that byte is passed on too, and the key decoder
    // swallows it as it does every late answer. Only a sequence answer after a lone Esc is
    // taken out: to the key decoder the Esc before a sequence is no key either way.
    std::optional<Ecma48Reader::Kind> settled_by_next;
    // The bytes of every piece that answers nothing go to the key decoder as they came.
    const auto take = [&](const Piece& piece, std::size_t end) {
        if (piece.size == 0) return;
        const bool pass_answer =
            settled_by_next && !(*settled_by_next == Ecma48Reader::Kind::kLoneEscape &&
                                 piece.kind == Ecma48Reader::Kind::kCsi);
        if (TakeAnswer(piece, reader, answers) && !pass_answer) return;
        const std::size_t last = end - reader.PendingSize();
        answers.other += bytes.substr(last - piece.size, piece.size);
        settled_by_next = piece.again ? std::optional(piece.kind) : std::nullopt;
    };
    // Esc P and Esc X followed by anything else are Alt-P and Alt-X, as the key decoder has it.
    const auto settle = [&](const Piece& piece, std::size_t at) {
        const bool alt = piece.kind == Ecma48Reader::Kind::kStringStart &&
                         (piece.byte == 'P' || piece.byte == 'X') && at + 1 < bytes.size() &&
                         !StringGoesOn(static_cast<std::uint8_t>(bytes[at + 1]));
        if (!alt) return take(piece, at + 1);
        const std::size_t size = reader.PendingSize();
        reader.Reset();
        take({Ecma48Reader::Kind::kEscape, piece.byte, size, false}, at + 1);
        settled_by_next = Ecma48Reader::Kind::kEscape;
    };
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        const Piece piece = reader.Feed(byte);
        if (piece.again) {
            take(piece, at);
            settle(reader.Feed(byte), at);
        } else {
            settle(piece, at);
        }
    }
    // A piece cut short goes to the key decoder too, which waits for the rest of it.
    answers.other += bytes.substr(bytes.size() - reader.PendingSize());
    return answers;
}

namespace {

// The colours that the answers settle: true when they do.
bool DecideColoursFromAnswers(const ProbeAnswers& answers, ProbeDecision& decision) {
    for (std::string_view known : kDirectColourVersions) {
        if (StartsWithIgnoringCase(answers.version, known)) {
            decision.colour_mode = ColourMode::kTrueColour;
            return true;
        }
    }
    // Konsole before it answered XTVERSION, by its device attributes.
    if (answers.version.empty() && answers.secondary_attributes.starts_with(kKonsoleAttributes)) {
        decision.colour_mode = ColourMode::kTrueColour;
        return true;
    }
    // GNU screen answers for itself, passes palette settings on to the terminal around it,
    // and shows at most 256 colours, where the palette cannot be loaded.
    if (answers.version.empty() && answers.secondary_attributes.starts_with(kScreenAttributes)) {
        decision.colour_mode = ColourMode::kAnsi16;
        decision.palette = PaletteLoad::kScreenPassthrough;
        decision.background_erase = false;
        return true;
    }
    if (answers.PaletteAnswered()) {
        decision.colour_mode = ColourMode::kAnsi16;
        decision.palette = PaletteLoad::kOsc4;
        return true;
    }
    return false;
}

}  // namespace

ProbeDecision DecideTerminalStyle(const ProbeAnswers* answers,
                                  const ProbeEnvironment& environment) {
    ProbeDecision decision;
    const bool answered = answers != nullptr && answers->device_attributes;

    decision.utf8 = environment.locale_utf8;
    if (environment.locale_neutral && answered && answers->cursor_column > 0) {
        decision.utf8 = answers->cursor_column == kProbeColumn + 1;
        decision.try_utf8_switch = answers->cursor_column == kProbeColumn + 2;
    }

    if (environment.term.starts_with("linux")) {
        decision.colour_mode = ColourMode::kAnsi16;
        decision.palette = PaletteLoad::kLinuxConsole;
        return decision;
    }
    if (answered && DecideColoursFromAnswers(*answers, decision)) return decision;
    // No answer that settles it: what the environment says. Konsole takes 24-bit colours;
    // xterm and rxvt-unicode both load a palette, which is exact in every build of them;
    // 24-bit colours are not in all.
    if (!environment.konsole_version.empty()) {
        decision.colour_mode = ColourMode::kTrueColour;
        return decision;
    }
    if (!environment.xterm_version.empty() || environment.term.starts_with("rxvt")) {
        decision.colour_mode = ColourMode::kAnsi16;
        decision.palette = PaletteLoad::kOsc4;
        return decision;
    }
    decision.colour_mode = ChooseColourMode(environment.colorterm, environment.term);
    if (decision.colour_mode == ColourMode::kTrueColour && answered &&
        answers->direct_colour == ProbeAnswers::DirectColour::kRounded) {
        decision.colour_mode = ColourMode::kXterm256;
    }
    return decision;
}

ProbeAnswers AskTerminal(int input_fd, int output_fd, std::string_view queries,
                         std::int64_t timeout_us) {
    const std::int64_t deadline = MonotonicUs() + timeout_us;
    // A terminal that takes no bytes answers nothing either.
    if (!WriteAll(output_fd, queries)) return {};
    std::string bytes;
    ProbeAnswers answers;
    for (std::int64_t left = timeout_us; left > 0; left = deadline - MonotonicUs()) {
        pollfd readable{input_fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (readable.revents & POLLIN) == 0) break;
        char buffer[1024];
        const ssize_t count = read(input_fd, buffer, sizeof(buffer));
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        answers = ParseProbeAnswers(bytes);
        if (answers.device_attributes) return answers;
    }
    return ParseProbeAnswers(bytes);
}

std::string PaletteLoadSequence(PaletteLoad palette) {
    std::string out;
    for (int colour = 0; colour < 16; ++colour) {
        const Rgb rgb = kVgaPalette[static_cast<std::size_t>(colour)];
        const int index = AnsiIndex(colour);
        switch (palette) {
            case PaletteLoad::kNone:
                return out;
            case PaletteLoad::kOsc4:
                out += vt::PaletteEntry(index, rgb);
                break;
            case PaletteLoad::kScreenPassthrough:
                out += vt::ScreenPassthrough(vt::PaletteEntry(index, rgb));
                break;
            case PaletteLoad::kLinuxConsole:
                out += vt::LinuxPaletteEntry(index, rgb);
                break;
        }
    }
    return out;
}

std::string PaletteRestoreSequence(PaletteLoad palette, const ProbeAnswers* answers) {
    switch (palette) {
        case PaletteLoad::kNone:
            return "";
        case PaletteLoad::kLinuxConsole:
            return std::string(vt::kLinuxPaletteReset);
        case PaletteLoad::kOsc4:
        case PaletteLoad::kScreenPassthrough:
            break;
    }
    const auto pass = [palette](std::string_view sequence) {
        return palette == PaletteLoad::kScreenPassthrough ? vt::ScreenPassthrough(sequence)
                                                          : std::string(sequence);
    };
    if (answers == nullptr || !answers->PaletteComplete()) return pass(vt::kPaletteReset);
    std::string out;
    for (int index = 0; index < 16; ++index) {
        if (const auto& colour = answers->palette[static_cast<std::size_t>(index)]) {
            out += pass(vt::PaletteEntry(index, *colour));
        }
    }
    return out;
}

std::string PaletteQueries(PaletteLoad palette) {
    const bool through_screen = palette == PaletteLoad::kScreenPassthrough;
    std::string out;
    for (int index = 0; index < 16; ++index) {
        const std::string query = vt::PaletteQuery(index);
        out += through_screen ? vt::ScreenPassthrough(query) : query;
    }
    // Through screen, its own answer to the device attributes would come before the outer
    // terminal's palette: only the outer terminal is asked.
    out += through_screen ? vt::ScreenPassthrough(vt::kPrimaryDeviceAttributesQuery)
                          : std::string(vt::kPrimaryDeviceAttributesQuery);
    return out;
}

bool PaletteShowsVga(const ProbeAnswers& answers) {
    for (int colour = 0; colour < 16; ++colour) {
        const auto& shown = answers.palette[static_cast<std::size_t>(AnsiIndex(colour))];
        if (shown != kVgaPalette[static_cast<std::size_t>(colour)]) return false;
    }
    return true;
}

std::string Utf8SwitchQueries() {
    std::string queries(vt::kSelectUtf8);
    queries += vt::CursorPosition(kProbeColumn, kProbeRow);
    queries += kUtf8TestCharacter;
    queries += vt::kCursorPositionQuery;
    queries += vt::kEraseLine;
    queries += vt::kPrimaryDeviceAttributesQuery;
    return queries;
}

}  // namespace zarox
