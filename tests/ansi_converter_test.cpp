/*
 * Feeds byte strings to ConvertAnsiArt and checks the 80 by 25 screen image or the refusal that
 * comes back. Convert passes the bytes on, CharAt and AttrAt read one cell of the image, and FindX
 * tells where the cursor stood by looking for the X in the input. Sauce and Rows build the longer
 * inputs. For refused input the tests compare the line number and a piece of the message, so a
 * change of wording in the converter can fail them.
 */
#include "screens/ansi_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zarox {
namespace {

// The length travels with the view, so a NUL byte inside the input reaches the converter. A plain
// literal is measured up to its first NUL, though.
AnsiConversion Convert(std::string_view bytes) {
    return ConvertAnsiArt(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Columns and rows count from 1, as in the escape sequences. A cell is two bytes, the character
// first and its attribute after it.
std::uint8_t CharAt(const AnsiConversion& result, int column, int row) {
    return result.image[CellOffset(column, row)];
}

std::uint8_t AttrAt(const AnsiConversion& result, int column, int row) {
    return result.image[CellOffset(column, row) + 1];
}

// Where the single 'X' of a converted fixture landed.
std::pair<int, int> FindX(const AnsiConversion& result) {
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (CharAt(result, column, row) == 'X') return {column, row};
        }
    }
    // No cell has these coordinates, so an X that was not drawn fails the comparison with the
    // expected place.
    return {0, 0};
}

// A SAUCE record as the editors write it: 128 bytes, little-endian numbers.
std::string Sauce(int columns, int rows, int flags = 0, int data_type = 1, int file_type = 1,
                  int comment_lines = 0) {
    // The pieces must add up to 128 bytes, because the numbers are found by their offset: the data
    // type is at 94, the columns at 96 and 97, the rows at 98 and 99, the comment count at 104 and
    // the flags at 105. A width of 132 is stored as 84h 00h.
    std::string record = "SAUCE00";
    record += std::string(35, ' ');  // title
    record += std::string(20, ' ');  // author
    record += std::string(20, ' ');  // group
    record += "19980614";
    record += std::string(4, '\0');  // file size
    record += static_cast<char>(data_type);
    record += static_cast<char>(file_type);
    record += static_cast<char>(columns & 0xFF);
    record += static_cast<char>(columns >> 8);
    record += static_cast<char>(rows & 0xFF);
    record += static_cast<char>(rows >> 8);
    record += std::string(4, '\0');  // TInfo3, TInfo4
    record += static_cast<char>(comment_lines);
    record += static_cast<char>(flags);
    record += std::string(22, '\0');  // font name
    return record;
}

// Adds no line ends of its own; a row that needs CR LF brings it along.
std::string Rows(int count, std::string_view row) {
    std::string text;
    for (int i = 0; i < count; ++i) text += row;
    return text;
}

TEST(AnsiConverter, EmptyFileIsBlankLightGreyOnBlack) {
    const AnsiConversion result = Convert("");
    ASSERT_TRUE(result.ok) << result.error;
    // Steps by two, since character and attribute bytes alternate; i / 2 is then the cell number.
    for (std::size_t i = 0; i < result.image.size(); i += 2) {
        ASSERT_EQ(result.image[i], 0x20) << "cell " << i / 2;
        ASSERT_EQ(result.image[i + 1], 0x07) << "cell " << i / 2;
    }
}

TEST(AnsiConverter, TextStartsTopLeftAndCodePage437BytesAreDrawnAsThey) {
    // Bytes from 80h up must come through unchanged, FFh included. They turn negative where char
    // is signed, hence the unsigned bytes in the expected list.
    const AnsiConversion result = Convert("A\xDB\xB0\xFA\xFE\xFF");
    ASSERT_TRUE(result.ok) << result.error;
    const std::uint8_t expected[] = {'A', 0xDB, 0xB0, 0xFA, 0xFE, 0xFF};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(CharAt(result, 1 + i, 1), expected[i]) << "column " << 1 + i;
        EXPECT_EQ(AttrAt(result, 1 + i, 1), 0x07) << "column " << 1 + i;
    }
    EXPECT_EQ(CharAt(result, 7, 1), 0x20);
}

