/*
 * Types whole applications into the questionnaire on a virtual console and checks the screens, the
 * answers record and the saved file. A test lays out its keys in advance, usually one group per
 * second, and TypeApplication returns the times of the groups. During Run a callback stores a
 * snapshot of the console at each clock advance, so a group's time finds the screen as it waited
 * for that group. The fixture's schedule position and answers carry over between runs in one test.
 * A few tests call AskYesNo or MainMenu instead of Run.
 */
#include "application/questionnaire.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/application_file.h"
#include "application_example.h"
#include "console/virtual_platform.h"
#include "music/audio_output.h"
#include "music/tune_player.h"
#include "runtime/program_exit.h"
#include "scratch_directory.h"
#include "screens/prompts.h"
#include "screens/screen_table.h"
#include "shell/main_menu.h"

namespace zarox {
namespace {

namespace fs = std::filesystem;

// The background is in the high four bits and the foreground in the low four, so this is colour 15
// on 0.
constexpr std::uint8_t kWhiteOnBlack = 0x0F;

// `length` distinct-looking characters, so that a tail shows which part of a text it is.
std::string Seq(std::size_t length) {
    // The 62 characters repeat beyond that length: Seq(77) ends with index 76, which is 76 - 62 =
    // 14, an 'O'.
    constexpr std::string_view kChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(kChars[i % kChars.size()]);
    return text;
}

std::string Blanks(std::size_t length) {
    return std::string(length, ' ');
}

// The characters of `row` from column `first` to `last`.
std::string Cells(const ScreenImage& screen, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text.push_back(static_cast<char>(screen[CellOffset(column, row)]));
    return text;
}

bool AllAttributes(const ScreenImage& screen, int row, int first, int last, std::uint8_t attr) {
    // CellOffset gives the place of a cell's character byte; its attribute is the byte after it.
    for (int column = first; column <= last; ++column)
        if (screen[CellOffset(column, row) + 1] != attr) return false;
    return true;
}

// The rows of `screen` outside `from_row`..`to_row` are those of the image.
::testing::AssertionResult ImageOutsideRows(const ScreenImage& screen, ScreenId id, int from_row,
                                            int to_row) {
    const ScreenImage& image = Image(id);
    for (int row = 1; row <= kScreenRows; ++row) {
        // Rows count from 1, so a range of 0 to 0 skips nothing and compares the whole screen.
        if (row >= from_row && row <= to_row) continue;
        for (int column = 1; column <= kScreenColumns; ++column) {
            const std::size_t at = CellOffset(column, row);
            if (screen[at] != image[at] || screen[at + 1] != image[at + 1])
                return ::testing::AssertionFailure()
                       << "cell " << column << "," << row << " differs from image "
                       << static_cast<int>(id);
        }
    }
    return ::testing::AssertionSuccess();
}

// The cells of `row` outside `first`..`last` are those of the image.
::testing::AssertionResult ImageOutsideField(const ScreenImage& screen, ScreenId id, int row,
                                             int first, int last) {
    const ScreenImage& image = Image(id);
    for (int column = 1; column <= kScreenColumns; ++column) {
        if (column >= first && column <= last) continue;
        const std::size_t at = CellOffset(column, row);
        if (screen[at] != image[at] || screen[at + 1] != image[at + 1])
            return ::testing::AssertionFailure() << "cell " << column << "," << row;
    }
    return ::testing::AssertionSuccess();
}

// Binary mode keeps each "\r\n" as it is on disk, which LineCount and the byte comparisons need. A
// file that can't be opened reads as an empty string.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t LineCount(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}

// What the console was like while it waited at some moment.
struct Snapshot {
    // The members are copies, so a snapshot keeps its moment while the console goes on changing;
    // SetUp fills them in this order.
    ScreenImage screen{};
    TextConsole::Window window{};
    CursorState cursor{};
    std::uint8_t attr = 0;

