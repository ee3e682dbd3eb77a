#include "console/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace zarox {
namespace {

using DirectColour = ProbeAnswers::DirectColour;

// What terminals sent back to ProbeQueries() in a neutral locale. xterm 379, rxvt-unicode 9.31,
// kitty 0.26.5, tmux 3.3a (inside xterm), VTE 0.70 (in lxterminal) and libvterm 0.3 were
// recorded on Debian 12, the keyboard flags query aside (only the entries 3 and 12 of the
// sixteen OSC 4 answers are kept here); the Linux console as its source answers.
struct RealAnswer {
    const char* terminal;
    std::string bytes;
    std::string version;
    DirectColour direct_colour;
    bool palette;
    int cursor_column;
};

const RealAnswer kRealAnswers[] = {
    {"xterm, UTF-8",
     "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\"
     "\x1b]4;12;rgb:5c5c/5c5c/ffff\x07\x1b[1;2R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
     "XTerm(379)", DirectColour::kKept, true, 2},
    {"xterm, Latin-1",
     "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]4;3;rgb:cdcd/cdcd/0000\x07"
     "\x1b[1;3R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
     "XTerm(379)", DirectColour::kKept, true, 3},
    // rxvt-unicode ends an OSC answer to an ST-ended query with a lone ESC.
    {"rxvt-unicode",
     "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\x1b]4;12;rgb:0000/0000/ffff\x07\x1b[1;2R\x1b[?1;2c", "",
     DirectColour::kUnknown, true, 2},
    {"kitty",
     "\x1bP>|kitty(0.26.5)\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1b]4;3;rgb:cece/cbcb/0000\x1b\\"
     "\x1b[1;2R\x1b[?62;c",
     "kitty(0.26.5)", DirectColour::kKept, true, 2},
    {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[1;2R\x1b[?1;2c", "tmux 3.3a", DirectColour::kUnknown,
     false, 2},
    {"libvterm", "\x1bP1$r38:2:1:2:3m\x1b\\\x1b[1;2R\x1b[?1;2c", "", DirectColour::kKept, false, 2},
    // VTE does not understand the read-back (0$r).
    {"VTE",
     "\x1bP0$r\x1b\\\x1b]4;3;rgb:aaaa/5555/0000\x07\x1b]4;12;rgb:5555/5555/ffff\x07\x1b[1;2R"
     "\x1b[?65;1;9c",
     "", DirectColour::kUnknown, true, 2},
    {"Linux console", "\x1b[1;2R\x1b[?6c", "", DirectColour::kUnknown, false, 2},
    // Konsole 22.12 reports its palette and keeps it whatever is set.
    {"Konsole",
     "\x1bP>|Konsole 22.12.3\x1b\\\x1b]4;3;rgb:f6f6/7474/0000\x07\x1b[1;2R\x1b[>1;115;0c"
     "\x1b[?62;1;4c",
     "Konsole 22.12.3", DirectColour::kUnknown, true, 2},
    // GNU screen 4.9 answers for itself: no version, no read-back, no palette.
    {"GNU screen", "\x1b[1;2R\x1b[>83;40900;0c\x1b[?1;2c", "", DirectColour::kUnknown, false, 2},
    // Konsole's answers without the version, as a Konsole older than XTVERSION gives them.
    {"Konsole, no version", "\x1b]4;3;rgb:f6f6/7474/0000\x07\x1b[1;2R\x1b[>1;115;0c\x1b[?62;1;4c",
     "", DirectColour::kUnknown, true, 2},
};

TEST(TerminalProbe, ParsesWhatRealTerminalsAnswer) {
    for (const RealAnswer& real : kRealAnswers) {
        SCOPED_TRACE(real.terminal);
        const ProbeAnswers answers = ParseProbeAnswers(real.bytes);
        EXPECT_TRUE(answers.device_attributes);
        EXPECT_EQ(answers.version, real.version);
        EXPECT_EQ(answers.direct_colour, real.direct_colour);
        EXPECT_EQ(answers.PaletteAnswered(), real.palette);
        EXPECT_EQ(answers.cursor_column, real.cursor_column);
        EXPECT_EQ(answers.other, "");
    }
}

// Only a terminal with the progressive keyboard protocol reports its flags, before the device
// attributes; the real answers above come from terminals asked without it.
TEST(TerminalProbe, KeyboardProtocolWhereItsFlagsAreReported) {
    EXPECT_TRUE(
        ParseProbeAnswers("\x1bP>|kitty(0.26.5)\x1b\\\x1b[?0u\x1b[?62;c").keyboard_protocol);
    EXPECT_TRUE(ParseProbeAnswers("\x1b[?15u\x1b[?65;1c").keyboard_protocol);
    for (const RealAnswer& real : kRealAnswers) {
        EXPECT_FALSE(ParseProbeAnswers(real.bytes).keyboard_protocol) << real.terminal;
    }
    ProbeEnvironment environment;
    environment.term = "xterm-kitty";
    const std::string queries = ProbeQueries(environment);
    EXPECT_TRUE(queries.ends_with("\x1b[?u\x1b[>c\x1b[c")) << "right before the attributes";
}

TEST(TerminalProbe, ScalesPaletteChannelsOfAnyWidth) {
    const ProbeAnswers answers = ParseProbeAnswers(
        "\x1b]4;3;rgb:cdcd/cdcd/0000\x07\x1b]4;6;rgb:c/8/0\x07\x1b]4;15;rgb:ff/80/00\x1b\\"
        "\x1b]4;16;rgb:ff/ff/ff\x07\x1b]4;2;rgb:ff/ff\x07\x1b]4;1;rgb:fffff/0/0\x07");
    EXPECT_EQ(answers.palette[3], (Rgb{0xCD, 0xCD, 0x00}));
    EXPECT_EQ(answers.palette[6], (Rgb{0xCC, 0x88, 0x00}));
    EXPECT_EQ(answers.palette[15], (Rgb{0xFF, 0x80, 0x00}));
    // Beyond the sixteen, two channels, five digits: no entry.
    EXPECT_FALSE(answers.palette[2].has_value());
    EXPECT_FALSE(answers.palette[1].has_value());
    EXPECT_FALSE(answers.PaletteComplete());
}

TEST(TerminalProbe, ReadBackOfTheTestColour) {
    const struct {
        const char* reply;
        DirectColour expected;
    } cases[] = {
        {"\x1bP1$r38;2;1;2;3m\x1b\\", DirectColour::kKept},
        {"\x1bP1$r0;1;38:2::1:2:3;48:5:4m\x1b\\", DirectColour::kKept},
        {"\x1bP1$r38:5:16m\x1b\\", DirectColour::kRounded},
        {"\x1bP1$r38:2::1:2:4m\x1b\\", DirectColour::kRounded},
        {"\x1bP1$r0m\x1b\\", DirectColour::kRounded},
        {"\x1bP1$r38:2m\x1b\\", DirectColour::kRounded},
        {"\x1bP0$r\x1b\\", DirectColour::kUnknown},
        {"\x1bP1$r2 q\x1b\\", DirectColour::kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ParseProbeAnswers(c.reply).direct_colour, c.expected);
    }
}

TEST(TerminalProbe, KeysTypedMeanwhileAreKeptInOrder) {
    // An arrow key before the answers, letters and an Esc among them, a key cut short at
    // the end: all of it goes to the key decoder as it came.
    const ProbeAnswers answers =
        ParseProbeAnswers("\x1b[Aa\x1bP>|XTerm(379)\x1b\\b\x1b[1;2R\x1b\x1b[?1;2c\x1b[1;5");
    EXPECT_EQ(answers.other, "\x1b[Aab\x1b\x1b[1;5");
    EXPECT_EQ(answers.cursor_column, 2);
    EXPECT_TRUE(answers.device_attributes);
}

TEST(TerminalProbe, ACursorReportOfAnotherRowIsAKey) {
    // Shift-F3 in xterm looks like a cursor report of row 1; only the first one on the probe
    // row (of a column, which counts from 1) counts, anything else is passed on.
    const ProbeAnswers answers =
        ParseProbeAnswers("\x1b[5;7R\x1b[1;-8R\x1b[1;0R\x1b[1;2R\x1b[1;2R");
    EXPECT_EQ(answers.cursor_column, 2);
    EXPECT_EQ(answers.other, "\x1b[5;7R\x1b[1;-8R\x1b[1;0R\x1b[1;2R");
}

TEST(TerminalProbe, TheFirstVersionIsTheAnswer) {
    // Asked first and once; a later string of the same form is no answer to it.
    EXPECT_EQ(ParseProbeAnswers("\x1bP>|XTerm(379)\x1b\\\x1bP>|\x1b\\\x1bP>|kitty\x1b\\").version,
              "XTerm(379)");
}

TEST(TerminalProbe, IncompleteAnswersAreNotComplete) {
    for (const char* partial : {"", "\x1bP>|XTerm(3", "\x1b]4;3;rgb:cd", "\x1b[?64;1", "\x1b"}) {
        SCOPED_TRACE(partial);
        EXPECT_FALSE(ParseProbeAnswers(partial).device_attributes);
    }
}

TEST(TerminalProbe, QueriesEndWithDeviceAttributes) {
    for (const bool neutral : {false, true}) {
        ProbeEnvironment environment;
        environment.term = "xterm";
        environment.locale_neutral = neutral;
        const std::string queries = ProbeQueries(environment);
        EXPECT_TRUE(queries.ends_with("\x1b[c"));
        EXPECT_EQ(queries.find("\x1b[c"), queries.size() - 3);
        // The UTF-8 test only where the locale says nothing.
        EXPECT_EQ(queries.find("\x1b[6n") != std::string::npos, neutral);
        EXPECT_EQ(queries.find("\xC3\xA9") != std::string::npos, neutral);
        EXPECT_NE(queries.find("\x1b]4;15;?\x07"), std::string::npos);
        // The test colour is reset before anything else is drawn.
        EXPECT_LT(queries.find("\x1bP$qm\x1b\\"), queries.find("\x1b[0m"));
    }
    // The Linux console would print what it does not know and beep at every BEL.
    ProbeEnvironment console;
    console.term = "linux";
    console.locale_neutral = true;
    EXPECT_EQ(ProbeQueries(console), "\x1b[H\xC3\xA9\x1b[6n\x1b[2K\x1b[?u\x1b[c");
}

ProbeEnvironment Environment(std::string_view term, std::string_view colorterm = "",
                             std::string_view xterm_version = "") {
    ProbeEnvironment environment;
    environment.term = term;
    environment.colorterm = colorterm;
    environment.xterm_version = xterm_version;
    environment.locale_neutral = true;
    return environment;
}

ProbeEnvironment Konsole() {
    ProbeEnvironment environment = Environment("xterm-256color");
    environment.konsole_version = "221203";
    return environment;
}

TEST(TerminalProbe, ChoosesThePathThatShowsThePcColours) {
    const struct {
        const char* terminal;
        std::size_t answer;  // index into kRealAnswers, or SIZE_MAX for none
        ProbeEnvironment environment;
        ColourMode mode;
        PaletteLoad palette;
        bool utf8;
    } cases[] = {
        // xterm's 24-bit colours are exact or rounded to its 256 by how it was built and set
        // up, which no answer tells; its palette is exact in every build, even when
        // COLORTERM claims truecolor.
        {"xterm", 0, Environment("xterm", "truecolor", "XTerm(379)"), ColourMode::kAnsi16,
         PaletteLoad::kOsc4, true},
        {"xterm Latin-1", 1, Environment("xterm-256color"), ColourMode::kAnsi16, PaletteLoad::kOsc4,
         false},
        {"rxvt-unicode", 2, Environment("rxvt-unicode-256color"), ColourMode::kAnsi16,
         PaletteLoad::kOsc4, true},
        {"kitty", 3, Environment("xterm-kitty"), ColourMode::kTrueColour, PaletteLoad::kNone, true},
        {"tmux", 4, Environment("tmux-256color"), ColourMode::kTrueColour, PaletteLoad::kNone,
         true},
        // libvterm says nothing about itself: the environment decides, as before.
        {"libvterm 256", 5, Environment("xterm-256color"), ColourMode::kXterm256,
         PaletteLoad::kNone, true},
        {"libvterm 24-bit", 5, Environment("xterm-256color", "truecolor"), ColourMode::kTrueColour,
         PaletteLoad::kNone, true},
        {"VTE", 6, Environment("xterm-256color", "truecolor"), ColourMode::kAnsi16,
         PaletteLoad::kOsc4, true},
        {"Linux console", 7, Environment("linux"), ColourMode::kAnsi16, PaletteLoad::kLinuxConsole,
         true},
        // Nothing answered: the environment.
        {"silent xterm", SIZE_MAX, Environment("xterm", "", "XTerm(379)"), ColourMode::kAnsi16,
         PaletteLoad::kOsc4, false},
        {"silent rxvt", SIZE_MAX, Environment("rxvt-unicode"), ColourMode::kAnsi16,
         PaletteLoad::kOsc4, false},
        {"silent 24-bit", SIZE_MAX, Environment("xterm-256color", "truecolor"),
         ColourMode::kTrueColour, PaletteLoad::kNone, false},
        {"silent dumb", SIZE_MAX, Environment("vt100"), ColourMode::kAnsi16, PaletteLoad::kNone,
         false},
        {"silent console", SIZE_MAX, Environment("linux"), ColourMode::kAnsi16,
         PaletteLoad::kLinuxConsole, false},
        // Konsole ignores palette settings and shows 24-bit colours exactly, named by its
        // version, its device attributes, or where it answers nothing its variable.
        {"Konsole", 8, Environment("xterm-256color"), ColourMode::kTrueColour, PaletteLoad::kNone,
         true},
        {"Konsole without its version", 10, Environment("xterm-256color"), ColourMode::kTrueColour,
         PaletteLoad::kNone, true},
        {"silent Konsole", SIZE_MAX, Konsole(), ColourMode::kTrueColour, PaletteLoad::kNone, false},
        // GNU screen passes the palette on to the terminal around it (XTERM_VERSION is that
        // terminal's, inherited).
        {"GNU screen", 9, Environment("screen", "", "XTerm(379)"), ColourMode::kAnsi16,
         PaletteLoad::kScreenPassthrough, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        ProbeAnswers answers;
        if (c.answer != SIZE_MAX) answers = ParseProbeAnswers(kRealAnswers[c.answer].bytes);
        const ProbeDecision decision =
            DecideTerminalStyle(c.answer != SIZE_MAX ? &answers : nullptr, c.environment);
        EXPECT_EQ(decision.colour_mode, c.mode);
        EXPECT_EQ(decision.palette, c.palette);
        EXPECT_EQ(decision.utf8, c.utf8);
        // Only GNU screen leaves the erased cells in the terminal's own background.
        EXPECT_EQ(decision.background_erase, c.palette != PaletteLoad::kScreenPassthrough);
    }
}

TEST(TerminalProbe, SecondaryAttributesAreTakenAndNotPassedOn) {
    const ProbeAnswers answers = ParseProbeAnswers("\x1b[>83;40900;0cx\x1b[>1;2c\x1b[?1;2c");
    EXPECT_EQ(answers.secondary_attributes, "83;40900;0");
    EXPECT_EQ(answers.other, "x");
    EXPECT_TRUE(answers.device_attributes);
}

// A terminal that decodes no UTF-8 without a locale (xterm in Latin-1) is worth switching.
TEST(TerminalProbe, ALatin1TerminalIsTriedInUtf8) {
    const ProbeAnswers latin1 = ParseProbeAnswers(kRealAnswers[1].bytes);
    const ProbeAnswers utf8 = ParseProbeAnswers(kRealAnswers[0].bytes);
    ProbeEnvironment environment = Environment("xterm");
    EXPECT_TRUE(DecideTerminalStyle(&latin1, environment).try_utf8_switch);
    EXPECT_FALSE(DecideTerminalStyle(&utf8, environment).try_utf8_switch);
    EXPECT_FALSE(DecideTerminalStyle(nullptr, environment).try_utf8_switch);
    environment.locale_neutral = false;  // a locale that names Latin-1 is the user's choice
    EXPECT_FALSE(DecideTerminalStyle(&latin1, environment).try_utf8_switch);
    const std::string queries = Utf8SwitchQueries();
    EXPECT_TRUE(queries.starts_with("\x1b%G"));
    EXPECT_TRUE(queries.ends_with("\x1b[c"));
}

// The palette counts as loaded only when the terminal reports the PC's colours back, in the
// entries the sixteen-colour SGR uses.
TEST(TerminalProbe, APaletteIsTrustedOnlyWhenItReportsThePcColours) {
    ProbeAnswers answers;
    EXPECT_FALSE(PaletteShowsVga(answers));
    answers = ParseProbeAnswers(PaletteLoadSequence(PaletteLoad::kOsc4));
    EXPECT_TRUE(PaletteShowsVga(answers));
    answers.palette[3] = Rgb{0xCD, 0xCD, 0x00};  // brown's entry still the terminal's own
    EXPECT_FALSE(PaletteShowsVga(answers));
}

// Through GNU screen every sequence for the terminal around it goes inside screen's DCS,
// which the first ST ends: the OSC inside ends with BEL.
TEST(TerminalProbe, ScreenPassesThePaletteToTheTerminalAroundIt) {
    const std::string load = PaletteLoadSequence(PaletteLoad::kScreenPassthrough);
    EXPECT_NE(load.find("\x1bP\x1b]4;3;rgb:aa/55/00\x07\x1b\\"), std::string::npos);
    EXPECT_EQ(load.find("\x1b\\\x1b\\"), std::string::npos);
    EXPECT_EQ(PaletteRestoreSequence(PaletteLoad::kScreenPassthrough, nullptr),
              "\x1bP\x1b]104\x07\x1b\\");
    const std::string queries = PaletteQueries(PaletteLoad::kScreenPassthrough);
    EXPECT_NE(queries.find("\x1bP\x1b]4;15;?\x07\x1b\\"), std::string::npos);
    EXPECT_TRUE(queries.ends_with("\x1bP\x1b[c\x1b\\"));
    EXPECT_TRUE(PaletteQueries(PaletteLoad::kOsc4).ends_with("\x1b]4;15;?\x07\x1b[c"));
}

TEST(TerminalProbe, ReadBackShowingRoundingKeepsTwentyFourBitOff) {
    const ProbeAnswers answers = ParseProbeAnswers("\x1bP1$r38:5:16m\x1b\\\x1b[?62c");
    EXPECT_EQ(DecideTerminalStyle(&answers, Environment("xterm-256color", "truecolor")).colour_mode,
              ColourMode::kXterm256);
}

TEST(TerminalProbe, TheLocaleDecidesGlyphsUnlessNeutral) {
    const ProbeAnswers latin1 = ParseProbeAnswers(kRealAnswers[1].bytes);  // cursor moved by 2
    const ProbeAnswers utf8 = ParseProbeAnswers(kRealAnswers[0].bytes);    // by 1
    ProbeEnvironment environment = Environment("xterm");
    environment.locale_neutral = false;
    environment.locale_utf8 = true;
    EXPECT_TRUE(DecideTerminalStyle(&latin1, environment).utf8);
    environment.locale_utf8 = false;  // e.g. de_DE.ISO-8859-1
    EXPECT_FALSE(DecideTerminalStyle(&utf8, environment).utf8);
    environment.locale_neutral = true;
    EXPECT_TRUE(DecideTerminalStyle(&utf8, environment).utf8);
    EXPECT_FALSE(DecideTerminalStyle(&latin1, environment).utf8);
    EXPECT_TRUE(WantsUtf8Test(environment));
}

TEST(TerminalProbe, PaletteSequencesLoadTheVgaColoursAndGiveThemBack) {
    const std::string osc4 = PaletteLoadSequence(PaletteLoad::kOsc4);
    // Brown is PC colour 6, which the sixteen-colour SGR writes as ANSI 3 (yellow).
    EXPECT_NE(osc4.find("\x1b]4;3;rgb:aa/55/00\x1b\\"), std::string::npos);
    EXPECT_NE(osc4.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos);
    EXPECT_NE(osc4.find("\x1b]4;12;rgb:55/55/ff\x1b\\"), std::string::npos);
    EXPECT_NE(osc4.find("\x1b]4;7;rgb:aa/aa/aa\x1b\\"), std::string::npos);
    EXPECT_NE(osc4.find("\x1b]4;8;rgb:55/55/55\x1b\\"), std::string::npos);
    const std::string console = PaletteLoadSequence(PaletteLoad::kLinuxConsole);
    EXPECT_NE(console.find("\x1b]P3AA5500"), std::string::npos);
    EXPECT_NE(console.find("\x1b]PC5555FF"), std::string::npos);
    EXPECT_EQ(PaletteLoadSequence(PaletteLoad::kNone), "");

    EXPECT_EQ(PaletteRestoreSequence(PaletteLoad::kOsc4, nullptr), "\x1b]104\x1b\\");
    EXPECT_EQ(PaletteRestoreSequence(PaletteLoad::kLinuxConsole, nullptr), "\x1b]R\x1b\\");
    EXPECT_EQ(PaletteRestoreSequence(PaletteLoad::kNone, nullptr), "");
    // A terminal that told all sixteen entries gets exactly those back, its own theme
    // included; one that told only some gets its reset.
    ProbeAnswers answers;
    EXPECT_EQ(PaletteRestoreSequence(PaletteLoad::kOsc4, &answers), "\x1b]104\x1b\\");
    for (int index = 0; index < 16; ++index) {
        answers.palette[static_cast<std::size_t>(index)] =
            Rgb{static_cast<std::uint8_t>(index), 0x80, 0xFE};
    }
    const std::string restore = PaletteRestoreSequence(PaletteLoad::kOsc4, &answers);
    EXPECT_NE(restore.find("\x1b]4;0;rgb:00/80/fe\x1b\\"), std::string::npos);
    EXPECT_NE(restore.find("\x1b]4;15;rgb:0f/80/fe\x1b\\"), std::string::npos);
    EXPECT_EQ(restore.find("104"), std::string::npos);
}

}  // namespace
}  // namespace zarox
