#include "console/terminal_probe.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

#include "console/terminal_sequences.h"

namespace zarox {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// The colour whose read-back tells whether direct colour is kept: unlikely to be in any
// palette, so a terminal that rounds it gives back something else.
constexpr Rgb kTestColour = {1, 2, 3};
// A two-byte UTF-8 character (e acute): one cell where UTF-8 is decoded, two where each byte
// is a character of its own.
constexpr std::string_view kUtf8TestCharacter = "\xC3\xA9";

// Terminals (by XTVERSION) that show 24-bit colour exactly. tmux is among them for another
// reason: it turns colours into what the terminal around it shows, and a colour it gets
// whole is the best start for that; its own palette is not the outer terminal's.
constexpr std::string_view kDirectColourVersions[] = {
    "kitty", "WezTerm", "foot", "contour", "ghostty", "tmux",
};

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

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

void AppendOsc4(std::string& out, int index, Rgb colour) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\x1b]4;";
    out += std::to_string(index);
    out += ";rgb:";
    for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
        out += kHex[channel >> 4];
        out += kHex[channel & 0x0F];
        out += '/';
    }
    out.back() = '\x1b';
    out += '\\';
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
        queries += "\x1b[>q";
        queries += "\x1b[38;2;" + std::to_string(kTestColour.red) + ";" +
                   std::to_string(kTestColour.green) + ";" + std::to_string(kTestColour.blue) +
                   "m\x1bP$qm\x1b\\\x1b[0m";
        // BEL ends the queries: rxvt-unicode answers an ST-ended query with a lone ESC.
        for (int index = 0; index < 16; ++index) {
            queries += "\x1b]4;" + std::to_string(index) + ";?\x07";
        }
    }
    if (WantsUtf8Test(environment)) {
        queries += "\x1b[" + std::to_string(kProbeRow) + ";" + std::to_string(kProbeColumn) + "H";
        queries += kUtf8TestCharacter;
        queries += "\x1b[6n";
        queries += "\x1b[2K";  // the test character is gone before anything is drawn
    }
    queries += vt::kKeyboardFlagsQuery;
    queries += vt::kPrimaryDeviceAttributesQuery;
    return queries;
}

namespace {

// The control string (DCS or OSC) that starts at `at`, up to ST, BEL (OSC only) or an ESC that
// starts no ST, taken into `answers`. Returns where the next answer starts, or npos when the
// string is not all here yet.
std::size_t ReadControlString(std::string_view bytes, std::size_t at, ProbeAnswers& answers) {
    const char kind = bytes[at + 1];
    std::size_t end = at + 2;
    std::size_t next = std::string_view::npos;
    for (; end < bytes.size(); ++end) {
        if (bytes[end] == kBel && kind == ']') {
            next = end + 1;
            break;
        }
        if (bytes[end] == kEsc) {
            next = (end + 1 < bytes.size() && bytes[end + 1] == '\\') ? end + 2 : end + 1;
            break;
        }
    }
    if (next == std::string_view::npos) return next;
    const std::string_view body = bytes.substr(at + 2, end - at - 2);
    if (kind == 'P' && body.starts_with(">|")) {
        // The first one is the answer: it was asked first and is asked once.
        if (answers.version.empty()) answers.version = std::string(body.substr(2));
    } else if (kind == 'P') {
        const auto read_back = ReadBackColour(body);
        if (read_back != ProbeAnswers::DirectColour::kUnknown) answers.direct_colour = read_back;
    } else {
        ParsePaletteAnswer(body, answers);
    }
    return next;
}

// The control sequence (CSI) that starts at `at`, taken into `answers`; one that answers no
// question is kept for the key decoder. Returns where the next answer starts, or npos when the
// sequence is cut short (it is kept whole, so that the decoder waits for the rest).
std::size_t ReadControlSequence(std::string_view bytes, std::size_t at, ProbeAnswers& answers) {
    std::size_t end = at + 2;
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) < 0x40 ||
                                  static_cast<unsigned char>(bytes[end]) > 0x7E)) {
        ++end;
    }
    if (end >= bytes.size()) {
        answers.other += bytes.substr(at);
        return std::string_view::npos;
    }
    const std::string_view params = bytes.substr(at + 2, end - at - 2);
    const char final_byte = bytes[end];
    if (final_byte == 'c' && params.starts_with('?')) {
        answers.device_attributes = true;
    } else if (final_byte == 'u' && params.starts_with('?')) {
        answers.keyboard_protocol = true;
    } else if (final_byte == 'R' && answers.cursor_column == 0) {
        const std::vector<std::string_view> position = Split(params, ";");
        const auto row = position.size() == 2 ? ParseNumber(position[0]) : std::nullopt;
        const auto column = position.size() == 2 ? ParseNumber(position[1]) : std::nullopt;
        if (row == kProbeRow && column) {
            answers.cursor_column = *column;
        } else {
            answers.other += bytes.substr(at, end + 1 - at);
        }
    } else {
        answers.other += bytes.substr(at, end + 1 - at);
    }
    return end + 1;
}

}  // namespace