    bool WindowIs(int left, int top, int right, int bottom) const {
        return window.left == left && window.top == top && window.right == right &&
               window.bottom == bottom;
    }
    bool WholeScreen() const { return WindowIs(1, 1, kScreenColumns, kScreenRows); }
};

// When the keys of one field arrive: its text, then (a second later) its Enter.
struct FieldTimes {
    std::int64_t typed_ms = 0;
    std::int64_t enter_ms = 0;
};

// When each group of keys of one application arrives. A snapshot taken at one of these times
// shows the console waiting for that group.
struct Timeline {
    std::int64_t intro_ms = 0;
    // The vector of a page skipped after an N stays empty, and a test must check for that before
    // it uses an element.
    std::vector<FieldTimes> personal, artist, coder, distro, asset;
    std::int64_t artist_question_ms = 0;
    std::int64_t coder_question_ms = 0;
    std::int64_t distro_question_ms = 0;
    std::int64_t done_ms = 0;
};

// The example application of the file format, typed with two of its answers in lower case.
ApplicationAnswers ExampleTyping() {
    ApplicationAnswers typing = testing::ExampleAnswers();
    typing.ArtistAnswer = 'n';
    typing.DistroAnswer = 'n';
    return typing;
}

using testing::kExampleFile;

// An application that answers Y three times; every answer names its field.
ApplicationAnswers AllYesTyping(const std::string& prefix) {
    ApplicationAnswers typing;
    // Each answer carries its page and number, so the prefix "first " puts "first coder 1" in
    // Coder[0], and a text in the wrong field or from the wrong run can be recognised.
    const auto fill = [&](auto& group, const std::string& name) {
        for (std::size_t i = 0; i < group.size(); ++i)
            group[i] = prefix + name + std::to_string(i + 1);
    };
    fill(typing.Personal, "personal ");
    fill(typing.Artist, "artist ");
    fill(typing.Coder, "coder ");
    fill(typing.Distro, "distro ");
    fill(typing.AssetLines, "asset ");
    typing.ArtistAnswer = 'Y';
    typing.CoderAnswer = 'y';
    typing.DistroAnswer = 'Y';
    return typing;
}

// The record that `typing` leaves (the question keys upper-cased).
ApplicationAnswers Answered(ApplicationAnswers typing) {
    const auto upper = [](char key) { return key == 'y' ? 'Y' : key == 'n' ? 'N' : key; };
    typing.ArtistAnswer = upper(typing.ArtistAnswer);
    typing.CoderAnswer = upper(typing.CoderAnswer);
    typing.DistroAnswer = upper(typing.DistroAnswer);
    return typing;
}

// Each test runs on the virtual console in a directory of its own, starting as the main menu
// leaves the console: the whole screen, 8 on 0, cursor hidden.
class Questionnaire : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a scratch directory the assertion ends SetUp here and GoogleTest skips the test
        // body, so no test writes zarox.app somewhere else.
        ASSERT_FALSE(dir_.Path().empty()) << std::strerror(errno);
        in_dir_.emplace(dir_.Path());
        console_.SetTextColor(8);
        console_.SetTextBackground(0);
        HideCursor(console_);
        // Time is cut to whole milliseconds to match the times that Keys and Scan return; a later
        // advance in the same millisecond replaces the earlier snapshot.
        platform_.OnAdvance([this](std::int64_t now_us) {
            seen_[now_us / 1000] = {console_.Screen(), console_.ActiveWindow(), console_.Cursor(),
                                    console_.TextAttr()};
        });
    }
    void TearDown() override { in_dir_.reset(); }

    // Keys that arrive together, one second after the previous group.
    std::int64_t Keys(std::string_view keys) {
        // The time is raised first, so the first group comes at 1000 ms, the next at 2000, and so
        // on. The gap leaves room for a key prompt, which ends at most 400 ms after its key, to
        // finish before the next group is due.
        at_ms_ += 1000;
        platform_.ScheduleText(at_ms_, keys);
        return at_ms_;
    }
    std::int64_t Scan(std::uint8_t scan) {
        at_ms_ += 1000;
        platform_.ScheduleScan(at_ms_, scan);
        return at_ms_;
    }

    // The text and its Enter are separate groups, so that a test can see the field filled in and,
    // one group later, after Enter.
    template <std::size_t N>
    std::vector<FieldTimes> TypeFields(const std::array<std::string, N>& keys) {
        std::vector<FieldTimes> times;
        for (const std::string& field : keys) {
            FieldTimes t;
            if (!field.empty()) t.typed_ms = Keys(field);
            t.enter_ms = Keys("\r");
            // An empty answer sends no text, so the field is first seen waiting at its Enter.
            if (field.empty()) t.typed_ms = t.enter_ms;
            times.push_back(t);
        }
        return times;
    }