TEST(AnsiConverter, ColourCodesGiveThePcAttribute) {
    struct Case {
        std::string_view input;
        std::uint8_t attribute;
    };
    // The attribute holds the foreground in the low four bits and the background above them, and
    // bright adds 8 to the foreground. ESC[34;42m is blue (1) on green (2), so 21h; ESC[1;37;44m
    // is 7 + 8 on 1, so 1Fh.
    const Case cases[] = {
        {"\x1b[31mX", 0x04},              // red
        {"\x1b[1;31mX", 0x0C},            // bright red
        {"\x1b[34;42mX", 0x21},           // blue on green
        {"\x1b[1;37;44mX", 0x1F},         // white on blue
        {"\x1b[33;1mX", 0x0E},            // bright after the colour: yellow
        {"\x1b[1m\x1b[32mX", 0x0A},       // bright stays across sequences
        {"\x1b[1;33m\x1b[0;33mX", 0x06},  // reset clears bright: brown
        {"\x1b[45m\x1b[mX", 0x07},        // empty parameter list resets
        {"\x1b[1;46;30mX", 0x38},         // dark grey on cyan
        {"\x1b[;31mX", 0x04},             // a left-out parameter counts as 0
        {"\x1b[47;30mX", 0x70},           // black on light grey
        {"\x1b[0;1;36;41mX", 0x4B},       // light cyan on red
        {"\x1b[1;35mA\x1b[0mX", 0x07},    // colours end with ESC[0m
    };
    for (const Case& c : cases) {
        const AnsiConversion result = Convert(c.input);
        // Leaves out the first byte, an ESC in all of these inputs, so that the message stays
        // readable on a terminal.
        ASSERT_TRUE(result.ok) << c.input.substr(1) << ": " << result.error;
        // The X is not in column 1 throughout: in the last case an A is drawn before it.
        const auto [column, row] = FindX(result);
        EXPECT_EQ(AttrAt(result, column, row), c.attribute) << c.input.substr(1);
    }
}

TEST(AnsiConverter, AnsiColourOrderMapsToPcColours) {
    // ANSI: black red green yellow blue magenta cyan white; PC: 0 4 2 6 1 5 3 7.
    const int pc[] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The same colour is set as foreground and background, so one pass checks both mappings. For
    // ANSI 1 the input is ESC[31;41mX, and PC colour 4 is expected in both halves of the
    // attribute.
    for (int ansi = 0; ansi < 8; ++ansi) {
        const std::string input =
            "\x1b[3" + std::to_string(ansi) + ";4" + std::to_string(ansi) + "mX";
        const AnsiConversion result = Convert(input);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(AttrAt(result, 1, 1), Attribute(pc[ansi], pc[ansi])) << "ANSI " << ansi;
    }
}

TEST(AnsiConverter, CursorMovesAsAnsiSys) {
    struct Case {
        std::string_view input;
        int column;
        int row;
    };
    // The sequences give the row first, the table the column first: ESC[5;10H is column 10, row 5.
    // A parameter that is left out or 0 counts as 1, for positions and for distances. Relative
    // moves stop at the edges, whereas an absolute position off the screen is refused (see
    // RefusedInputNamesItsLine).
    const Case cases[] = {
        {"\x1b[5;10HX", 10, 5},
        {"\x1b[5;10fX", 10, 5},
        {"abc\x1b[HX", 1, 1},
        {"\x1b[7HX", 1, 7},
        {"\x1b[;12HX", 12, 1},
        {"\x1b[0;0HX", 1, 1},
        {"\x1b[25;80HX", 80, 25},
        {"\x1b[3CX", 4, 1},
        {"\x1b[CX", 2, 1},
        {"\x1b[0CX", 2, 1},
        {"abc\x1b[2DX", 2, 1},
        {"\x1b[10DX", 1, 1},    // stops at the left edge
        {"\x1b[100CX", 80, 1},  // stops at the right edge
        {"\x1b[3BX", 1, 4},
        {"\x1b[40BX", 1, 25},  // stops at the bottom
        {"\x1b[5;5H\x1b[2AX", 5, 3},
        {"\x1b[9AX", 1, 1},  // stops at the top
        {"ab\x1b[s\x1b[10;10Hc\x1b[uX", 3, 1},
        {"\x1b[uX", 1, 1},  // nothing saved: the top-left corner
    };
    for (const Case& c : cases) {
        const AnsiConversion result = Convert(c.input);
        ASSERT_TRUE(result.ok) << c.input.substr(1) << ": " << result.error;
        EXPECT_EQ(FindX(result), std::make_pair(c.column, c.row)) << c.input.substr(1);
    }
}