ProbeAnswers ParseProbeAnswers(std::string_view bytes) {
    ProbeAnswers answers;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] != kEsc || at + 1 >= bytes.size()) {
            answers.other += bytes[at++];
            continue;
        }
        const char kind = bytes[at + 1];
        if (kind == 'P' || kind == ']' || kind == '[') {
            at = kind == '[' ? ReadControlSequence(bytes, at, answers)
                             : ReadControlString(bytes, at, answers);
            if (at == std::string_view::npos) break;
            continue;
        }
        answers.other += bytes[at++];
    }
    return answers;
}

ProbeDecision DecideTerminalStyle(const ProbeAnswers* answers,
                                  const ProbeEnvironment& environment) {
    ProbeDecision decision;
    const bool answered = answers != nullptr && answers->device_attributes;

    decision.utf8 = environment.locale_utf8;
    if (environment.locale_neutral && answered && answers->cursor_column > 0) {
        decision.utf8 = answers->cursor_column == kProbeColumn + 1;
    }

    if (environment.term.starts_with("linux")) {
        decision.colour_mode = ColourMode::kAnsi16;
        decision.palette = PaletteLoad::kLinuxConsole;
        return decision;
    }
    if (answered) {
        for (std::string_view known : kDirectColourVersions) {
            if (StartsWithIgnoringCase(answers->version, known)) {
                decision.colour_mode = ColourMode::kTrueColour;
                return decision;
            }
        }
        if (answers->PaletteAnswered()) {
            decision.colour_mode = ColourMode::kAnsi16;
            decision.palette = PaletteLoad::kOsc4;
            return decision;
        }
    }
    // No answer that settles it: what the environment says. xterm and rxvt-unicode both load
    // a palette, which is exact in every build of them; 24-bit colours are not in all.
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
    const auto now_us = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
    };
    const std::int64_t deadline = now_us() + timeout_us;
    std::string_view unwritten = queries;
    while (!unwritten.empty()) {
        const ssize_t written = write(output_fd, unwritten.data(), unwritten.size());
        if (written > 0) {
            unwritten.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return {};  // a terminal that takes no bytes answers nothing either
        }
    }
    std::string bytes;
    ProbeAnswers answers;
    for (std::int64_t left = timeout_us; left > 0; left = deadline - now_us()) {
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
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int colour = 0; colour < 16; ++colour) {
        const Rgb rgb = kVgaPalette[static_cast<std::size_t>(colour)];
        const int index = AnsiIndex(colour);
        switch (palette) {
            case PaletteLoad::kNone:
                return out;
            case PaletteLoad::kOsc4:
                AppendOsc4(out, index, rgb);
                break;
            case PaletteLoad::kLinuxConsole:
                out += "\x1b]P";
                out += kHex[index];
                for (const std::uint8_t channel : {rgb.red, rgb.green, rgb.blue}) {
                    out += kHex[channel >> 4];
                    out += kHex[channel & 0x0F];
                }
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
            return "\x1b]R";
        case PaletteLoad::kOsc4:
            break;
    }
    if (answers == nullptr || !answers->PaletteComplete()) return "\x1b]104\x1b\\";
    std::string out;
    for (int index = 0; index < 16; ++index) {
        if (const auto& colour = answers->palette[static_cast<std::size_t>(index)]) {
            AppendOsc4(out, index, *colour);
        }
    }
    return out;
}

}  // namespace zarox