    // Schedules a whole application: `typing` holds the keys of every field (Enter follows
    // each) and the key pressed at each question. The intro's key is a blank unless the
    // test schedules its own, and so is the closing page's.
    Timeline TypeApplication(const ApplicationAnswers& typing, bool intro_key = true,
                             bool done_key = true) {
        Timeline t;
        // Groups are scheduled in the order the program asks for them; one group too many or too
        // few would shift those that follow into the wrong field.
        if (intro_key) t.intro_ms = Keys(" ");
        t.personal = TypeFields(typing.Personal);
        t.artist_question_ms = Keys(std::string(1, typing.ArtistAnswer));
        // `typing` holds the keys as pressed, so both cases of Y open the page; the fields
        // scheduled here must match the pages the questionnaire will show.
        if (typing.ArtistAnswer == 'Y' || typing.ArtistAnswer == 'y')
            t.artist = TypeFields(typing.Artist);
        t.coder_question_ms = Keys(std::string(1, typing.CoderAnswer));
        if (typing.CoderAnswer == 'Y' || typing.CoderAnswer == 'y')
            t.coder = TypeFields(typing.Coder);
        t.distro_question_ms = Keys(std::string(1, typing.DistroAnswer));
        if (typing.DistroAnswer == 'Y' || typing.DistroAnswer == 'y')
            t.distro = TypeFields(typing.Distro);
        t.asset = TypeFields(typing.AssetLines);
        if (done_key) t.done_ms = Keys(" ");
        return t;
    }

    // The real file writer is passed in, so the answers end up in zarox.app in the scratch
    // directory.
    void Run() { RunQuestionnaire(console_, answers_, WriteApplicationFile); }

    // Throws std::out_of_range when there is no snapshot for `ms`. The reference is good until
    // seen_ is cleared.
    const Snapshot& At(std::int64_t ms) const { return seen_.at(ms); }

    testing::ScratchDirectory dir_{"zarox-quest"};
    std::optional<testing::WorkingDirectory> in_dir_;
    VirtualPlatform platform_;
    TextConsole console_{platform_};
    ApplicationAnswers answers_;
    std::map<std::int64_t, Snapshot> seen_;
    // Not set back between runs, so a second application scheduled in the same test follows the
    // first.
    std::int64_t at_ms_ = 0;
};

void ExpectAnswersEqual(const ApplicationAnswers& actual, const ApplicationAnswers& expected) {
    EXPECT_EQ(actual.Personal, expected.Personal);
    EXPECT_EQ(actual.Artist, expected.Artist);
    EXPECT_EQ(actual.Coder, expected.Coder);
    EXPECT_EQ(actual.Distro, expected.Distro);
    EXPECT_EQ(actual.AssetLines, expected.AssetLines);
    EXPECT_EQ(actual.ArtistAnswer, expected.ArtistAnswer);
    EXPECT_EQ(actual.CoderAnswer, expected.CoderAnswer);
    EXPECT_EQ(actual.DistroAnswer, expected.DistroAnswer);
    // QuestionAnswered must be false after a run, whatever `expected` holds.
    EXPECT_FALSE(actual.QuestionAnswered);
}

TEST_F(Questionnaire, ExampleApplicationWritesTheExampleFile) {
    TypeApplication(ExampleTyping());
    Run();
    EXPECT_EQ(ReadWhole("zarox.app"), kExampleFile);
    ExpectAnswersEqual(answers_, Answered(ExampleTyping()));
}

TEST_F(Questionnaire, AllYesFillsEveryPage) {
    TypeApplication(AllYesTyping(""));
    Run();
    ExpectAnswersEqual(answers_, Answered(AllYesTyping("")));
    const std::string file = ReadWhole("zarox.app");
    // The file is compared with text built from the expected answers, not from answers_, so a
    // wrong record can't hide a wrong file.
    EXPECT_EQ(file, ApplicationFileText(Answered(AllYesTyping(""))));
    EXPECT_EQ(LineCount(file), 43u);
}

TEST_F(Questionnaire, ReturnsWithAClearedWholeScreen) {
    TypeApplication(ExampleTyping());
    Run();
    const ScreenImage& screen = console_.Screen();
    for (int row = 1; row <= kScreenRows; ++row) {
        ASSERT_EQ(Cells(screen, row, 1, kScreenColumns), Blanks(kScreenColumns)) << row;
        ASSERT_TRUE(AllAttributes(screen, row, 1, kScreenColumns, kWhiteOnBlack)) << row;
    }
    EXPECT_EQ(console_.TextAttr(), kWhiteOnBlack);
    EXPECT_FALSE(console_.Cursor().Visible());
    EXPECT_EQ(console_.Cursor().column, 1);
    EXPECT_EQ(console_.Cursor().row, 1);
    const TextConsole::Window& window = console_.ActiveWindow();
    EXPECT_TRUE(window.left == 1 && window.top == 1 && window.right == 80 && window.bottom == 25);
}