TEST(AnsiConverter, CellsPassedOverStayBlank) {
    // The colour is set before the move, so a converter that painted the cells it passes would
    // show blue in columns 1 to 3. Only the X takes it: 7 + 8 on blue gives 1Fh.
    const AnsiConversion result = Convert("\x1b[1;44m\x1b[3CX");
    ASSERT_TRUE(result.ok) << result.error;
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(CharAt(result, column, 1), 0x20);
        EXPECT_EQ(AttrAt(result, column, 1), 0x07) << "column " << column;
    }
    EXPECT_EQ(AttrAt(result, 4, 1), 0x1F);
}

TEST(AnsiConverter, CrLfStartsTheNextRowAtColumnOne) {
    const AnsiConversion result = Convert("abc\r\nX");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(FindX(result), std::make_pair(1, 2));
}

TEST(AnsiConverter, WritingColumn80MovesToTheNextRow) {
    // The cursor wraps as soon as column 80 is written, so the next character lands in column 1 of
    // row 2 without any CR LF.
    const AnsiConversion result = Convert(std::string(80, 'a') + "X");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(CharAt(result, 80, 1), 'a');
    EXPECT_EQ(FindX(result), std::make_pair(1, 2));
}

TEST(AnsiConverter, FullRowsWrittenAsEditorsSaveThemLineUp) {
    // The editors write no CR LF after a row that fills all 80 columns.
    const std::string full(80, '#');
    // The two full rows wrap by themselves and fill rows 1 and 2, so "short" is on row 3 and its
    // CR LF takes the X to row 4.
    const AnsiConversion result = Convert(full + full + "short\r\nX");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(CharAt(result, 80, 2), '#');
    EXPECT_EQ(CharAt(result, 1, 3), 's');
    EXPECT_EQ(FindX(result), std::make_pair(1, 4));
}

TEST(AnsiConverter, CrLfAfterAFullRowLeavesABlankRowAsTheViewersShowIt) {
    // This is how an editor saves a full row followed by an empty one.
    const AnsiConversion result = Convert(std::string(80, 'a') + "\r\nX");
    ASSERT_TRUE(result.ok) << result.error;
    for (int column = 1; column <= kScreenColumns; ++column) {
        ASSERT_EQ(CharAt(result, column, 2), 0x20) << "column " << column;
    }
    EXPECT_EQ(FindX(result), std::make_pair(1, 3));
}

TEST(AnsiConverter, CursorMoveAfterTheWrapStartsFromTheNextRow) {
    // The cursor stands at column 1 of row 2 after the wrap, and two steps to the right make
    // column 3.
    const AnsiConversion result = Convert(std::string(80, 'a') + "\x1b[2CX");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(FindX(result), std::make_pair(3, 2));
}

TEST(AnsiConverter, FullLastRowIsAllowed) {
    const std::string last_row(80, 'z');
    // Writing column 80 of row 25 leaves the screen, and so does a CR LF after it. Neither is an
    // error as long as no character is drawn below.
    for (const std::string& ending :
         {std::string(""), std::string("\r\n"), std::string("\x1b[0m\x1a") + Sauce(80, 25)}) {
        const AnsiConversion result = Convert(Rows(24, "\r\n") + last_row + ending);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(CharAt(result, 80, 25), 'z');
        EXPECT_EQ(CharAt(result, 1, 25), 'z');
    }
}

TEST(AnsiConverter, TextBelowRow25IsRefused) {
    // The 25th CR LF alone would pass; the y is what gets refused. No row here fills 80 columns,
    // so the message must not blame a wrapped one.
    const AnsiConversion result = Convert(Rows(25, "x\r\n") + "y");
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error_line, 26);
    EXPECT_NE(result.error.find("below row 25"), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("wrapped"), std::string::npos) << result.error;
}

TEST(AnsiConverter, OverflowFromCrLfAfterFullRowsNamesTheFirstSuchLine) {
    // Hand-made: every row ends with CR LF, the third row fills all 80 columns.
    const std::string input =
        Rows(2, "short\r\n") + std::string(80, '#') + "\r\n" + Rows(22, "short\r\n");
    const AnsiConversion result = Convert(input);
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error_line, 25);
    EXPECT_NE(result.error.find("line 3 filled all 80 columns"), std::string::npos) << result.error;
}

TEST(AnsiConverter, SubEndsThePicture) {
    const AnsiConversion result = Convert("ab\x1a");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(CharAt(result, 2, 1), 'b');
    EXPECT_EQ(CharAt(result, 3, 1), 0x20);
}

