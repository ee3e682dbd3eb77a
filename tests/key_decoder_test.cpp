#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarox {
namespace {

KeyEvent Char(int code) {
    return {static_cast<std::uint8_t>(code), 0};
}
KeyEvent Ext(int scan) {
    return {0, static_cast<std::uint8_t>(scan)};
}
// Alt with a key as Esc and the key in one read give it: also Esc and then the key's `code`.
KeyEvent Alt(int scan, int code) {
    return {0, static_cast<std::uint8_t>(scan), static_cast<std::uint8_t>(code)};
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Decoded {
    std::vector<KeyEvent> keys;
    bool break_seen = false;
    bool incomplete = false;
};

// Feeds `input` in pieces cut at `splits` (offsets), then lets the timeout expire if asked.
Decoded Decode(std::string_view input, const std::vector<std::size_t>& splits, bool expire) {
    KeyDecoder decoder;
    std::deque<KeyEvent> keys;
    Decoded result;
    std::size_t start = 0;
    std::vector<std::size_t> cuts = splits;
    cuts.push_back(input.size());
    for (std::size_t cut : cuts) {
        // The pieces follow one another at once, as one paste or sequence split over reads.
        result.break_seen |= decoder.Feed(Bytes(input.substr(start, cut - start)), keys, start > 0);
        start = cut;
    }
    result.incomplete = decoder.Incomplete();
    if (expire) decoder.Expire(keys);
    result.keys.assign(keys.begin(), keys.end());
    return result;
}

std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            out += "ESC";
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x" + std::to_string(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<KeyEvent> keys;
};

// Every key form the decoder knows, with what it must give. Each is also fed split at every
// byte and byte by byte below.
const std::vector<Case>& KeyCases() {
    static const std::vector<Case> cases = {
        // Text and control keys
        {"letters", "aZ 9~", {Char('a'), Char('Z'), Char(' '), Char('9'), Char('~')}},
        {"enter CR", "\r", {Char(13)}},
        {"LF typed alone is ctrl-J", "\n", {Char(10)}},
        {"LF after other input is enter", "a\nb", {Char('a'), Char(13), Char('b')}},
        {"CR LF is one enter", "\r\n", {Char(13)}},
        {"two CRs", "\r\r", {Char(13), Char(13)}},
        {"LF CR", "\n\r", {Char(10), Char(13)}},
        {"backspace DEL", "\x7f", {Char(8)}},
        {"backspace BS", "\x08", {Char(8)}},
        {"tab", "\t", {Char(9)}},
        {"ctrl letters", "\x01\x04\x06\x13\x1a", {Char(1), Char(4), Char(6), Char(19), Char(26)}},
        {"ctrl punctuation", "\x1c\x1d\x1e\x1f", {Char(28), Char(29), Char(30), Char(31)}},
        {"ctrl space dropped", std::string("a\0b", 3), {Char('a'), Char('b')}},
        // UTF-8 into code page 437
        {"e acute", "\xC3\xA9", {Char(130)}},
        {"accented word", "caf\xC3\xA9!", {Char('c'), Char('a'), Char('f'), Char(130), Char('!')}},
        {"box and block", "\xE2\x95\x94\xE2\x96\x88", {Char(201), Char(219)}},
        {"pound sign", "\xC2\xA3", {Char(156)}},
        {"outside cp437 transliterated, in order",
         "a\xE2\x82\xAC"
         "b",
         {Char('a'), Char('E'), Char('U'), Char('R'), Char('b')}},
        {"no transliteration dropped",
         "a\xE5\xAD\x97"
         "b",
         {Char('a'), Char('b')}},
        {"emoji without transliteration dropped", "\xF0\x9F\x9A\x80x", {Char('x')}},
        {"glyphs of control codes dropped",
         "\xE2\x98\xBA\xE2\x99\xA5x\xE2\x8C\x82",
         {Char('x'), Char(127)}},
        {"stray continuation dropped", "\x80\xBFx", {Char('x')}},
        {"overlong dropped", "\xC0\xAF\xE0\x80\xAFx", {Char('x')}},
        {"surrogate dropped", "\xED\xA0\x80x", {Char('x')}},
        {"truncated then ascii", "\xC3x", {Char('x')}},
        {"truncated then escape", "\xE2\x95\x1b[A", {Ext(72)}},
        // Cursor keys: CSI, SS3, with modifiers, rxvt
        {"up", "\x1b[A", {Ext(72)}},
        {"down", "\x1b[B", {Ext(80)}},
        {"right", "\x1b[C", {Ext(77)}},
        {"left", "\x1b[D", {Ext(75)}},
        {"home CSI H", "\x1b[H", {Ext(71)}},
        {"end CSI F", "\x1b[F", {Ext(79)}},
        {"up SS3", "\x1bOA", {Ext(72)}},
        {"down SS3", "\x1bOB", {Ext(80)}},
        {"home SS3", "\x1bOH", {Ext(71)}},
        {"end SS3", "\x1bOF", {Ext(79)}},
        {"ctrl up xterm", "\x1b[1;5A", {Ext(72)}},
        {"shift alt down xterm", "\x1b[1;4B", {Ext(80)}},
        {"shift up rxvt", "\x1b[a", {Ext(72)}},
        {"ctrl left rxvt", "\x1bOd", {Ext(75)}},
        {"alt up rxvt", "\x1b\x1b[A", {Ext(72)}},
        {"shift tab", "\x1b[Z", {Ext(15)}},
        // VT220 numbered keys
        {"home 1~", "\x1b[1~", {Ext(71)}},
        {"insert", "\x1b[2~", {Ext(82)}},
        {"delete", "\x1b[3~", {Ext(83)}},
        {"end 4~", "\x1b[4~", {Ext(79)}},
        {"page up", "\x1b[5~", {Ext(73)}},
        {"page down", "\x1b[6~", {Ext(81)}},
        {"home rxvt 7~", "\x1b[7~", {Ext(71)}},
        {"end rxvt 8~", "\x1b[8~", {Ext(79)}},
        {"ctrl delete", "\x1b[3;5~", {Ext(83)}},
        {"ctrl page up rxvt", "\x1b[5^", {Ext(73)}},
        {"shift delete rxvt", "\x1b[3$", {Ext(83)}},
        // Function keys in every form
        {"F1 SS3", "\x1bOP", {Ext(59)}},
        {"F2 SS3", "\x1bOQ", {Ext(60)}},
        {"F3 SS3", "\x1bOR", {Ext(61)}},
        {"F4 SS3", "\x1bOS", {Ext(62)}},
        {"shift F1 xterm", "\x1b[1;2P", {Ext(59)}},
        {"ctrl F4 xterm", "\x1b[1;5S", {Ext(62)}},
        {"F1 11~", "\x1b[11~", {Ext(59)}},
        {"F4 14~", "\x1b[14~", {Ext(62)}},
        {"F5", "\x1b[15~", {Ext(63)}},
        {"F6", "\x1b[17~", {Ext(64)}},
        {"F7", "\x1b[18~", {Ext(65)}},
        {"F8", "\x1b[19~", {Ext(66)}},
        {"F9", "\x1b[20~", {Ext(67)}},
        {"F10", "\x1b[21~", {Ext(68)}},
        {"F11", "\x1b[23~", {Ext(133)}},
        {"F12", "\x1b[24~", {Ext(134)}},
        {"ctrl F12", "\x1b[24;5~", {Ext(134)}},
        {"linux F1", "\x1b[[A", {Ext(59)}},
        {"linux F3", "\x1b[[C", {Ext(61)}},
        {"linux F5", "\x1b[[E", {Ext(63)}},
        {"keypad enter", "\x1bOM", {Char(13)}},
        // Keys next to each other in one read
        {"arrows and text", "\x1b[Ax\x1b[B", {Ext(72), Char('x'), Ext(80)}},
        {"sequence then enter", "\x1b[6~\r", {Ext(81), Char(13)}},
        // Unknown and broken sequences are swallowed whole
        {"unknown tilde", "\x1b[99~x", {Char('x')}},
        {"paste brackets pass text", "\x1b[200~hi\x1b[201~", {Char('h'), Char('i')}},
        {"private CSI", "\x1b[?1;2cx", {Char('x')}},
        {"SGR mouse", "\x1b[<0;10;5Mx", {Char('x')}},
        {"X10 mouse", "\x1b[M !!x", {Char('x')}},
        {"focus in", "\x1b[Ix", {Char('x')}},
        {"intermediate", "\x1b[1 qx", {Char('x')}},
        {"modify other keys", "\x1b[27;5;13~x", {Char('x')}},
        {"huge parameter", "\x1b[" + std::string(100, '1') + "~x", {Char('x')}},
        {"huge number", "\x1b[123456789A", {}},
        {"unknown SS3", "\x1bOzx", {Char('x')}},
        {"unknown linux", "\x1b[[Zx", {Char('x')}},
        {"OSC with BEL", "\x1b]11;rgb:0000/0000/0000\x07x", {Char('x')}},
        {"OSC with ST", "\x1b]0;title\x1b\\x", {Char('x')}},
        {"alt letters are their PC keys",
         "\x1bxy\x1bQ\x1bm\x1bPz",
         {Alt(45, 'x'), Char('y'), Alt(16, 'Q'), Alt(50, 'm'), Alt(25, 'P'), Char('z')}},
        // Alt-P and Alt-X begin as DCS and SOS do: any key after them but a parameter or
        // intermediate byte settles them as keys.
        {"alt P and alt X before other keys",
         "\x1bPy\x1bX\x1b\x1bP\r\x1bp\x1bX\xC3\xA9",
         {Alt(25, 'P'), Char('y'), Alt(45, 'X'), Char(27), Alt(25, 'P'), Char(13), Alt(25, 'p'),
          Alt(45, 'X'), Char(130)}},
        {"alt digits and others",
         "\x1b"
         "1"
         "\x1b"
         "0"
         "\x1b-\x1b\r\x1b\x7f\x1b\t",
         {Alt(120, '1'), Alt(129, '0'), Alt(130, '-'), Alt(28, 13), Alt(14, 8), Alt(165, 9)}},
        {"esc before a key alt leaves alone",
         "\x1b\xC3\xA9y\x1b,",
         {Char(27), Char(130), Char('y'), Char(27), Char(',')}},
        {"esc inside CSI restarts", "\x1b[1;\x1b[B", {Ext(80)}},
        {"protocol esc", "\x1b[27u", {Char(27)}},
        {"protocol esc with modifiers", "\x1b[27;3u", {Char(27)}},
        {"protocol alt letters", "\x1b[104;3u\x1b[104;4u\x1b[113;7u", {Ext(35), Ext(35), Ext(16)}},
        {"protocol alt digits and others",
         "\x1b[49;3u\x1b[48;3u\x1b[61;3u\x1b[13;3u\x1b[127;3u\x1b[9;3u",
         {Ext(120), Ext(129), Ext(131), Ext(28), Ext(14), Ext(165)}},
        {"protocol alt without a PC key", "\x1b[44;3ux", {Char('x')}},
        {"protocol ctrl letters",
         "\x1b[97;5u\x1b[115;5u\x1b[106;5u\x1b[65;6u",
         {Char(1), Char(19), Char(10), Char(1)}},
        {"protocol ctrl others", "\x1b[91;5u\x1b[64;5u\x1b[49;5ux", {Char(27), Char('x')}},
        {"protocol modified enter tab backspace",
         "\x1b[13;5u\x1b[9;2u\x1b[9;5u\x1b[127;5u\x1b[127;2u",
         {Char(13), Ext(15), Char(9), Char(8), Char(8)}},
        {"protocol lock modifiers", "\x1b[104;67u\x1b[97;129u", {Ext(35), Char('a')}},
        {"protocol event type", "\x1b[97;5:1u", {Char(1)}},
        {"protocol shifted letter", "\x1b[97;2u", {Char('A')}},
        {"protocol characters", "\x1b[233u\x1b[9786u\x1b[8364ux", {Char(130), Char('x')}},
        {"protocol keypad",
         "\x1b[57414u\x1b[57419u\x1b[57399u\x1b[57413u\x1b[57426;5u",
         {Char(13), Ext(72), Char('0'), Char('+'), Ext(83)}},
        {"protocol modifier alone", "\x1b[57441;2ux", {Char('x')}},
        {"protocol too large", "\x1b[1114112ux\x1b[12345678ux", {Char('x'), Char('x')}},
        {"keyboard flags answer", "\x1b[?1ux", {Char('x')}},
        {"device attributes answer", "\x1b[?62;22cx", {Char('x')}},
        {"CAN cancels", "\x1b[1\x18x", {Char('x')}},
        // The terminal's answers to the start-up queries, come too late for it (as xterm,
        // rxvt-unicode, kitty, tmux and VTE send them; the cursor report of the probe cell is
        // below), are swallowed whole.
        {"xterm's answers",
         "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\"
         "\x1b]4;12;rgb:5c5c/5c5c/ffff\x07\x1b[?64;1;2;6;9;15;16;17;18;21;22;28cx",
         {Char('x')}},
        {"rxvt-unicode's answers, one ended by a lone Esc",
         "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\x1b]4;12;rgb:0000/0000/ffff\x07\x1b[?1;2cx",
         {Char('x')}},
        {"kitty's answers",
         "\x1bP>|kitty(0.26.5)\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1b]4;3;rgb:cece/cbcb/0000\x1b\\"
         "\x1b[?0u\x1b[?62;cx",
         {Char('x')}},
        {"tmux's answers", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2cx", {Char('x')}},
        {"VTE's answers",
         "\x1bP0$r\x1b\\\x1b]4;3;rgb:aaaa/5555/0000\x07\x1b[?65;1;9cx",
         {Char('x')}},
        {"string ended by a lone Esc before a key",
         "\x1b]4;3;rgb:cdcd/cdcd/0000\x1bx",
         {Char('x')}},
        {"string ended by the next sequence",
         "\x1bP>|XTerm\x1b[A\x1b]0;t\x1bOB",
         {Ext(72), Ext(80)}},
        {"DCS with an intermediate first", "\x1bP!|00000000\x1b\\x", {Char('x')}},
        {"DCS cancelled", "\x1bP1$r0m\x18x", {Char('x')}},
        {"APC, PM and SOS", "\x1b_Gi=31;OK\x1b\\\x1b^note\x1b\\\x1bX text\x1b\\x", {Char('x')}},
        {"mode reports", "\x1b[?2026;2$y\x1b[4;1$yx", {Char('x')}},
        {"cursor reports below the first row", "\x1b[24;80R\x1b[2;1R\x1b[?1;2Rx", {Char('x')}},
        // xterm sends F3 with modifiers just as a cursor report of row 1 looks.
        {"cursor report of row 1 is F3", "\x1b[1;2R\x1b[1;5R\x1b[R", {Ext(61), Ext(61), Ext(61)}},
        {"control breaks sequence", "\x1b[1\r", {Char(13)}},
        {"utf8 breaks sequence", "\x1b[2\xC3\xA9", {Char(130)}},
    };
    return cases;
}

TEST(KeyDecoder, DecodesEveryKeyForm) {
    for (const Case& c : KeyCases()) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.input, {}, false);
        EXPECT_EQ(decoded.keys, c.keys) << Printable(c.input);
        EXPECT_FALSE(decoded.incomplete);
        EXPECT_FALSE(decoded.break_seen);
    }
}

