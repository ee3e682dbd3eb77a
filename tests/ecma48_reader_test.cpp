/*
 * Feeds byte streams to Ecma48Reader and checks how it splits them into control sequences, strings
 * and single bytes. The table test goes through a helper that replays an input, records each
 * finished piece and keeps the unfinished tail. Because the reader reports only sizes, the helper
 * cuts the bytes out of the input itself, so a wrong size shows up as wrong bytes. The length
 * limits and the reset are checked partly or wholly on a reader fed directly, since they depend on
 * its state between bytes.
 */
#include "console/ecma48_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarox {
namespace {

using Kind = Ecma48Reader::Kind;

// A finished piece as the bytes it holds, with its kind, its byte (the final byte, the
// introducer, the byte after Esc) and the parameters or body read with it.
struct Read {
    Kind kind;
    std::string bytes;
    char byte;
    std::string text = "";

    // Compares all four members, so a case fails on a wrong size or text even when the kind is
    // right.
    bool operator==(const Read&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when it prints a mismatch, so it has to stay
// in the namespace of Read.
std::ostream& operator<<(std::ostream& out, const Read& read) {
    out << static_cast<int>(read.kind) << " [";
    // The loop variable is unsigned so that 0xC3 prints as \xc3; as a negative char it would widen
    // to ffffffc3.
    for (const unsigned char c : read.bytes) {
        if (c < 0x20 || c >= 0x7F) {
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        } else {
            out << c;
        }
    }
    return out << "] " << read.byte << " " << read.text;
}

struct Pieces {
    std::vector<Read> reads;
    std::string pending;
};

// Feeds `input` byte by byte, feeding a byte again when the reader says so, and cuts the input
// into the pieces as their sizes say.
Pieces ReadAll(std::string_view input) {
    Ecma48Reader reader;
    Pieces pieces;
    // `end` counts the input bytes consumed when the piece was reported.
    const auto take = [&](const Ecma48Reader::Piece& piece, std::size_t end) {
        if (piece.kind == Kind::kNone || piece.kind == Kind::kStringStart) return;
        // Bytes already held for the next piece lie behind the finished one and are taken off. If
        // seven bytes of "\x1b]4;1\x1b[A" are consumed and two are held, the string ends at 5, and
        // its size of 5 cuts from 0.
        const std::size_t last = end - reader.PendingSize();
        std::string text;
        if (piece.kind == Kind::kCsi || piece.kind == Kind::kSs3) text = reader.Params();
        if (piece.kind == Kind::kString) text = reader.Body();
        pieces.reads.push_back({piece.kind,
                                std::string(input.substr(last - piece.size, piece.size)),
                                static_cast<char>(piece.byte), text});
    };
    for (std::size_t at = 0; at < input.size(); ++at) {
        const auto byte = static_cast<std::uint8_t>(input[at]);
        const Ecma48Reader::Piece piece = reader.Feed(byte);
        if (piece.again) {
            // The byte is not part of this piece, so the end is `at`: in "\x1b[1\r" the broken
            // piece is cut from 0 to 3, then "\r" from 3 to 4. This has to run before the second
            // Feed, as it reads the reader's pending size and text.
            take(piece, at);
            take(reader.Feed(byte), at + 1);
        } else {
            take(piece, at + 1);
        }
    }
    pieces.pending = input.substr(input.size() - reader.PendingSize());
    return pieces;
}

TEST(Ecma48Reader, SplitsTheStreamIntoItsPieces) {
    // In new cases, a \x escape swallows every hex digit after it, so a literal such as "\x1b"
    // followed directly by a letter from a to f must be split in two.
    const struct {
        const char* name;
        std::string input;
        std::vector<Read> reads;
        std::string pending = "";
    } cases[] = {
        {"plain bytes",
         "a\r\xC3",
         {{Kind::kByte, "a", 'a'}, {Kind::kByte, "\r", '\r'}, {Kind::kByte, "\xC3", '\xC3'}}},
        {"esc with a byte",
         "\x1bx\x1b\\",
         {{Kind::kEscape, "\x1bx", 'x'}, {Kind::kEscape, "\x1b\\", '\\'}}},
        {"two escs",
         "\x1b\x1b[A",
         {{Kind::kLoneEscape, "\x1b", '\x1b'}, {Kind::kCsi, "\x1b[A", 'A'}}},
        {"CSI with parameters and an intermediate",
         "\x1b[?2026;2$y",
         {{Kind::kCsi, "\x1b[?2026;2$y", 'y', "?2026;2"}}},
        {"rxvt's dollar after a number",
         "\x1b[3$x",
         {{Kind::kCsi, "\x1b[3$", '$', "3"}, {Kind::kByte, "x", 'x'}}},
        {"SS3",
         "\x1bOP\x1bO1;5A",
         {{Kind::kSs3, "\x1bOP", 'P'}, {Kind::kSs3, "\x1bO1;5A", 'A', "1;5"}}},
        {"broken by a byte of its own",
         "\x1b[1\r",
         {{Kind::kBroken, "\x1b[1", '\r'}, {Kind::kByte, "\r", '\r'}}},
        {"broken by an esc",
         "\x1b[1\x1b[B",
         {{Kind::kBroken, "\x1b[1", '\x1b'}, {Kind::kCsi, "\x1b[B", 'B'}}},
        {"cancelled",
         "\x1b[1\x18x\x1bO\x1a",
         {{Kind::kBroken, "\x1b[1\x18", '\x18'},
          {Kind::kByte, "x", 'x'},
          {Kind::kBroken, "\x1bO\x1a", '\x1a'}}},
        {"strings and their ends",
         "\x1b]0;t\x07\x1bP>|X\x1b\\\x1b_a\x18\x1b^b\x1a\x1bXc\x1b\\",
         {{Kind::kString, "\x1b]0;t\x07", ']', "0;t"},
          {Kind::kString, "\x1bP>|X\x1b\\", 'P', ">|X"},
          {Kind::kString, "\x1b_a\x18", '_', "a"},
          {Kind::kString, "\x1b^b\x1a", '^', "b"},
          {Kind::kString, "\x1bXc\x1b\\", 'X', "c"}}},
        // rxvt-unicode ends answers with a lone Esc, also right before the next answer's.
        {"a lone esc before a sequence starts it",
         "\x1b]4;1\x1b[A\x1bP1\x1b]2\x07",
         {{Kind::kString, "\x1b]4;1", ']', "4;1"},
          {Kind::kCsi, "\x1b[A", 'A'},
          {Kind::kString, "\x1bP1", 'P', "1"},
          {Kind::kString, "\x1b]2\x07", ']', "2"}}},
        {"a lone esc before anything else ends the string alone",
         "\x1b]a\x1bx\x1b]b\x1b\x1b",
         {{Kind::kString, "\x1b]a\x1b", ']', "a"},
          {Kind::kByte, "x", 'x'},
          {Kind::kString, "\x1b]b\x1b", ']', "b"}},
         "\x1b"},
        {"cut short", "a\x1b[1;5", {{Kind::kByte, "a", 'a'}}, "\x1b[1;5"},
        {"string cut short", "\x1bP>|XT", {}, "\x1bP>|XT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pieces pieces = ReadAll(c.input);
        EXPECT_EQ(pieces.reads, c.reads);
        // An empty `pending` is checked too: it shows that no byte was left in the reader.
        EXPECT_EQ(pieces.pending, c.pending);
    }
}

TEST(Ecma48Reader, LongPartsAreBounded) {
    // A string ends at its bound; the byte after it is input again.
    const std::string body(Ecma48Reader::kMaxStringBytes, 'a');
    const Pieces string = ReadAll("\x1b]" + body + "xy");
    // Has to be an ASSERT, because the lines below index into `reads`.
    ASSERT_EQ(string.reads.size(), 3u);
    EXPECT_EQ(string.reads[0].kind, Kind::kString);
    // The bound counts the body alone; the two extra bytes are Esc and the introducer.
    EXPECT_EQ(string.reads[0].bytes.size(), body.size() + 2);
    EXPECT_EQ(string.reads[1], (Read{Kind::kByte, "x", 'x'}));
    // Parameters are kept up to theirs, and a longer run says so.
    Ecma48Reader reader;
    for (const char byte : "\x1b[" + std::string(Ecma48Reader::kMaxParamBytes, '1')) {
        reader.Feed(static_cast<std::uint8_t>(byte));
    }
    // Exactly kMaxParamBytes digits still fit; the next one tips it over.
    EXPECT_FALSE(reader.ParamsTooLong());
    reader.Feed('1');
    EXPECT_TRUE(reader.ParamsTooLong());
    // An overlong sequence still runs to its final byte and is reported as a CSI, so a caller has
    // to ask ParamsTooLong to tell it apart.
    EXPECT_EQ(reader.Feed('~').kind, Kind::kCsi);
}

TEST(Ecma48Reader, ResetDropsTheUnfinishedPiece) {
    Ecma48Reader reader;
    // The string_view leaves out the literal's terminating NUL, which a loop over the array itself
    // would feed as a third byte.
    for (const char byte : std::string_view("\x1bP")) reader.Feed(static_cast<std::uint8_t>(byte));
    EXPECT_FALSE(reader.Idle());
    EXPECT_FALSE(reader.EscapePending());
    reader.Reset();
    EXPECT_TRUE(reader.Idle());
    EXPECT_EQ(reader.PendingSize(), 0u);
    reader.Feed(0x1B);
    EXPECT_TRUE(reader.EscapePending());
    // Had the string outlived the reset, Esc and another byte would have ended it as a kString
    // instead.
    EXPECT_EQ(reader.Feed('y').kind, Kind::kEscape);
}

}  // namespace
}  // namespace zarox
