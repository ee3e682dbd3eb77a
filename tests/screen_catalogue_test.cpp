// Every screen image against its catalogue: the fixed texts at their places in their
// colours, the areas that callers write into blank on black, the banners, the roster box and
// the parts of the artwork that the catalogue pins down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "screens/screen_table.h"

namespace zarox {
namespace {

// Code page 437 characters the images use.
constexpr std::uint8_t kFull = 0xDB;
constexpr std::uint8_t kLower = 0xDC;
constexpr std::uint8_t kUpper = 0xDF;
constexpr std::uint8_t kLeftHalf = 0xDD;
constexpr std::uint8_t kRightHalf = 0xDE;
constexpr std::uint8_t kLightShade = 0xB0;
constexpr std::uint8_t kMediumShade = 0xB1;
constexpr std::uint8_t kDarkShade = 0xB2;
constexpr std::uint8_t kMiddleDot = 0xFA;
constexpr std::uint8_t kSmallSquare = 0xFE;
constexpr std::uint8_t kHorizontal = 0xC4;
constexpr std::uint8_t kVertical = 0xB3;
constexpr std::uint8_t kTopLeft = 0xDA;
constexpr std::uint8_t kTopRight = 0xBF;
constexpr std::uint8_t kBottomLeft = 0xC0;
constexpr std::uint8_t kBottomRight = 0xD9;
constexpr std::uint8_t kBlank = 0x20;

// The two whole-image tests loop over this list, so a new screen must be added here to be covered
// by them.
constexpr ScreenId kAllScreens[] = {
    ScreenId::ScrMainMenu,  ScreenId::ScrRoster,    ScreenId::ScrAppAsset, ScreenId::ScrAppPersonal,
    ScreenId::ScrAppDone,   ScreenId::ScrAppDistro, ScreenId::ScrAppCoder, ScreenId::ScrAppIntro,
    ScreenId::ScrAppArtist, ScreenId::ScrAbout,     ScreenId::ScrMusic,
};

// Gives the name used in failure messages. The enum's numeric value is the index, so kNames must
// keep the order of the ScreenId values and gain an entry with each new one.
std::string Name(ScreenId id) {
    constexpr std::string_view kNames[] = {
        "ScrMainMenu",  "ScrRoster",    "ScrAppAsset", "ScrAppPersonal",
        "ScrAppDone",   "ScrAppDistro", "ScrAppCoder", "ScrAppIntro",
        "ScrAppArtist", "ScrAbout",     "ScrMusic",
    };
    return std::string(kNames[static_cast<int>(id)]);
}

// One character cell taken apart for checking. The attribute holds the foreground in its low four
// bits and the background in bits 4 to 6, so 0x1F reads as foreground 15 on background 1.
struct Cell {
    std::uint8_t ch = kBlank;
    std::uint8_t attr = 0x07;
    int Foreground() const { return attr & 0x0F; }
    // Bit 7 is masked off here, so a cell that sets it still reports a background of 0 to 7;
    // NoCellSetsBit7 looks at that bit separately.
    int Background() const { return (attr >> 4) & 0x07; }
    // The foreground is ignored, since a space shows none of it. A space on a coloured background
    // is visible and therefore does not count as blank.
    bool IsBlank() const { return ch == kBlank && Background() == 0; }
};

// Columns and rows count from 1, as in the catalogue. A cell takes two bytes of the image, the
// character and then its attribute.
Cell At(ScreenId id, int column, int row) {
    const ScreenImage& image = Image(id);
    const std::size_t at = CellOffset(column, row);
    return {image[at], image[at + 1]};
}

// Covers the full block, the four half blocks and the three shades; the dot, the small square and
// the box pieces are left to the callers that allow them.
bool IsBlockOrShade(std::uint8_t ch) {
    return ch == kFull || ch == kLower || ch == kUpper || ch == kLeftHalf || ch == kRightHalf ||
           ch == kLightShade || ch == kMediumShade || ch == kDarkShade;
}

std::string Where(ScreenId id, int column, int row) {
    return Name(id) + " column " + std::to_string(column) + " row " + std::to_string(row);
}

// ---------------------------------------------------------------------------------------
// Fixed texts.

struct FixedText {
    // The text runs to the right from this column, one byte per cell, and foreground must have as
    // many characters as text because both are read with the same index.
    ScreenId id;
    int column;
    int row;
    std::string text;        // code page 437 bytes
    std::string foreground;  // per cell a hex digit, or '?' where any colour will do
    // Stays black unless an entry says otherwise, as the two words on background 1 of the
    // finished-application page do.
    int background = 0;
};

// One colour for every non-blank cell of the text.
std::string Uniform(std::string_view text, char colour) {
    // Blanks get '?' because the foreground of a space cannot be seen, so the artwork may hold any
    // value there. "a b" with colour '7' gives "7?7".
    std::string colours;
    for (const char ch : text) colours += ch == ' ' ? '?' : colour;
    return colours;
}

// ".oO " + title + " Oo.": ".o" and "o." dark grey, the O's light grey, the title white.
FixedText PageTitle(ScreenId id, int column, int row, std::string_view title) {
    // The ornaments add four cells on either side, and the colour string grows by the same eight,
    // so both strings stay equally long for a title of any length.
    return {id, column, row, ".oO " + std::string(title) + " Oo.",
            "887?" + Uniform(title, 'F') + "?788"};
}

// A form label right-aligned to end at `end`, one blank, then "[" in light cyan.
std::vector<FixedText> Label(ScreenId id, int row, int end, std::string_view label) {
    // With end 27, the five letters of "Alias" start at column 27 - 5 + 1 = 23. The blank then
    // falls on 28 and the bracket on 29, so the brackets of a form line up whatever the length of
    // the label.
    const int column = end - static_cast<int>(label.size()) + 1;
    return {{id, column, row, std::string(label) + " [", Uniform(label, '7') + "?B"}};
}

// Builds the whole list of expected texts: first the ones with a place and colours of their own,
// then, through the two lambdas below, the regular rows of the forms. A text added here is checked
// without further code.
std::vector<FixedText> Catalogue() {
    std::vector<FixedText> texts = {
        // The two menu titles: a gradient symmetric about the middle.
        {ScreenId::ScrMainMenu, 28, 12, "Z a r o x   e m a g  # 1",
         "F?B?3?9?11111111"
         "9?3??B?F"},
        {ScreenId::ScrMusic, 29, 25, "M u s i c   o p t i o n s",
         "F?B?3?9"
         "11111111111"
         "9?3?B?F"},
        // The roster: credit line, box corners and bars, brackets and placeholder.
        {ScreenId::ScrRoster, 26, 4, "Font - Kryptik / Shade - Sable",
         "F777?7?F777777?7?F7777?7?F7777"},
        {ScreenId::ScrRoster, 3, 20, "\xDA", "8"},
        {ScreenId::ScrRoster, 77, 20, "\xBF", "8"},
        {ScreenId::ScrRoster, 3, 21, "\xB3", "8"},
        {ScreenId::ScrRoster, 77, 21, "|", "8"},
        {ScreenId::ScrRoster, 3, 22, "\xC0", "8"},
        {ScreenId::ScrRoster, 77, 22, "\xD9", "8"},
        {ScreenId::ScrRoster, 5, 21, "[", "9"},
        {ScreenId::ScrRoster, 75, 21, "]", "9"},
        {ScreenId::ScrRoster, 6, 21, " ... Scrolly text goes here ", std::string(28, '1')},
        {ScreenId::ScrRoster, 71, 21, "...", "111"},
        // The finished-application page.
        {ScreenId::ScrAppDone, 8, 19, "Rename the completed file ZAROX.APP to your",
         Uniform("Rename the completed file ", '8') + "777777777" + Uniform(" to your", '8')},
        {ScreenId::ScrAppDone, 8, 20, "alias (YOURNICK.APP) and upload to Nullzone",
         Uniform("alias (YOURNICK.APP) and upload to ", '8') + "77777777"},
        {ScreenId::ScrAppDone, 60, 4, "pack", "0000", 1},
        {ScreenId::ScrAppDone, 69, 4, "one", "000", 1},
        // Page titles of the form pages.
        {PageTitle(ScreenId::ScrAppAsset, 1, 10,
                   "In 5 lines or less, tell us why you think you would be an asset to zarox")},
        {PageTitle(ScreenId::ScrAppPersonal, 31, 11, "Personal Info")},
        {PageTitle(ScreenId::ScrAppDistro, 33, 10, "Distro")},
        {PageTitle(ScreenId::ScrAppCoder, 34, 10, "Coder")},
        {PageTitle(ScreenId::ScrAppArtist, 34, 10, "Artist")},
    };
    const auto add = [&](std::vector<FixedText> more) {
        texts.insert(texts.end(), more.begin(), more.end());
    };
    // Lays out one form: a label on each row from first_row downwards, its opening bracket two
    // columns after `end`, and the closing bracket at `close`. The order of the names is therefore
    // the order of the rows.
    const auto labels = [&](ScreenId id, int first_row, int end, int close,
                            std::vector<std::string_view> names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const int row = first_row + static_cast<int>(i);
            add(Label(id, row, end, names[i]));
            add({{id, close, row, "]", "B"}});
        }
    };
    // Six names from row 13 fill rows 13 to 18. With end 27 the fields open at column 29 and close
    // at 63.
    labels(ScreenId::ScrAppPersonal, 13, 27, 63,
           {"Alias", "Real Name", "Address line 1", "Address line 2", "Voice Phone", "Data Phone"});
    // The longest label here has 31 characters and so starts at column 35 - 31 + 1 = 5. The
    // brackets inside a label are part of its text and get the label's colour, not the light cyan
    // of the field's own bracket.
    labels(ScreenId::ScrAppDistro, 12, 35, 70,
           {"Name of board", "Hours online", "Baud rate", "How do you rate your bbs [1-10]",
            "Number of nodes", "Number(s)"});
    labels(ScreenId::ScrAppCoder, 12, 35, 70,
           {"Type of code [demos/apps/games]", "Years of experience", "What language",
            "How do you rate yourself [1-10]", "Favourite coder", "Favourite group"});
    // This form has eight rows, 12 to 19, against six on the other labelled forms, so its writable
    // area and its entry in the bracket test also run to row 19.
    labels(ScreenId::ScrAppArtist, 12, 35, 70,
           {"Type of art [Ansi/Ascii/Vga]", "Years of experience", "What drawing program",
            "How do you rate yourself [1-10]", "Favourite artist", "Favourite group",
            "Do you draw logos [yes/no]", "Do you draw pics [yes/no]"});
    // The free lines have no labels; their brackets stand in the outermost columns, leaving 78
    // cells between them.
    for (int row = 12; row <= 16; ++row) {
        add({{ScreenId::ScrAppAsset, 1, row, "[", "B"},
             {ScreenId::ScrAppAsset, 80, row, "]", "B"}});
    }
    return texts;
}

// Compares each catalogued cell in three parts: the character, the background, and the foreground
// where a colour is given. A '?' lifts only the foreground check, so a blank inside a text must
// still be a space on the expected background.
TEST(ScreenCatalogue, FixedTextsStandAtTheirPlacesInTheirColours) {
    for (const FixedText& fixed : Catalogue()) {
        // Checked first because the loop indexes foreground with positions of text; a shorter
        // colour string would be read past its end.
        ASSERT_EQ(fixed.text.size(), fixed.foreground.size()) << fixed.text;
        for (std::size_t i = 0; i < fixed.text.size(); ++i) {
            const int column = fixed.column + static_cast<int>(i);
            const Cell cell = At(fixed.id, column, fixed.row);
            const std::string where =
                Where(fixed.id, column, fixed.row) + " in \"" + fixed.text + "\"";
            // The cast matters for bytes above 0x7F: where char is signed, "\xDA" is negative and
            // would not compare equal to the image's 0xDA.
            EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(fixed.text[i])) << where;
            EXPECT_EQ(cell.Background(), fixed.background) << where;
            if (fixed.foreground[i] != '?') {
                // The colour is one hex digit, so 'B' becomes 11 and 'F' becomes 15.
                EXPECT_EQ(cell.Foreground(),
                          std::stoi(std::string(1, fixed.foreground[i]), nullptr, 16))
                    << where;
            }
        }
    }
}