TEST(KeyDecoder, AnySplitGivesTheSameKeys) {
    for (const Case& c : KeyCases()) {
        SCOPED_TRACE(c.name);
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            EXPECT_EQ(Decode(c.input, {cut}, false).keys, c.keys)
                << Printable(c.input) << " cut at " << cut;
        }
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) every_byte.push_back(cut);
        EXPECT_EQ(Decode(c.input, every_byte, false).keys, c.keys) << Printable(c.input);
    }
}

TEST(KeyDecoder, LoneEscapeWaitsForTheTimeout) {
    KeyDecoder decoder;
    std::deque<KeyEvent> keys;
    decoder.Feed(Bytes("\x1b"), keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(decoder.Incomplete());
    decoder.Expire(keys);
    EXPECT_EQ(std::vector<KeyEvent>(keys.begin(), keys.end()), std::vector{Char(27)});
    EXPECT_FALSE(decoder.Incomplete());
    // The decoder is back in its first state: the next sequence decodes normally.
    decoder.Feed(Bytes("\x1b[A"), keys);
    EXPECT_EQ(keys.back(), Ext(72));
}

TEST(KeyDecoder, ExpiryTable) {
    struct ExpiryCase {
        const char* name;
        std::string input;
        std::vector<KeyEvent> keys;
    };
    const ExpiryCase cases[] = {
        {"lone esc", "\x1b", {Char(27)}},
        {"two escs", "\x1b\x1b", {Char(27), Char(27)}},
        {"three escs", "\x1b\x1b\x1b", {Char(27), Char(27), Char(27)}},
        {"text then esc", "ab\x1b", {Char('a'), Char('b'), Char(27)}},
        {"key then esc", "\x1b[B\x1b", {Ext(80), Char(27)}},
        {"unfinished CSI dropped", "\x1b[1;5", {}},
        {"unfinished SS3 dropped", "\x1bO", {}},
        {"unfinished linux dropped", "\x1b[[", {}},
        {"unfinished OSC dropped", "\x1b]0;ti", {}},
        {"unfinished DCS dropped", "\x1bP>|XTe", {}},
        {"string ended by a lone Esc", "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b", {}},
        {"alt P", "\x1bP", {Alt(25, 'P')}},
        {"esc then alt X", "\x1b\x1bX", {Char(27), Alt(45, 'X')}},
        {"unfinished character dropped", "x\xE2\x95", {Char('x')}},
        {"unfinished mouse dropped", "\x1b[M !", {}},
    };
    for (const ExpiryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.input, {}, true);
        EXPECT_TRUE(decoded.incomplete);
        EXPECT_EQ(decoded.keys, c.keys);
    }
}