// The console while each page waits for its first key.
TEST_F(Questionnaire, ConsoleStateAtEachStep) {
    struct Question {
        // `at` here and `fields` below are pointers to members of Timeline, so one table serves
        // both passes, each of which has its own Timeline.
        decltype(&Timeline::artist_question_ms) at;
        std::string_view text;
        int first_column;
    };
    // The first columns follow from centring on column 40: 18 characters give 40 - 9 = 31, 16 give
    // 32 and 34 give 23.
    const Question questions[] = {
        {&Timeline::artist_question_ms, "Are you an artist?", 31},
        {&Timeline::coder_question_ms, "Are you a coder?", 32},
        {&Timeline::distro_question_ms, "Do you want to run a distro board?", 23},
    };
    struct Page {
        decltype(&Timeline::personal) fields;
        const FormPage& page;
    };
    const Page pages[] = {
        {&Timeline::personal, kPersonalPage}, {&Timeline::artist, kArtistPage},
        {&Timeline::coder, kCoderPage},       {&Timeline::distro, kDistroPage},
        {&Timeline::asset, kAssetPage},
    };
    for (const char* typing : {"all yes", "all no"}) {
        SCOPED_TRACE(typing);
        const bool all_yes = std::string_view(typing) == "all yes";
        const Timeline t = TypeApplication(all_yes ? AllYesTyping("") : ExampleTyping());
        Run();

        const Snapshot& intro = At(t.intro_ms);
        EXPECT_TRUE(intro.WholeScreen());
        EXPECT_FALSE(intro.cursor.Visible());
        // Rows 23 and 24 hold the key prompt, which is drawn over the image.
        EXPECT_TRUE(ImageOutsideRows(intro.screen, ScreenId::ScrAppIntro, 23, 24));

        for (const Page& p : pages) {
            const std::vector<FieldTimes>& fields = t.*p.fields;
            if (fields.empty()) continue;  // a page skipped after N
            SCOPED_TRACE(static_cast<int>(p.page.screen));
            ASSERT_EQ(fields.size(), static_cast<std::size_t>(p.page.FieldCount()));
            for (int i = 1; i <= p.page.FieldCount(); ++i) {
                // Field counts from 1 and the vector from 0. The snapshot shows the field before
                // its text is read, so the cursor is still in the field's first column.
                const Snapshot& s = At(fields[static_cast<std::size_t>(i - 1)].typed_ms);
                const FormField field = p.page.Field(i);
                EXPECT_TRUE(
                    s.WindowIs(field.first_column, field.row, field.last_column, field.row));
                EXPECT_EQ(s.cursor.column, field.first_column);
                EXPECT_EQ(s.cursor.row, field.row);
                EXPECT_TRUE(s.cursor.Visible());
                EXPECT_EQ(s.attr, kWhiteOnBlack);
            }
            // The page's first field waits on the page's own image, untouched.
            EXPECT_TRUE(ImageOutsideRows(At(fields[0].typed_ms).screen, p.page.screen, 0, 0));
        }

        for (const Question& q : questions) {
            SCOPED_TRACE(q.text);
            const Snapshot& s = At(t.*q.at);
            // The one-row window of the last field must have been undone by now, or the question
            // would be written inside it.
            EXPECT_TRUE(s.WholeScreen());
            EXPECT_FALSE(s.cursor.Visible());
            EXPECT_EQ(s.attr, kWhiteOnBlack);
            const int last_column = q.first_column + static_cast<int>(q.text.size()) - 1;
            EXPECT_EQ(Cells(s.screen, 20, q.first_column, last_column), q.text);
            EXPECT_TRUE(AllAttributes(s.screen, 20, q.first_column, last_column, kWhiteOnBlack));
            EXPECT_TRUE(ImageOutsideField(s.screen, ScreenId::ScrAppPersonal, 20, q.first_column,
                                          last_column));
            EXPECT_EQ(Cells(s.screen, 21, 38, 42), "[y/n]");
            EXPECT_TRUE(ImageOutsideField(s.screen, ScreenId::ScrAppPersonal, 21, 38, 42));
            // The personal page stands behind every question.
            EXPECT_TRUE(ImageOutsideRows(s.screen, ScreenId::ScrAppPersonal, 13, 21));
        }

        const Snapshot& done = At(t.done_ms);
        EXPECT_TRUE(done.WholeScreen());
        EXPECT_FALSE(done.cursor.Visible());
        EXPECT_TRUE(ImageOutsideRows(done.screen, ScreenId::ScrAppDone, 23, 24));
        seen_.clear();
    }
}