TEST(ScreenCatalogue, PageTitlesFillTheAssetPageRowExactly) {
    const FixedText title =
        PageTitle(ScreenId::ScrAppAsset, 1, 10,
                  "In 5 lines or less, tell us why you think you would be an asset to zarox");
    // The title has 72 characters and the ornaments add 8. Starting at column 1 it ends exactly at
    // column 80, so one more character would leave the row.
    EXPECT_EQ(title.text.size(), 80u);
}

// ---------------------------------------------------------------------------------------
// Areas that callers write into.

struct Area {
    // A rectangle of cells, with both ends of each range included and counted from 1. A single
    // column or row has the same number twice.
    ScreenId id;
    int first_row;
    int last_row;
    int first_column;
    int last_column;
    std::uint8_t attribute = Attribute(7, 0);
};

// The field areas leave out the blank next to each bracket: on the personal page the brackets
// stand at 29 and 63, and the field covers 31 to 61. If a form's columns change, this table, the
// labels in Catalogue and the bracket test have to change together.
constexpr Area kWritableAreas[] = {
    {ScreenId::ScrMainMenu, 16, 20, 32, 48},  // menu items
    {ScreenId::ScrMusic, 18, 22, 32, 48},     // menu items
    {ScreenId::ScrAppAsset, 12, 16, 3, 78},   // five free lines
    {ScreenId::ScrAppAsset, 12, 16, 2, 2},    // the blank inside each bracket
    {ScreenId::ScrAppAsset, 12, 16, 79, 79},
    {ScreenId::ScrAppPersonal, 13, 13, 31, 61, Attribute(11, 0)},  // alias field
    {ScreenId::ScrAppPersonal, 14, 18, 31, 61},
    {ScreenId::ScrAppPersonal, 20, 20, 23, 56},  // the questions, centred on column 40
    {ScreenId::ScrAppPersonal, 21, 21, 38, 42},  // "[y/n]"
    {ScreenId::ScrAppDistro, 12, 17, 39, 68},
    {ScreenId::ScrAppCoder, 12, 17, 39, 68},
    {ScreenId::ScrAppArtist, 12, 19, 39, 68},
    {ScreenId::ScrAppDone, 23, 23, 36, 44},  // "hit a key"
    {ScreenId::ScrAppDone, 24, 24, 39, 41},  // "[ ]" and its spinning mark
    {ScreenId::ScrAppIntro, 23, 23, 36, 44},
    {ScreenId::ScrAppIntro, 24, 24, 39, 41},
    {ScreenId::ScrAbout, 23, 23, 36, 44},
    {ScreenId::ScrAbout, 24, 24, 39, 41},
};