TEST(AnsiConverter, SauceRecordIsNotPartOfThePicture) {
    const std::string comment = "COMNT" + std::string(64, 'c');
    // A comment block is the mark COMNT followed by 64 bytes a line, and it stands before the
    // record. The record has to announce it, which is the last argument, 1.
    for (const std::string& trailer :
         {"\x1a" + Sauce(80, 25), "\x1a" + comment + Sauce(80, 25, 0, 1, 1, 1)}) {
        const AnsiConversion result = Convert("ab\r\ncd" + trailer);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.image, Convert("ab\r\ncd").image);
    }
}

TEST(AnsiConverter, SauceRecordMustDescribeAn80By25AnsiWithoutIceColours) {
    struct Case {
        std::string trailer;
        std::string_view message;
    };
    // Each trailer has one thing wrong, so the message can be pinned to it. The last one announces
    // two comment lines and brings none.
    const Case cases[] = {
        {"\x1a" + Sauce(132, 25), "132x25 instead of 80 columns by 25 rows"},
        {"\x1a" + Sauce(80, 50), "80x50 instead of 80 columns by 25 rows"},
        {"\x1a" + Sauce(80, 25, 0x01), "iCE colours"},
        {"\x1a" + Sauce(80, 25, 0, 5, 1), "does not describe an ANSi file"},
        {"\x1a" + Sauce(80, 25, 0, 1, 0), "does not describe an ANSi file"},
        {Sauce(80, 25), "without the end-of-file mark"},
        {"\x1a" + Sauce(80, 25, 0, 1, 1, 2), "comment block that is not there"},
    };
    for (const Case& c : cases) {
        const AnsiConversion result = Convert("ab\r\ncd\r\n" + c.trailer);
        ASSERT_FALSE(result.ok) << c.message;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        EXPECT_EQ(result.error_line, 3) << c.message;
    }
}

TEST(AnsiConverter, RefusedInputNamesItsLine) {
    struct Case {
        std::string_view input;
        int line;
        std::string_view message;
    };
    // The line is one more than the number of line ends before the offending byte. The NUL case
    // gives its length, since the bare literal would be an empty input, which converts without
    // error. "ab\x1a" and "cd" are separate literals because c and d are hexadecimal digits and
    // would be taken into the escape.
    const Case cases[] = {
        {"\x1b[5m", 1, "blink (ESC[5m) sets bit 7"},
        {"\x1b[1;5;44m", 1, "blink"},
        {"ab\r\ncd\r\n\x1b[2J", 3, "escape sequence ESC[2J is not supported"},
        {"ab\r\n\x1b[K", 2, "ESC[K is not supported"},
        {"\x1b[?7h", 1, "ESC[? is not supported"},
        {"\x1b[?33h", 1, "not supported"},
        {"\x1b[1;255;0;0t", 1, "ESC[1;255;0;0t is not supported"},
        {"\x1b[38;5;1m", 1, "colour code 38 is not supported"},
        {"\x1b[22m", 1, "colour code 22"},
        {"\x1b[7m", 1, "colour code 7"},
        {"a\tb", 1, "control byte 09h"},
        {"\x07", 1, "control byte 07h"},
        {"\x7f", 1, "control byte 7Fh"},
        {std::string_view("\0", 1), 1, "control byte 00h"},
        {"a\rb", 1, "carriage return (CR) without a line feed"},
        {"a\r\nb\nc", 2, "line feed (LF) without a carriage return"},
        {"\x1bX", 1, "ESC not followed by ["},
        {"ok\r\n\x1b", 2, "ESC not followed by ["},
        {"\x1b[31", 1, "cut off"},
        {"\x1b[26;1H", 1, "ESC[26;1H moves the cursor off the 80x25 screen"},
        {"\x1b[1;81H", 1, "off the 80x25 screen"},
        {"\x1b[1;2;3H", 1, "at most two parameters"},
        {"\x1b[1;2A", 1, "at most one parameter"},
        {"\x1b[3s", 1, "takes no parameters"},
        {"ab\x1a"
         "cd",
         1, "after the end-of-file mark"},
        {"\r\n\r\n\r\n\x1b[5m", 4, "blink"},
        {"\x1b[1;44m\r\n\x1b[1;44m\x1b[5;30m", 2, "blink"},
    };
    for (const Case& c : cases) {
        const AnsiConversion result = Convert(c.input);
        ASSERT_FALSE(result.ok) << c.message;
        EXPECT_EQ(result.error_line, c.line) << c.message << ": " << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\", got \"" << result.error << "\"";
    }
}

}  // namespace
}  // namespace zarox