// A field is a one-row window 31 cells wide, and filling its last cell scrolls the text away. What
// stays visible is the answer's length modulo 31: 40 characters leave 9, with the cursor at 31 + 9
// = 40; the 126 kept of 130 typed leave 2, with the cursor at 33.
TEST_F(Questionnaire, FieldShowsTheTailOfItsAnswer) {
    struct Case {
        const char* name;
        std::string keys;
        std::string answer;
        std::string shown_before_enter;  // the alias field, columns 31 to 61
        int cursor_before_enter;
        std::string shown_after_enter;
    };
    // In the Backspace case 33 characters leave two showing. Two Backspaces erase those and the
    // third removes the 31st character from the answer, though the screen stays blank. Enter then
    // writes the 30 that are left from the first cell, where they fit.
    const Case cases[] = {
        {"empty", "", "", Blanks(31), 31, Blanks(31)},
        {"short", "Glyphmoth", "Glyphmoth", "Glyphmoth" + Blanks(22), 40, "Glyphmoth" + Blanks(22)},
        {"exactly the width", Seq(31), Seq(31), Blanks(31), 31, Blanks(31)},
        {"40 characters", Seq(40), Seq(40), Seq(40).substr(31) + Blanks(22), 40,
         Seq(40).substr(31) + Blanks(22)},
        {"twice the width", Seq(62), Seq(62), Blanks(31), 31, Blanks(31)},
        {"beyond the line limit", Seq(130), Seq(126), Seq(126).substr(124) + Blanks(29), 33,
         Seq(126).substr(124) + Blanks(29)},
        {"Backspace after the field went blank", Seq(33) + "\b\b\b", Seq(30), Blanks(31), 31,
         Seq(30) + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationAnswers typing = ExampleTyping();
        typing.Personal[0] = c.keys;
        const Timeline t = TypeApplication(typing);
        Run();
        EXPECT_EQ(answers_.Personal[0], c.answer);
        // The Enter's time shows the field with its text typed; the next field's first time shows
        // it after Enter has redrawn it.
        const Snapshot& before = At(t.personal[0].enter_ms);
        EXPECT_EQ(Cells(before.screen, 13, 31, 61), c.shown_before_enter);
        EXPECT_EQ(before.cursor.column, c.cursor_before_enter);
        const Snapshot& after = At(t.personal[1].typed_ms);
        EXPECT_EQ(Cells(after.screen, 13, 31, 61), c.shown_after_enter);
        // Enter blanked the whole field in the current colours before the answer was written.
        EXPECT_TRUE(AllAttributes(after.screen, 13, 31, 61, kWhiteOnBlack));
        EXPECT_TRUE(ImageOutsideField(after.screen, ScreenId::ScrAppPersonal, 13, 31, 61));
        // The later fields leave it as it is.
        EXPECT_EQ(Cells(At(t.artist_question_ms).screen, 13, 31, 61), c.shown_after_enter);
        const std::string file = ReadWhole("zarox.app");
        // The line breaks on both sides make this match the whole answer, so a file that held just
        // the visible tail would fail.
        EXPECT_NE(file.find("\r\n        ALIAS: " + c.answer + "\r\n"), std::string::npos);
        seen_.clear();
    }
}

// A field one character longer than its width shows that character alone in its first cell,
// and nothing of the answer reaches the cells around the field.
TEST_F(Questionnaire, FieldsOfEveryPageKeepToTheirColumns) {
    ApplicationAnswers typing = AllYesTyping("");
    // Each length is its page's width plus one: 31 for the personal page, 30 for artist, coder and
    // distro, and 76 for the asset lines. The check of `p.answer` against Width() below ties these
    // numbers to the pages.
    typing.Personal[0] = Seq(32);
    typing.Artist[0] = Seq(31);
    typing.Coder[0] = Seq(31);
    typing.Distro[0] = Seq(31);
    typing.AssetLines[0] = Seq(77);
    const Timeline t = TypeApplication(typing);
    Run();
    struct Page {
        const std::vector<FieldTimes>& fields;
        const FormPage& page;
        const std::string& answer;
    };
    const Page pages[] = {
        {t.personal, kPersonalPage, answers_.Personal[0]},
        {t.artist, kArtistPage, answers_.Artist[0]},
        {t.coder, kCoderPage, answers_.Coder[0]},
        {t.distro, kDistroPage, answers_.Distro[0]},
        {t.asset, kAssetPage, answers_.AssetLines[0]},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(static_cast<int>(p.page.screen));
        const int width = p.page.Width();
        EXPECT_EQ(p.answer, Seq(static_cast<std::size_t>(width) + 1));
        const FormField field = p.page.Field(1);
        // With width 31 this is the last character of Seq(32), an 'f', followed by 30 blanks.
        const std::string shown =
            Seq(static_cast<std::size_t>(width) + 1).substr(static_cast<std::size_t>(width)) +
            Blanks(static_cast<std::size_t>(width) - 1);
        for (std::int64_t at : {p.fields[0].enter_ms, p.fields[1].typed_ms}) {
            const Snapshot& s = At(at);
            EXPECT_EQ(Cells(s.screen, field.row, field.first_column, field.last_column), shown);
            EXPECT_TRUE(ImageOutsideField(s.screen, p.page.screen, field.row, field.first_column,
                                          field.last_column));
        }
    }
}

// The first question is asked over the page as typed, where the fields show tails. For the later
// ones the page is drawn anew and the answers are written outside the field windows, so they show
// from their first character and may run on beyond the field.
TEST_F(Questionnaire, PersonalAnswersAreShownWholeAtTheLaterQuestions) {
    ApplicationAnswers typing = ExampleTyping();
    typing.Personal[0] = Seq(40);        // alias
    typing.Personal[1] = "R" + Seq(59);  // real name, 60 characters
    typing.Personal[2] = "7 Sample Lane";
    typing.Personal[3] = Seq(31);  // exactly the field's width
    const Timeline t = TypeApplication(typing);
    Run();

    const Snapshot& first = At(t.artist_question_ms);  // as the fields left it
    EXPECT_EQ(Cells(first.screen, 13, 31, 61), Seq(40).substr(31) + Blanks(22));
    // The 60 characters leave 60 - 31 = 29 in the field, followed by two blanks.
    EXPECT_EQ(Cells(first.screen, 14, 31, 61), typing.Personal[1].substr(31) + Blanks(2));
    EXPECT_EQ(Cells(first.screen, 16, 31, 61), Blanks(31));
    EXPECT_TRUE(ImageOutsideField(first.screen, ScreenId::ScrAppPersonal, 13, 31, 61));
    EXPECT_TRUE(ImageOutsideField(first.screen, ScreenId::ScrAppPersonal, 15, 31, 61));

    for (std::int64_t at : {t.coder_question_ms, t.distro_question_ms}) {
        const Snapshot& s = At(at);
        EXPECT_EQ(Cells(s.screen, 13, 31, 70), Seq(40));
        EXPECT_TRUE(AllAttributes(s.screen, 13, 31, 70, kWhiteOnBlack));
        EXPECT_TRUE(ImageOutsideField(s.screen, ScreenId::ScrAppPersonal, 13, 31, 70));
        // From column 31 there is room for 50 of the 60 characters; the last 10 wrap to columns 1
        // to 10 of row 15, left of where the next answer starts.
        EXPECT_EQ(Cells(s.screen, 14, 31, 80), typing.Personal[1].substr(0, 50));
        EXPECT_EQ(Cells(s.screen, 15, 1, 10), typing.Personal[1].substr(50));
        EXPECT_EQ(Cells(s.screen, 15, 31, 43), "7 Sample Lane");
        EXPECT_EQ(Cells(s.screen, 16, 31, 61), Seq(31));
        EXPECT_EQ(Cells(s.screen, 17, 31, 41), "555 123 456");
        EXPECT_EQ(Cells(s.screen, 18, 31, 41), "555 123 457");
    }
}

TEST_F(Questionnaire, QuestionsAnswerOnlyToYAndN) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        char answer;
    };
    // The second code of an extended key is judged like a character: scan code 89 is 'Y', so
    // Shift-F6 answers yes, while 72 and 80 are 'H' and 'P' and are ignored.
    const KeyEvent kUp{0, 72};          // 'H' as a scan code
    const KeyEvent kDown{0, 80};        // 'P'
    const KeyEvent kShiftF6{0, 89};     // 'Y'
    const KeyEvent kAlt2{0, 121};       // 'y'
    const KeyEvent kKeypadPlus{0, 78};  // 'N'
    const KeyEvent kAltF7{0, 110};      // 'n'
    const auto key = [](char ch) { return KeyEvent{static_cast<std::uint8_t>(ch), 0}; };
    const Case cases[] = {
        {"y", {key('y')}, 'Y'},
        {"Y", {key('Y')}, 'Y'},
        {"n", {key('n')}, 'N'},
        {"N", {key('N')}, 'N'},
        {"ignored keys first",
         {key('\r'), key('\x1b'), key(' '), key('x'), key('1'), key('\b'), key('\x03'), kUp, kDown,
          KeyEvent{0x82, 0}, key('n')},
         'N'},
        {"Shift-F6", {kShiftF6}, 'Y'},
        {"Alt-2", {kAlt2}, 'Y'},
        {"keypad +", {kKeypadPlus}, 'N'},
        {"Alt-F7", {kAltF7}, 'N'},
        // Esc and a key bunched into one read: Alt-Y means nothing here, so Esc and y; Alt-2's
        // scan code answers, so it stays Alt-2.
        {"Esc and y in one read", {KeyEvent{0, 21, 'y'}}, 'Y'},
        {"Esc and n in one read", {KeyEvent{0, 49, 'n'}}, 'N'},
        {"Esc and 2 in one read", {KeyEvent{0, 121, '2'}}, 'Y'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new console for each case starts with blanks in 0x07, so that the comparison below can
        // cover the whole screen.
        VirtualPlatform platform;
        TextConsole console{platform};
        console.SetTextColor(15);
        ApplicationAnswers answers;
        std::vector<KeyEvent> keys = c.keys;
        keys.push_back(key('Q'));  // must stay queued
        platform.ScheduleKeys(10, keys);
        EXPECT_EQ(AskYesNo(console, answers, "Are you an artist?"), c.answer);
        EXPECT_FALSE(answers.QuestionAnswered);

        // Nothing but the question and its hint was written.
        ScreenImage expected{};
        for (std::size_t i = 0; i < expected.size(); i += 2) {
            expected[i] = ' ';
            expected[i + 1] = 0x07;
        }
        const auto put = [&](int row, int column, std::string_view text) {
            for (char ch : text) {
                expected[CellOffset(column, row)] = static_cast<std::uint8_t>(ch);
                expected[CellOffset(column++, row) + 1] = kWhiteOnBlack;
            }
        };
        put(20, 31, "Are you an artist?");
        put(21, 38, "[y/n]");
        EXPECT_EQ(console.Screen(), expected);
        EXPECT_EQ(console.Cursor().column, 43);
        EXPECT_EQ(console.Cursor().row, 21);
        EXPECT_EQ(console.ReadKeyCode(), 'Q');
    }
}