// Compares the whole attribute and not just IsBlank, so the foreground counts too. That is how the
// alias field, expected in colour 11, is told apart from the fields below it in colour 7.
TEST(ScreenCatalogue, WritableAreasAreBlanksOnBlack) {
    for (const Area& area : kWritableAreas) {
        for (int row = area.first_row; row <= area.last_row; ++row) {
            for (int column = area.first_column; column <= area.last_column; ++column) {
                const Cell cell = At(area.id, column, row);
                EXPECT_EQ(cell.ch, kBlank) << Where(area.id, column, row);
                EXPECT_EQ(cell.attr, area.attribute) << Where(area.id, column, row);
            }
        }
    }
}

// Checks both brackets and the cell just inside each. On the distro, coder and artist pages these
// are columns 37 and 70 with blanks at 38 and 69, which leaves 30 cells, 39 to 68, for the answer.
TEST(ScreenCatalogue, FieldsKeepOneBlankInsideEachBracket) {
    struct Fields {
        ScreenId id;
        int first_row;
        int last_row;
        int open;
        int close;
    };
    const Fields forms[] = {
        {ScreenId::ScrAppAsset, 12, 16, 1, 80},   {ScreenId::ScrAppPersonal, 13, 18, 29, 63},
        {ScreenId::ScrAppDistro, 12, 17, 37, 70}, {ScreenId::ScrAppCoder, 12, 17, 37, 70},
        {ScreenId::ScrAppArtist, 12, 19, 37, 70},
    };
    for (const Fields& form : forms) {
        for (int row = form.first_row; row <= form.last_row; ++row) {
            EXPECT_EQ(At(form.id, form.open, row).ch, '[') << Where(form.id, form.open, row);
            EXPECT_EQ(At(form.id, form.close, row).ch, ']') << Where(form.id, form.close, row);
            EXPECT_TRUE(At(form.id, form.open + 1, row).IsBlank())
                << Where(form.id, form.open + 1, row);
            EXPECT_TRUE(At(form.id, form.close - 1, row).IsBlank())
                << Where(form.id, form.close - 1, row);
        }
    }
}

TEST(ScreenCatalogue, PersonalPageIsBlankBelowItsFields) {
    // The whole width is checked here, beyond the narrower areas listed for the questions on rows
    // 20 and 21.
    for (int row = 19; row <= 24; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            EXPECT_TRUE(At(ScreenId::ScrAppPersonal, column, row).IsBlank())
                << Where(ScreenId::ScrAppPersonal, column, row);
        }
    }
}

TEST(ScreenCatalogue, LongestQuestionFitsOnRow20OfThePersonalPage) {
    // Centred on column 40 as the questionnaire writes it: column 40 - length div 2.
    const std::string_view question = "Do you want to run a distro board?";
    ASSERT_EQ(question.size(), 34u);
    // With 34 characters the text starts at 40 - 17 = 23 and ends at 23 + 33 = 56, the same
    // columns that kWritableAreas gives for row 20. A longer question would need that entry
    // widened.
    const int first = 40 - static_cast<int>(question.size()) / 2;
    const int last = first + static_cast<int>(question.size()) - 1;
    EXPECT_EQ(first, 23);
    EXPECT_EQ(last, 56);
    for (int column = first; column <= last; ++column) {
        const Cell cell = At(ScreenId::ScrAppPersonal, column, 20);
        EXPECT_EQ(cell.ch, kBlank) << column;
        EXPECT_EQ(cell.attr, Attribute(7, 0)) << column;
    }
}

