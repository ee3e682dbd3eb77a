#include "console/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <set>
#include <string>

namespace zarox {
namespace {

struct GlyphCase {
    std::uint8_t code;
    char32_t character;
    const char* utf8;
    char ascii;
};

// Samples from every region of the table: PC glyphs in the control range, ASCII, letters,
// Greek and mathematics, box drawing, blocks and shades.
constexpr GlyphCase kGlyphCases[] = {
    {0x00, U' ', " ", ' '},
    {0x01, U'☺', "\xE2\x98\xBA", 'o'},
    {0x02, U'☻', "\xE2\x98\xBB", 'o'},
    {0x03, U'♥', "\xE2\x99\xA5", 'v'},
    {0x07, U'•', "\xE2\x80\xA2", '*'},
    {0x0A, U'◙', "\xE2\x97\x99", '#'},
    {0x0D, U'♪', "\xE2\x99\xAA", 'd'},
    {0x10, U'►', "\xE2\x96\xBA", '>'},
    {0x14, U'¶', "\xC2\xB6", 'P'},
    {0x1B, U'←', "\xE2\x86\x90", '<'},
    {0x1F, U'▼', "\xE2\x96\xBC", 'v'},
    {0x20, U' ', " ", ' '},
    {0x41, U'A', "A", 'A'},
    {0x5C, U'\\', "\\", '\\'},
    {0x7E, U'~', "~", '~'},
    {0x7F, U'⌂', "\xE2\x8C\x82", '^'},
    {0x80, U'Ç', "\xC3\x87", 'C'},
    {0x82, U'é', "\xC3\xA9", 'e'},
    {0x9E, U'₧', "\xE2\x82\xA7", 'P'},
    {0xB0, U'░', "\xE2\x96\x91", '.'},
    {0xB1, U'▒', "\xE2\x96\x92", ':'},
    {0xB2, U'▓', "\xE2\x96\x93", '#'},
    {0xB3, U'│', "\xE2\x94\x82", '|'},
    {0xBA, U'║', "\xE2\x95\x91", '|'},
    {0xC4, U'─', "\xE2\x94\x80", '-'},
    {0xC9, U'╔', "\xE2\x95\x94", '+'},
    {0xCD, U'═', "\xE2\x95\x90", '='},
    {0xCE, U'╬', "\xE2\x95\xAC", '+'},
    {0xDA, U'┌', "\xE2\x94\x8C", '+'},
    {0xDB, U'█', "\xE2\x96\x88", '#'},
    {0xDC, U'▄', "\xE2\x96\x84", '_'},
    {0xDF, U'▀', "\xE2\x96\x80", '~'},
    {0xE1, U'ß', "\xC3\x9F", 'B'},
    {0xE6, U'µ', "\xC2\xB5", 'u'},
    {0xF9, U'∙', "\xE2\x88\x99", '.'},
    {0xFA, U'·', "\xC2\xB7", '.'},
    {0xFE, U'■', "\xE2\x96\xA0", '#'},
    {0xFF, U'\u00A0', "\xC2\xA0", ' '},
};

TEST(Cp437, GlyphsInEveryRegion) {
    for (const GlyphCase& c : kGlyphCases) {
        SCOPED_TRACE(testing::Message() << "code " << int{c.code});
        EXPECT_EQ(kCp437ToUnicode[c.code], c.character);
        EXPECT_EQ(Cp437Utf8(c.code), std::string_view(c.utf8));
        EXPECT_EQ(Cp437Ascii(c.code), c.ascii);
    }
}

TEST(Cp437, EveryCodeHasAGlyphAndAPrintableStandIn) {
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        SCOPED_TRACE(code);
        const std::string_view utf8 = Cp437Utf8(byte);
        ASSERT_GE(utf8.size(), 1u);
        ASSERT_LE(utf8.size(), 3u);
        // Never a control character: the terminal must draw every code.
        EXPECT_GE(kCp437ToUnicode[byte], 0x20u);
        EXPECT_FALSE(kCp437ToUnicode[byte] >= 0x7F && kCp437ToUnicode[byte] < 0xA0);
        const char ascii = Cp437Ascii(byte);
        EXPECT_GE(ascii, 0x20);
        EXPECT_LT(ascii, 0x7F);
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(ascii, static_cast<char>(code));
        }
    }
}