TEST_F(Questionnaire, KeysTypedDuringTheIntroStartTheAlias) {
    // The 'x' ends the intro and "Glyph" stays queued for the alias field; "moth" arrives at 1000
    // ms, and together they make the example's alias. Had the intro thrown the queue away, the
    // alias would be "moth".
    platform_.ScheduleText(100, "xGlyph");
    ApplicationAnswers typing = ExampleTyping();
    typing.Personal[0] = "moth";
    TypeApplication(typing, /*intro_key=*/false);
    Run();
    EXPECT_EQ(answers_.Personal[0], "Glyphmoth");
    EXPECT_EQ(ReadWhole("zarox.app"), kExampleFile);
}

TEST_F(Questionnaire, ExtendedKeyEndingTheIntroLeavesNothingInTheAlias) {
    // The key's 0 ends the intro and its 72 must be dropped as well, or the alias would read
    // "HGlyphmoth".
    platform_.ScheduleScan(100, 72);  // Up: its scan code is the code of 'H'
    TypeApplication(ExampleTyping(), /*intro_key=*/false);
    Run();
    EXPECT_EQ(answers_.Personal[0], "Glyphmoth");
    EXPECT_EQ(ReadWhole("zarox.app"), kExampleFile);
}

TEST_F(Questionnaire, ExtendedKeyEndingTheClosingPageIsLeftForTheMenu) {
    TypeApplication(ExampleTyping(), /*intro_key=*/true, /*done_key=*/false);
    // Here the scan code isn't dropped as it is after the intro: the 0 of the Down key ends the
    // page and the 80 stays for the caller.
    Scan(80);  // Down
    Keys(" ");
    Run();
    EXPECT_TRUE(console_.KeyWaiting());
    EXPECT_EQ(console_.ReadKeyCode(), 80);
    EXPECT_EQ(console_.ReadKeyCode(), ' ');
}