// ---------------------------------------------------------------------------------------
// Whole images.

TEST(ScreenCatalogue, NoCellSetsBit7) {
    for (const ScreenId id : kAllScreens) {
        const ScreenImage& image = Image(id);
        // Attributes are the odd bytes of an image, so the walk starts at 1 and takes steps of
        // two. In the message at / 2 is the cell number counted from 0, row by row.
        for (std::size_t at = 1; at < image.size(); at += 2) {
            ASSERT_EQ(image[at] & 0x80, 0) << Name(id) << " cell " << at / 2;
        }
    }
}

TEST(ScreenCatalogue, ImagesUseOnlyTheCataloguedCharacters) {
    // Letters, digits and punctuation; the single-line box pieces, blocks, shades, the
    // middle dot and the small square.
    const std::set<std::uint8_t> extra = {kHorizontal,  kVertical,    kTopLeft,   kTopRight,
                                          kBottomLeft,  kBottomRight, kFull,      kLower,
                                          kUpper,       kLeftHalf,    kRightHalf, kLightShade,
                                          kMediumShade, kDarkShade,   kMiddleDot, kSmallSquare};
    for (const ScreenId id : kAllScreens) {
        for (int row = 1; row <= kScreenRows; ++row) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                const std::uint8_t ch = At(id, column, row).ch;
                // Printable ASCII ends at 0x7E; 0x7F is left out. The braces turn the byte into an
                // int so that the message shows its number and not a raw character.
                EXPECT_TRUE((ch >= 0x20 && ch < 0x7F) || extra.contains(ch))
                    << Where(id, column, row) << ": character " << int{ch};
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The application banner: the letter-spaced name with its first letter white on a coloured
// cell between two full blocks of that colour, [art,] an ornamental line with a white light
// shade at its middle, [app,] and '98 with the 8 white on a coloured cell between two blocks;
// a box ornament over and under the middle of the line.

struct Banner {
    // Where a banner stands and how it may differ. It covers three rows: the upper ornament on
    // top_row, the letters one row below, and the lower ornament two rows below.
    ScreenId id;
    int top_row;
    bool with_words;  // "art" and "app"
    int year_colour;
    std::set<int> ornament_colours;
};

// The roster is the one entry without the two words, and the intro page the one with year colour 4
// and ornaments in 12 and 9. The remaining entries share the same row and colours.
const Banner kBanners[] = {
    {ScreenId::ScrRoster, 16, false, 3, {9, 11}},    {ScreenId::ScrAppAsset, 4, true, 3, {9, 11}},
    {ScreenId::ScrAppPersonal, 4, true, 3, {9, 11}}, {ScreenId::ScrAppDistro, 4, true, 3, {9, 11}},
    {ScreenId::ScrAppCoder, 4, true, 3, {9, 11}},    {ScreenId::ScrAppArtist, 4, true, 3, {9, 11}},
    {ScreenId::ScrAppIntro, 18, true, 4, {12, 9}},
};

// A letter-spaced word at `column`: its letters two columns apart, light grey or white on
// black. Returns the column after it and counts the white letters.
int ExpectSpacedWord(ScreenId id, int row, int column, std::string_view word, int& whites) {
    // The letter at index i is expected at column + 2 * i, so the spacing must be exact. A white
    // letter is accepted anywhere in the word and merely counted.
    for (std::size_t i = 0; i < word.size(); ++i) {
        const int at = column + 2 * static_cast<int>(i);
        const Cell cell = At(id, at, row);
        EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(word[i])) << Where(id, at, row);
        EXPECT_TRUE(cell.attr == Attribute(7, 0) || cell.attr == Attribute(15, 0))
            << Where(id, at, row);
        // The counter belongs to the caller and grows over several words, so one white letter
        // anywhere in the banner is enough for the check at the end.
        if (cell.attr == Attribute(15, 0)) ++whites;
        // The cell after the last letter is not tested, since what follows a word is the caller's
        // business.
        if (i + 1 < word.size()) {
            EXPECT_TRUE(At(id, at + 1, row).IsBlank()) << Where(id, at + 1, row);
        }
    }
    // For "arox" at column 10 the letters stand at 10, 12, 14 and 16, and the result is 10 + 8 - 1
    // = 17.
    return column + 2 * static_cast<int>(word.size()) - 1;
}

// Searches from `column` itself and returns 81 when the rest of the row is blank. The column test
// comes first, so that At is not asked for a cell beyond the row.
int NextNonBlank(ScreenId id, int row, int column) {
    while (column <= kScreenColumns && At(id, column, row).IsBlank()) ++column;
    return column;
}

// Reads each banner from left to right. `column` is carried from one piece to the next and
// NextNonBlank skips the gaps between them, so the order of the pieces is fixed while their
// distances may vary from page to page.
TEST(ScreenCatalogue, ApplicationBannersFollowTheConvention) {
    for (const Banner& banner : kBanners) {
        SCOPED_TRACE(Name(banner.id));
        const int row = banner.top_row + 1;
        // The first letter: the only non-blank cells before it are its two blocks.
        const int left = NextNonBlank(banner.id, row, 1);
        // Stops the test before the three cells are read if the row is blank or has too little
        // room left; a blank row gives left = 81.
        ASSERT_LE(left + 2, kScreenColumns);
        EXPECT_EQ(At(banner.id, left, row).ch, kFull);
        EXPECT_EQ(At(banner.id, left, row).attr, Attribute(1, 0));
        EXPECT_EQ(At(banner.id, left + 1, row).ch, 'z');
        // The cell's background is the colour of the blocks on both sides, so the three cells read
        // as one coloured bar with the letter in it.
        EXPECT_EQ(At(banner.id, left + 1, row).attr, Attribute(15, 1));
        EXPECT_EQ(At(banner.id, left + 2, row).ch, kFull);
        EXPECT_EQ(At(banner.id, left + 2, row).attr, Attribute(1, 0));

        int whites = 0;
        int column = ExpectSpacedWord(banner.id, row, NextNonBlank(banner.id, row, left + 3),
                                      "arox", whites);
        if (banner.with_words) {
            column = ExpectSpacedWord(banner.id, row, NextNonBlank(banner.id, row, column), "art",
                                      whites);
        }
        // The line: strokes in the ornament colours, gaps allowed, one white light shade.
        const int line_start = NextNonBlank(banner.id, row, column);
        int line_end = line_start;
        // Columns count from 1, so 0 can stand for "not found yet", both for the check against a
        // second shade and for the one after the loop.
        int shade = 0;
        for (int at = line_start; at <= kScreenColumns; ++at) {
            const Cell cell = At(banner.id, at, row);
            // A gap is skipped without moving line_end, so blanks between the line and the next
            // piece do not lengthen the line.
            if (cell.IsBlank()) continue;
            if (cell.ch == kLightShade) {
                EXPECT_EQ(cell.attr, Attribute(15, 0)) << Where(banner.id, at, row);
                EXPECT_EQ(shade, 0) << "a second light shade at " << at;
                shade = at;
            } else if (cell.ch == kHorizontal) {
                EXPECT_EQ(cell.Background(), 0) << Where(banner.id, at, row);
                EXPECT_TRUE(banner.ornament_colours.contains(cell.Foreground()))
                    << Where(banner.id, at, row);
            } else {
                // The first other character ends the line: the first letter of "app" where the
                // banner has the words, otherwise the apostrophe of the year.
                break;
            }
            line_end = at;
        }
        ASSERT_NE(shade, 0) << "no light shade in the line";
        // The line has to begin and end with strokes, so the shade cannot itself be an end of it.
        EXPECT_EQ(At(banner.id, line_start, row).ch, kHorizontal);
        EXPECT_EQ(At(banner.id, line_end, row).ch, kHorizontal);
        // A difference of 1 is allowed because a line with an even number of cells has no middle
        // cell: on columns 20 to 29 a shade at 24 has 4 cells before it and 5 after.
        EXPECT_LE(std::abs((shade - line_start) - (line_end - shade)), 1)
            << "the light shade is not at the middle of the line " << line_start << "-" << line_end;

        column = NextNonBlank(banner.id, row, line_end + 1);
        if (banner.with_words) {
            // The inner call checks the word and returns the column after it, from which the
            // search for the year goes on.
            column = NextNonBlank(banner.id, row,
                                  ExpectSpacedWord(banner.id, row, column, "app", whites));
        }
        // The apostrophe and the 9 are spaced like a word; the 8 is checked apart because it
        // stands on colour between two blocks.
        column = ExpectSpacedWord(banner.id, row, column, "'9", whites);
        const int year = NextNonBlank(banner.id, row, column);
        ASSERT_LE(year + 2, kScreenColumns);
        EXPECT_EQ(At(banner.id, year, row).ch, kFull);
        EXPECT_EQ(At(banner.id, year, row).attr, Attribute(banner.year_colour, 0));
        EXPECT_EQ(At(banner.id, year + 1, row).ch, '8');
        EXPECT_EQ(At(banner.id, year + 1, row).attr, Attribute(15, banner.year_colour));
        EXPECT_EQ(At(banner.id, year + 2, row).ch, kFull);
        EXPECT_EQ(At(banner.id, year + 2, row).attr, Attribute(banner.year_colour, 0));
        // 81 means that the rest of the row is blank.
        EXPECT_EQ(NextNonBlank(banner.id, row, year + 3), kScreenColumns + 1)
            << "something after the year";
        EXPECT_GE(whites, 1) << "no letter picked out in white";

        // The box ornaments over and under the middle of the line.
        struct Ornament {
            int row;
            std::uint8_t left;
            std::uint8_t right;
        };
        // The two rows have the same form and differ in their corners: the upper row uses the top
        // pair and the lower row the bottom pair.
        for (const Ornament ornament : {Ornament{banner.top_row, kTopLeft, kTopRight},
                                        Ornament{banner.top_row + 2, kBottomLeft, kBottomRight}}) {
            int left_corner = 0;
            int right_corner = 0;
            int bars = 0;
            // The whole row is scanned, so a stray character anywhere beside the ornament is
            // reported as well.
            for (int at = 1; at <= kScreenColumns; ++at) {
                const Cell cell = At(banner.id, at, ornament.row);
                if (cell.IsBlank()) continue;
                const std::string where = Where(banner.id, at, ornament.row);
                EXPECT_EQ(cell.Background(), 0) << where;
                EXPECT_TRUE(banner.ornament_colours.contains(cell.Foreground())) << where;
                if (cell.ch == ornament.left) {
                    // A corner already found makes this fail, so each corner may appear once in
                    // its row.
                    EXPECT_EQ(left_corner, 0) << where;
                    left_corner = at;
                } else if (cell.ch == ornament.right) {
                    EXPECT_EQ(right_corner, 0) << where;
                    right_corner = at;
                } else if (cell.ch == kVertical) {
                    ++bars;
                } else {
                    EXPECT_EQ(cell.ch, kHorizontal) << where;
                }
            }
            EXPECT_EQ(bars, 1) << "row " << ornament.row;
            // Needed for the left corner alone: a missing one leaves 0, which would pass the "less
            // than shade" check below, whereas a missing right corner fails "greater than shade"
            // by itself.
            EXPECT_NE(left_corner, 0) << "row " << ornament.row;
            EXPECT_LT(left_corner, shade) << "row " << ornament.row;
            EXPECT_GT(right_corner, shade) << "row " << ornament.row;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The roster.

TEST(ScreenCatalogue, RosterCreditLineIsCentred) {
    const std::string_view credit = "Font - Kryptik / Shade - Sable";
    // The credit has 30 characters, so (80 - 30) / 2 + 1 = 26 and it ends at column 55. Here only
    // the cells around it are tested; its letters and colours are checked with the fixed texts.
    const int first = (kScreenColumns - static_cast<int>(credit.size())) / 2 + 1;
    EXPECT_EQ(first, 26);
    for (int column = 1; column <= kScreenColumns; ++column) {
        const bool inside = column >= first && column < first + static_cast<int>(credit.size());
        if (!inside) {
            EXPECT_TRUE(At(ScreenId::ScrRoster, column, 4).IsBlank()) << column;
        }
    }
}

TEST(ScreenCatalogue, RosterFrameIsDarkGreyStrokesBrokenByGapsAndHyphens) {
    int gaps = 0;
    int hyphens = 0;
    for (const int row : {20, 22}) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell cell = At(ScreenId::ScrRoster, column, row);
            // Columns 3 and 77 match neither branch, because the box corners there are checked
            // with the fixed texts.
            if (column < 3 || column > 77) {
                EXPECT_TRUE(cell.IsBlank()) << Where(ScreenId::ScrRoster, column, row);
            } else if (column > 3 && column < 77) {
                if (cell.IsBlank()) {
                    ++gaps;
                    // A gap is counted and left, so the checks for strokes and their colour apply
                    // to visible cells alone.
                    continue;
                }
                EXPECT_TRUE(cell.ch == kHorizontal || cell.ch == '-')
                    << Where(ScreenId::ScrRoster, column, row);
                EXPECT_EQ(cell.attr, Attribute(8, 0)) << Where(ScreenId::ScrRoster, column, row);
                if (cell.ch == '-') ++hyphens;
            }
        }
    }
    // Both counts run over the two rows together, so one gap and one hyphen in either row are
    // enough.
    EXPECT_GT(gaps, 0);
    EXPECT_GT(hyphens, 0);
    // Row 21 outside the box and between its bars and brackets.
    for (const int column : {1, 2, 4, 76, 78, 79, 80}) {
        EXPECT_TRUE(At(ScreenId::ScrRoster, column, 21).IsBlank()) << column;
    }
}

TEST(ScreenCatalogue, RosterFrameOf67CellsFitsBetweenTheBrackets) {
    // Works on a copy, so that the shared image keeps its placeholder for the other tests; the
    // second copy is the state to compare with.
    ScreenImage screen = Image(ScreenId::ScrRoster);
    const ScreenImage before = screen;
    constexpr int kFirst = 7;
    constexpr int kCount = 67;
    // Writes a frame by hand, character and attribute, over the cells that the scrolling text
    // uses.
    for (int i = 0; i < kCount; ++i) {
        screen[CellOffset(kFirst + i, 21)] = 'x';
        screen[CellOffset(kFirst + i, 21) + 1] = Attribute(1, 0);
    }
    EXPECT_EQ(kFirst + kCount - 1, 73);
    // The brackets and the blank beside each lie just outside the frame and must be as they were.
    for (const int column : {5, 6, 74, 75}) {
        EXPECT_EQ(screen[CellOffset(column, 21)], before[CellOffset(column, 21)]) << column;
    }
    EXPECT_EQ(screen[CellOffset(5, 21)], '[');
    EXPECT_EQ(screen[CellOffset(75, 21)], ']');
    EXPECT_EQ(screen[CellOffset(6, 21)], kBlank);
    EXPECT_EQ(screen[CellOffset(74, 21)], kBlank);
    // The frame covers the whole placeholder: nothing of it is left between the brackets.
    for (int column = 6; column <= 74; ++column) {
        const std::uint8_t ch = screen[CellOffset(column, 21)];
        EXPECT_TRUE(ch == 'x' || ch == kBlank) << column;
    }
    // The cells between the placeholder's two parts are blank on black.
    for (int column = 34; column <= 70; ++column) {
        EXPECT_TRUE(At(ScreenId::ScrRoster, column, 21).IsBlank()) << column;
    }
}

// ---------------------------------------------------------------------------------------
// Artwork the catalogue pins down.

TEST(ScreenCatalogue, MainMenuLogoIsBlocksInBluesAndCyans) {
    // Counts the visible cells, and among them those on a coloured background, to show that the
    // artwork is really there: the checks in the loop alone would also pass on an empty area.
    int cells = 0;
    int on_colour = 0;
    for (int row = 1; row <= 9; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell cell = At(ScreenId::ScrMainMenu, column, row);
            if (cell.IsBlank()) continue;
            ++cells;
            const std::string where = Where(ScreenId::ScrMainMenu, column, row);
            // A space on a coloured background is not skipped as blank above, so it would fail
            // here.
            EXPECT_TRUE(IsBlockOrShade(cell.ch)) << where;
            // The numbers are blue, cyan, light blue and light cyan; the backgrounds below add
            // black and light grey.
            EXPECT_TRUE(std::set<int>({1, 3, 9, 11}).contains(cell.Foreground())) << where;
            EXPECT_TRUE(std::set<int>({0, 1, 3, 7}).contains(cell.Background())) << where;
            if (cell.Background() != 0) ++on_colour;
        }
    }
    EXPECT_GT(cells, 300) << "a large logo";
    EXPECT_GT(on_colour, 0) << "some cells on blue, cyan or light grey";
}

TEST(ScreenCatalogue, MainMenuFrameRunsDownBothSidesAndLeavesTheMiddleOpen) {
    struct Side {
        int first;
        int last;
    };
    // Both sides are 24 columns wide and between them lie columns 25 to 56, which the last loop
    // checks. The counters start anew for each side, so one side cannot make up for a bare other
    // one.
    for (const Side side : {Side{1, 24}, Side{57, 80}}) {
        int grey = 0;
        int dots = 0;
        int squares = 0;
        for (int row = 11; row <= 24; ++row) {
            // Tracked row by row, because the totals below could be reached even with a break in
            // the frame.
            bool row_has_frame = false;
            for (int column = side.first; column <= side.last; ++column) {
                const Cell cell = At(ScreenId::ScrMainMenu, column, row);
                if (cell.IsBlank()) continue;
                row_has_frame = true;
                const std::string where = Where(ScreenId::ScrMainMenu, column, row);
                // Dots must be green or light green, the small square may have any colour, and
                // what remains has to be a block or shade in grey or white.
                if (cell.ch == kMiddleDot) {
                    EXPECT_TRUE(cell.Foreground() == 2 || cell.Foreground() == 10) << where;
                    ++dots;
                } else if (cell.ch == kSmallSquare) {
                    ++squares;
                } else {
                    EXPECT_TRUE(IsBlockOrShade(cell.ch)) << where;
                    EXPECT_TRUE(std::set<int>({7, 8, 15}).contains(cell.Foreground())) << where;
                    EXPECT_TRUE(cell.Background() == 0 || cell.Background() == 7) << where;
                    ++grey;
                }
            }
            EXPECT_TRUE(row_has_frame)
                << "columns " << side.first << "-" << side.last << " of row " << row;
        }
        EXPECT_GT(grey, 50);
        EXPECT_GT(dots, 0);
        EXPECT_GT(squares, 0);
    }
    for (int row = 11; row <= 24; ++row) {
        for (int column = 25; column <= 56; ++column) {
            // The title has 24 characters and so covers columns 28 to 51; its own cells are
            // checked with the fixed texts.
            if (row == 12 && column >= 28 && column <= 51) continue;  // the title
            EXPECT_TRUE(At(ScreenId::ScrMainMenu, column, row).IsBlank())
                << Where(ScreenId::ScrMainMenu, column, row);
        }
    }
}

TEST(ScreenCatalogue, MusicPictureIsWarmShadesWithBlueShapesAcrossRows9To13) {
    // Black is included because a cell on black reports background 0. Foregrounds are looked up in
    // the same set as backgrounds.
    const std::set<int> warm = {0, 2, 4, 5, 6, 10, 12, 13, 14};  // greens, reds, magentas,
                                                                 // browns, yellow
    int cells = 0;
    int blue = 0;
    for (int row = 1; row <= 16; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const Cell cell = At(ScreenId::ScrMusic, column, row);
            if (cell.IsBlank()) continue;
            ++cells;
            const std::string where = Where(ScreenId::ScrMusic, column, row);
            EXPECT_TRUE(IsBlockOrShade(cell.ch) || cell.ch == kMiddleDot) << where;
            // One blue part is enough to make a cell blue: a brown shade on background 1 counts as
            // well. Such cells are tested for their row and not for their other colour.
            const bool is_blue =
                cell.Foreground() == 1 || cell.Foreground() == 9 || cell.Background() == 1;
            if (is_blue) {
                ++blue;
                EXPECT_TRUE(row >= 9 && row <= 13) << "blue outside rows 9-13: " << where;
            } else {
                EXPECT_TRUE(warm.contains(cell.Foreground())) << where;
                EXPECT_TRUE(warm.contains(cell.Background())) << where;
            }
        }
    }
    // Rows 1 to 16 hold 1280 cells, so the picture has to fill nearly half of them.
    EXPECT_GT(cells, 600);
    EXPECT_GT(blue, 40);
    // Below the picture only the artist's tag in dark grey under its right flank, the
    // menu's rows and the title.
    const std::string_view tag = "morrowe";
    // Seven letters from here end at column 77. The blank check below uses the same constant and
    // length, so the tag and the cells excepted for it stay in step.
    constexpr int kTagColumn = 71;
    for (int i = 0; i < static_cast<int>(tag.size()); ++i) {
        const Cell cell = At(ScreenId::ScrMusic, kTagColumn + i, 17);
        EXPECT_EQ(cell.ch, static_cast<unsigned char>(tag[i])) << kTagColumn + i;
        EXPECT_EQ(cell.Foreground(), 8) << kTagColumn + i;
    }
    // These rows include the menu's rows 18 to 22, here over the full width and not just the
    // columns of the items.
    for (int row = 17; row <= 24; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            if (row == 17 && column >= kTagColumn &&
                column < kTagColumn + static_cast<int>(tag.size())) {
                continue;
            }
            EXPECT_TRUE(At(ScreenId::ScrMusic, column, row).IsBlank())
                << Where(ScreenId::ScrMusic, column, row);
        }
    }
    for (int column = 1; column <= kScreenColumns; ++column) {
        // The title has 25 characters from column 29 and so ends at 53; outside it the row must be
        // blank.
        if (column < 29 || column > 53) {
            EXPECT_TRUE(At(ScreenId::ScrMusic, column, 25).IsBlank()) << column;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The about page: a newsletter.

// A title of letter-spaced words from column 2: the first letter light cyan on green and
// the last white on cyan, each between two full blocks of its colour; `whites` of the other
// letters white, the rest light grey. Returns the last column.
int ExpectNewsletterTitle(int row, const std::vector<std::string_view>& words, int whites) {
    const ScreenId id = ScreenId::ScrAbout;
    // Column 1 stays empty as a margin, and the three cells of the first letter have fixed places
    // at 2 to 4.
    EXPECT_TRUE(At(id, 1, row).IsBlank());
    EXPECT_EQ(At(id, 2, row).ch, kFull);
    EXPECT_EQ(At(id, 2, row).attr, Attribute(2, 0));
    EXPECT_EQ(At(id, 3, row).ch, static_cast<std::uint8_t>(words.front().front()));
    EXPECT_EQ(At(id, 3, row).attr, Attribute(11, 2));
    EXPECT_EQ(At(id, 4, row).ch, kFull);
    EXPECT_EQ(At(id, 4, row).attr, Attribute(2, 0));
    std::string inner;
    for (const std::string_view word : words) inner += word;
    const char last = inner.back();
    // Drops the first and last letters, which stand on coloured cells and are checked apart:
    // "members" leaves "ember". The joined words must have at least two letters, or the unsigned
    // length would wrap round.
    inner = inner.substr(1, inner.size() - 2);

    int column = 5;
    int white = 0;
    std::size_t next = 0;
    int previous = 0;
    // Walks the row and matches visible cells with the remaining letters in order, until the
    // letters or the columns run out. Blanks are skipped, so the gap between words may be wider
    // than the one between letters.
    for (; column <= kScreenColumns && next < inner.size(); ++column) {
        const Cell cell = At(id, column, row);
        if (cell.IsBlank()) continue;
        EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(inner[next])) << Where(id, column, row);
        EXPECT_TRUE(cell.attr == Attribute(7, 0) || cell.attr == Attribute(15, 0))
            << Where(id, column, row);
        if (cell.attr == Attribute(15, 0)) ++white;
        // 0 means that no letter has been seen yet. A distance of 2 leaves one blank between
        // neighbours, and anything more is accepted.
        if (previous != 0) {
            EXPECT_GE(column - previous, 2) << "letter-spaced at " << column;
        }
        previous = column;
        ++next;
    }
    // Fails if the row ended before the letters did.
    EXPECT_EQ(next, inner.size());
    // The loop leaves `column` just after the last inner letter, so this finds the left block of
    // the final letter.
    const int block = NextNonBlank(id, row, column);
    EXPECT_EQ(At(id, block, row).ch, kFull);
    EXPECT_EQ(At(id, block, row).attr, Attribute(3, 0));
    EXPECT_EQ(At(id, block + 1, row).ch, static_cast<std::uint8_t>(last));
    EXPECT_EQ(At(id, block + 1, row).attr, Attribute(15, 3));
    EXPECT_EQ(At(id, block + 2, row).ch, kFull);
    EXPECT_EQ(At(id, block + 2, row).attr, Attribute(3, 0));
    EXPECT_EQ(NextNonBlank(id, row, block + 3), kScreenColumns + 1);
    EXPECT_EQ(white, whites);
    // The right block is the last visible cell; callers compare its column with the width of the
    // rule below the title.
    return block + 2;
}

// A dark grey rule of strokes exactly over columns first-last.
void ExpectRule(int row, int first, int last, bool broken) {
    const ScreenId id = ScreenId::ScrAbout;
    int gaps = 0;
    for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell cell = At(id, column, row);
        if (column < first || column > last) {
            EXPECT_TRUE(cell.IsBlank()) << Where(id, column, row);
        } else if (cell.IsBlank()) {
            // Gaps are allowed inside the rule but not at its ends, which fixes the exact width.
            EXPECT_TRUE(column != first && column != last) << Where(id, column, row);
            ++gaps;
        } else {
            EXPECT_TRUE(cell.ch == kHorizontal || cell.ch == '-') << Where(id, column, row);
            EXPECT_EQ(cell.attr, Attribute(8, 0)) << Where(id, column, row);
        }
    }
    // `broken` asks for at least one gap. Without it the number of gaps is not tested.
    if (broken) {
        EXPECT_GT(gaps, 0) << "row " << row;
    }
}