TEST(KeyDecoder, EscapeFollowedByAnEscapeSequenceIsEscThenTheKey) {
    // Esc Esc O is ambiguous in theory; a third Esc settles that the first was a key.
    EXPECT_EQ(Decode("\x1b\x1b\x1b[A", {}, false).keys, (std::vector{Char(27), Ext(72)}));
    EXPECT_EQ(Decode("\x1b\x1bx", {}, false).keys, (std::vector{Char(27), Alt(45, 'x')}));
}

// Alt with a key comes in one write; Esc and a key that comes in a read of its own later (a
// person typing Esc, then a word within the escape timeout) are both keys. A sequence split
// over reads (a slow link) is still the one key.
TEST(KeyDecoder, EscThenAKeyReadOnItsOwnIsBothKeys) {
    struct Read {
        std::string bytes;
        bool continues;
    };
    struct ReadCase {
        const char* name;
        std::vector<Read> reads;
        std::vector<KeyEvent> keys;
    };
    const ReadCase cases[] = {
        {"typed after Esc",
         {{"abc", false}, {"\x1b", false}, {"hello", false}},
         {Char('a'), Char('b'), Char('c'), Char(27), Char('h'), Char('e'), Char('l'), Char('l'),
          Char('o')}},
        {"alt within one burst", {{"\x1b", false}, {"h", true}}, {Alt(35, 'h')}},
        {"digit after Esc", {{"\x1b", false}, {"1", false}}, {Char(27), Char('1')}},
        {"two Escs then a letter",
         {{"\x1b\x1b", false}, {"x", false}},
         {Char(27), Char(27), Char('x')}},
        {"sequence split over reads", {{"\x1b", false}, {"[A", false}}, {Ext(72)}},
        {"SS3 split over reads", {{"\x1b", false}, {"OB", false}}, {Ext(80)}},
        {"alt P alone in its read", {{"\x1bP", false}, {"1", false}}, {Alt(25, 'P'), Char('1')}},
        {"P typed after Esc", {{"\x1b", false}, {"P", false}}, {Char(27), Char('P')}},
        {"key typed after a string's lone Esc",
         {{"\x1b]4;3;rgb:cdcd/cdcd/0000\x1b", false}, {"x", false}},
         {Char('x')}},
        // A slow terminal's answers come while the user types: in reads of their own, split
        // anywhere, or in one read with a key.
        {"late answers in the middle of typing",
         {{"h", false},
          {"e", false},
          {"\x1bP", false},
          {">|XTerm(379)\x1b", true},
          {"\\\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b]4;3;rgb:cdcd", true},
          {"/cdcd/0000\x07\x1b[?64;1;2c", true},
          {"l", false},
          {"l\x1b]4;12;rgb:5c5c/5c5c/ffff\x1b\\o", false},
          {"\x1b[B", false},
          {"\x1b[?2026;2$y\x1b[24;1R", false},
          {"!", false}},
         {Char('h'), Char('e'), Char('l'), Char('l'), Char('o'), Ext(80), Char('!')}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder decoder;
        std::deque<KeyEvent> keys;
        for (const Read& read : c.reads) decoder.Feed(Bytes(read.bytes), keys, read.continues);
        EXPECT_FALSE(decoder.Incomplete());
        EXPECT_EQ(std::vector<KeyEvent>(keys.begin(), keys.end()), c.keys);
    }
}

// A stray string introducer (a late answer cut short, Esc ] typed before a word) cannot swallow
// the typing after it for good: past the bound the string ends and the bytes are keys again.
TEST(KeyDecoder, AStringEndsAtItsBound) {
    for (const std::string introducer : {"\x1b]", "\x1bP>", "\x1b_", "\x1b^", "\x1bX "}) {
        SCOPED_TRACE(Printable(introducer));
        // The bytes after the Esc and its letter count.
        const std::string full =
            introducer + std::string(KeyDecoder::kMaxStringBytes - (introducer.size() - 2), 'a');
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < full.size() + 2; ++cut) every_byte.push_back(cut);
        for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{}, every_byte}) {
            const Decoded past = Decode(full + "xy", cuts, false);
            EXPECT_EQ(past.keys, (std::vector{Char('x'), Char('y')}));
            EXPECT_FALSE(past.incomplete);
            // A string of the bound's length still ends at its terminator.
            EXPECT_EQ(Decode(full + "\x1b\\x", cuts, false).keys, std::vector{Char('x')});
            EXPECT_EQ(Decode(full + "\x07x", cuts, false).keys, std::vector{Char('x')});
        }
    }
}