TEST_F(Questionnaire, SecondApplicationHoldsOnlyItsOwnAnswers) {
    // Both applications are scheduled before the first Run. Each Run reads just its own groups,
    // and the second starts with the answers that the first left in answers_.
    TypeApplication(AllYesTyping("first "));
    ApplicationAnswers second = AllYesTyping("second ");
    second.CoderAnswer = 'n';
    second.DistroAnswer = 'N';
    const Timeline t = TypeApplication(second);
    Run();
    ASSERT_EQ(LineCount(ReadWhole("zarox.app")), 43u);
    Run();

    const std::string file = ReadWhole("zarox.app");
    // Twelve lines fewer than the 43 before: the details of coder and distro are gone, and the old
    // file was replaced rather than extended.
    EXPECT_EQ(LineCount(file), 31u);
    EXPECT_EQ(file.find("first"), std::string::npos);
    EXPECT_NE(file.find("         TYPE: second artist 1\r\n"), std::string::npos);
    // The dashes follow the N directly, so nothing of the first application's stored coder answers
    // is written.
    EXPECT_NE(file.find("        CODER: N\r\n---"), std::string::npos);
    EXPECT_NE(file.find("       DISTRO: N\r\n---"), std::string::npos);
    // The skipped pages keep the first application's answers, unseen.
    EXPECT_EQ(answers_.Coder[0], "first coder 1");
    EXPECT_EQ(answers_.Distro[5], "first distro 6");

    // Every page of the second application starts with blank fields.
    const auto blank_fields = [&](const std::vector<FieldTimes>& fields, const FormPage& page) {
        EXPECT_TRUE(ImageOutsideRows(At(fields[0].typed_ms).screen, page.screen, 0, 0))
            << static_cast<int>(page.screen);
    };
    blank_fields(t.personal, kPersonalPage);
    blank_fields(t.artist, kArtistPage);
    blank_fields(t.asset, kAssetPage);
}