// The light grey text of rows first-last, each from column 2, joined with blanks.
std::string Paragraph(int first, int last) {
    const ScreenId id = ScreenId::ScrAbout;
    std::string text;
    for (int row = first; row <= last; ++row) {
        // A blank in column 1 and a visible cell in column 2 on each row mean that the text is
        // flush left, without indents or empty rows.
        EXPECT_TRUE(At(id, 1, row).IsBlank()) << Where(id, 1, row);
        EXPECT_FALSE(At(id, 2, row).IsBlank()) << Where(id, 2, row);
        std::string line;
        for (int column = 2; column <= kScreenColumns; ++column) {
            const Cell cell = At(id, column, row);
            // The colour of a space is not visible, so only the other characters have to be light
            // grey.
            if (cell.ch != kBlank) {
                EXPECT_EQ(cell.attr, Attribute(7, 0)) << Where(id, column, row);
            }
            line += static_cast<char>(cell.ch);
        }
        // Removes the padding up to column 80. On a row of blanks find_last_not_of returns npos,
        // and npos + 1 is 0, so the whole line would be erased.
        line.erase(line.find_last_not_of(' ') + 1);
        // One blank joins the rows, so a phrase that wraps from one row to the next is still found
        // by the searches. A word split across rows would not be.
        text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

TEST(ScreenCatalogue, AboutPageTitleAndHeadingAreLetterSpacedWithRules) {
    // The first and last letters have colours of their own, so the five white letters are counted
    // among the 16 between them.
    const int title_end = ExpectNewsletterTitle(2, {"zarox", "newsletter", "one"}, 5);
    // The title may be shorter than its rule but not longer; the same goes for the heading and
    // column 21.
    EXPECT_LE(title_end, 47);
    ExpectRule(3, 2, 47, true);
    const int heading_end = ExpectNewsletterTitle(12, {"members"}, 1);
    EXPECT_LE(heading_end, 21);
    ExpectRule(13, 2, 21, false);
}

TEST(ScreenCatalogue, AboutPageFirstParagraphTellsHowToJoin) {
    const std::string text = Paragraph(5, 9);
    for (const std::string_view says :
         {"first pack", "new group", "Port Kessel", "mostly of artists", "coders", "musicians",
          "distributors", "fairly good standard", "electronic application", "upload", "Nullzone",
          "5550 1998"}) {
        // The search is exact, including case and the single blanks between words, so new wording
        // on the page needs the list changed with it.
        EXPECT_NE(text.find(says), std::string::npos) << "\"" << says << "\" in: " << text;
    }
}

TEST(ScreenCatalogue, AboutPageSecondParagraphNamesTheGroup) {
    // Rows 15 to 19 follow the heading on row 12 and its rule on row 13. The names and crafts are
    // looked up one by one, so their order in the text is free.
    const std::string text = Paragraph(15, 19);
    // The cast (src/screens/art/cast.md), crafts as the newsletter writes them.
    for (const std::string_view says :
         {"founded", "organised by Nightowl (ansi/ascii)", "Kryptik (ansi/ascii)",
          "Sable (ansi/vga)", "Rezin (vga)", "Glasseye (ansi)", "Tundra (ansi/ascii)",
          "Morrowe (ansi/vga)", "Vandal (ansi)", "Cinderix (vga)", "coder is quomby",
          "Turbo Pascal", "Nullzone", "Acid Rain", "Static Void"}) {
        EXPECT_NE(text.find(says), std::string::npos) << "\"" << says << "\" in: " << text;
    }
}

}  // namespace
}  // namespace zarox