TEST(KeyDecoder, LineFeedAfterABreakIsTheSameInAnySplit) {
    // Found by the fuzzer: a Ctrl-C is input too, so a line feed right after it is pasted.
    for (const std::vector<std::size_t>& cuts :
         {std::vector<std::size_t>{}, std::vector<std::size_t>{1}}) {
        const Decoded decoded = Decode("\x03\n", cuts, false);
        EXPECT_TRUE(decoded.break_seen);
        EXPECT_EQ(decoded.keys, std::vector{Char(13)});
    }
}

TEST(KeyDecoder, CtrlCIsABreakWherever) {
    const struct {
        const char* name;
        std::string input;
        std::vector<KeyEvent> keys;
    } cases[] = {
        {"alone", "\x03", {}},
        {"between keys",
         "a\x03"
         "b",
         {Char('a'), Char('b')}},
        {"inside a character", "\xC3\x03\xA9x", {Char('x')}},
        {"inside a sequence",
         "\x1b[\x03"
         "A",
         {Ext(72)}},
        {"after esc", "\x1b\x03[B", {Ext(80)}},
        {"as the keyboard protocol sends it", "a\x1b[99;5u", {Char('a')}},
        {"with shift in the protocol", "\x1b[99;6u", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.input, {}, false);
        EXPECT_TRUE(decoded.break_seen);
        EXPECT_EQ(decoded.keys, c.keys);
    }
}

TEST(KeyDecoder, LongPasteArrivesWhole) {
    std::string paste;
    std::vector<KeyEvent> expected;
    for (int i = 0; i < 20000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        paste += c;
        expected.push_back(Char(c));
        if (i % 100 == 99) {
            paste += "\xC3\xA9\r\n";
            expected.push_back(Char(130));
            expected.push_back(Char(13));
        }
    }
    // Fed in reads of an odd size, so that characters and line ends are cut everywhere.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 4093; cut < paste.size(); cut += 4093) cuts.push_back(cut);
    EXPECT_EQ(Decode(paste, cuts, false).keys, expected);
}

}  // namespace
}  // namespace zarox