TEST(Cp437, EveryCodeButZeroComesBackFromItsGlyph) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        EXPECT_TRUE(seen.insert(kCp437ToUnicode[byte]).second) << "duplicate glyph at " << code;
        EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[byte]), byte) << code;
    }
}

TEST(Cp437, TypedCharactersMapToTheirCodes) {
    struct Case {
        char32_t character;
        std::optional<std::uint8_t> code;
    };
    const Case cases[] = {
        {U' ', 32},
        {U'é', 130},
        {U'Ç', 128},
        {U'ñ', 164},
        {U'£', 156},
        {U'½', 171},
        {U'░', 176},
        {U'╬', 206},
        {U'█', 219},
        {U'■', 254},
        {U'☺', 1},
        {U'⌂', 127},
        {U'\u00A0', 255},
        {U'β', 225},
        {U'μ', 230},
        {U'Ω', 234},
        {U'\u2126', 234},
        {U'\u2211', 228},
        {U'\u220F', 227},
        {U'€', std::nullopt},
        {U'ø', std::nullopt},
        {U'字', std::nullopt},
        {U'😀', std::nullopt},
        {U'\u0080', std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnicodeToCp437(c.character), c.code) << static_cast<std::uint32_t>(c.character);
    }
}

// The program never sets a locale, so it runs in the C locale, whose transliteration tables
// know no Ł; the caller may also have a locale of its own set for the thread. Either way the
// same text comes out, and the caller's locale is left as it was. The emoji is one that no glibc
// transliterates (newer ones, Debian 13's, spell the smileys as ":-)" and ":-D").
TEST(Cp437, TypedCharactersWithoutAGlyphAreTransliterated) {
    struct Case {
        char32_t character;
        std::string codes;
    };
    const Case cases[] = {
        {U'é', "\x82"},                  // a glyph of its own
        {U'ß', "\xE1"}, {U'β', "\xE1"},  // a look-alike
        {U'Ł', "L"},    {U'ő', "o"},    {U'ş', "s"},       {U'€', "EUR"},
        {U'Œ', "OE"},   {U'™', "(TM)"}, {U'\u201C', "\""},  // a left double quotation mark
        {U'ø', "o"},    {U'☺', ""},  // the PC glyph of a control code is not typed text
        {U'字', ""},                 // nothing to transliterate to
        {U'?', "?"},    {U'🚀', ""},
    };
    const locale_t c_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    const locale_t posix = newlocale(LC_CTYPE_MASK, "POSIX", locale_t{});
    ASSERT_NE(c_utf8, locale_t{}) << "the C library has no C.UTF-8 locale";
    ASSERT_NE(posix, locale_t{});
    struct Locale {
        const char* name;
        locale_t locale;  // for this thread; none for the process's own
    };
    for (const Locale& l :
         {Locale{"the process's C locale", locale_t{}}, Locale{"POSIX for the thread", posix},
          Locale{"C.UTF-8 for the thread", c_utf8}}) {
        SCOPED_TRACE(l.name);
        const locale_t before =
            l.locale != locale_t{} ? uselocale(l.locale) : uselocale(locale_t{});
        for (const Case& c : cases) {
            EXPECT_EQ(TypedCp437(c.character), c.codes) << static_cast<std::uint32_t>(c.character);
        }
        EXPECT_EQ(uselocale(locale_t{}), l.locale != locale_t{} ? l.locale : before);
        if (l.locale != locale_t{}) uselocale(before);
    }
    freelocale(c_utf8);
    freelocale(posix);
}

TEST(Cp437, EncodeUtf8Boundaries) {
    struct Case {
        char32_t character;
        std::string bytes;
    };
    const Case cases[] = {
        {U'\u0000', std::string(1, '\0')},
        {U'\u007F', "\x7F"},
        {U'\u0080', "\xC2\x80"},
        {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"},
        {U'\uFFFF', "\xEF\xBF\xBF"},
        {U'\U00010000', "\xF0\x90\x80\x80"},
        {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
        {static_cast<char32_t>(0xD800), ""},
        {static_cast<char32_t>(0x110000), ""},
    };
    for (const Case& c : cases) {
        char out[4] = {};
        const std::size_t size = EncodeUtf8(c.character, out);
        EXPECT_EQ(std::string(out, size), c.bytes) << static_cast<std::uint32_t>(c.character);
    }
}

}  // namespace
}  // namespace zarox