// Entry 2 of the main menu runs the application on the program's own record, and the menu
// comes back with item 1 highlighted.
TEST_F(Questionnaire, RunsFromTheMainMenu) {
    ManualAudioOutput audio;
    TunePlayer tunes(audio);
    Program program{console_, tunes};
    Scan(80);  // Down to "  Zarox App '98  "
    Keys("\r");
    TypeApplication(ExampleTyping());
    // This Esc is due after the application's last key, so its snapshot shows the menu redrawn; it
    // also ends the menu, so that MainMenu returns.
    const std::int64_t menu_again_ms = Keys("\x1b");
    MainMenu(program);
    EXPECT_EQ(ReadWhole("zarox.app"), kExampleFile);
    // The menu works on the record in `program`; the fixture's answers_ takes no part here.
    ExpectAnswersEqual(program.answers, Answered(ExampleTyping()));
    const Snapshot& menu = At(menu_again_ms);
    EXPECT_EQ(Cells(menu.screen, 16, 32, 48), "   About Zarox   ");
    EXPECT_EQ(menu.screen[CellOffset(32, 16) + 1], Attribute(11, 1));
    EXPECT_EQ(Cells(menu.screen, 17, 32, 48), "  Zarox App '98  ");
    EXPECT_EQ(menu.screen[CellOffset(32, 17) + 1], Attribute(8, 0));
}

TEST_F(Questionnaire, FailedSaveEndsOnTheAssetPage) {
    // A directory with the file's name makes it impossible to open zarox.app for writing, which
    // ends the program with exit code 5.
    fs::create_directory("zarox.app");
    const Timeline t = TypeApplication(ExampleTyping());
    // Declared outside the try block so that its fields can be checked after the handler. FAIL
    // returns from the test, so the checks below run only when the exit was thrown.
    ProgramExit exit;
    try {
        Run();
        FAIL() << "the save should have failed";
    } catch (const ProgramExit& e) {
        exit = e;
    }
    EXPECT_EQ(exit.exit_code, 5);
    EXPECT_EQ(exit.message, "Runtime error 005 at 02A7:00B5.\r\n");
    // The asset page as its fields left it; the closing page never came.
    const ScreenImage& screen = console_.Screen();
    EXPECT_TRUE(ImageOutsideRows(screen, ScreenId::ScrAppAsset, 12, 16));
    // The field is 78 - 3 + 1 = 76 cells wide, so the first line has 45 characters and the second
    // 26.
    EXPECT_EQ(Cells(screen, 12, 3, 78), ExampleTyping().AssetLines[0] + Blanks(31));
    EXPECT_EQ(Cells(screen, 13, 3, 78), ExampleTyping().AssetLines[1] + Blanks(50));
    for (int row = 12; row <= 16; ++row)
        EXPECT_TRUE(ImageOutsideField(screen, ScreenId::ScrAppAsset, row, 3, 78));
    EXPECT_FALSE(console_.Cursor().Visible());
    EXPECT_EQ(console_.Cursor().column, 1);
    EXPECT_EQ(console_.Cursor().row, 1);
    // The exit stops the run before the clock gets to the closing page's key, so no snapshot
    // exists for that time.
    EXPECT_FALSE(seen_.contains(t.done_ms));
}

TEST_F(Questionnaire, CtrlBreakSavesNothing) {
    const Timeline t = TypeApplication(ExampleTyping());
    // The break falls due as the second asset line is typed. The file is written only after the
    // asset page is complete, so nothing exists yet.
    platform_.ScheduleBreak(t.asset[1].typed_ms);
    try {
        Run();
        FAIL() << "Ctrl-Break should end the program";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.exit_code, 255);
    }
    EXPECT_FALSE(fs::exists("zarox.app"));
}

}  // namespace
}  // namespace zarox
