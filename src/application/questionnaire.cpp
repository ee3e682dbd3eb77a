/*
 * Takes the member through the application form on the text console and hands the collected
 * answers to a save callback. RunQuestionnaire sets the order: intro, personal page, three yes/no
 * questions that each may open a page of their own, asset lines, save, closing screen. Pages are
 * read field by field through a console window narrowed to one field, so the whole screen has to
 * be restored after each page. Everything typed lands in the caller's ApplicationAnswers, which
 * also carries the flag that ends the key loop of a question.
 */
#include "application/questionnaire.h"

#include <cstdint>
#include <tuple>

#include "application/application_file.h"
#include "screens/prompts.h"

namespace zarox {
namespace {

// ReadPage indexes the answers by field number with no bounds check, so a page with more fields
// than its array has strings would write past the end. Comparing the two counts at compile time
// rules that out.
template <typename Group>
constexpr bool Fits(const FormPage& page) {
    return page.FieldCount() == static_cast<int>(std::tuple_size_v<Group>);
}
static_assert(Fits<decltype(ApplicationAnswers::Personal)>(kPersonalPage));
static_assert(Fits<decltype(ApplicationAnswers::Artist)>(kArtistPage));
static_assert(Fits<decltype(ApplicationAnswers::Coder)>(kCoderPage));
static_assert(Fits<decltype(ApplicationAnswers::Distro)>(kDistroPage));
static_assert(Fits<decltype(ApplicationAnswers::AssetLines)>(kAssetPage));

constexpr int kQuestionRow = 20;
constexpr std::string_view kYesNoHint = "[y/n]";
constexpr int kPersonalAnswerColumn = 31;
// Six personal answers from row 13 end at row 18, which keeps them clear of the question on row
// 20.
constexpr int kPersonalAnswerTopRow = 13;
constexpr PcColour kAnswerColour = kWhite;

// Needed after every ReadPage, because the window is still the single row of the last field read.
void RestoreWholeScreen(TextConsole& console) {
    console.SetWindow(1, 1, kScreenColumns, kScreenRows);
    HideCursor(console);
}

// Steps 5 and 7: an optional page after its Y.
void FillOptionalPage(TextConsole& console, const FormPage& page, std::span<std::string> answers) {
    console.ClearWindow();
    ShowCursor(console);
    console.ShowScreen(Image(page.screen));
    console.SetTextColor(kAnswerColour);
    ReadPage(console, page, answers);
    RestoreWholeScreen(console);
}

}  // namespace

// The window stays on this field when the function returns; the caller widens it again.
void ReadField(TextConsole& console, const FormField& field, std::string& answer) {
    console.SetWindow(field.first_column, field.row, field.last_column, field.row);
    answer = console.ReadLine();
    console.WriteText(answer);
}

void ReadPage(TextConsole& console, const FormPage& page, std::span<std::string> answers) {
    // Fields are numbered from 1 and answers from 0: field 1 fills answers[0], and field 6 of a
    // six-field page fills answers[5].
    for (int index = 1; index <= page.FieldCount(); ++index) {
        ReadField(console, page.Field(index), answers[static_cast<std::size_t>(index - 1)]);
    }
}

char AskYesNo(TextConsole& console, ApplicationAnswers& answers, std::string_view question) {
    WriteCentered(console, kQuestionRow, kCentreColumn, question);
    WriteCentered(console, kQuestionRow + 1, kCentreColumn, kYesNoHint);
    // A flag left true would skip the loop and return 0, which is neither answer.
    answers.QuestionAnswered = false;
    char answer = 0;
    // The codes that answer, which an extended key's scan code answers too (Alt-2's is 'y'):
    // an Alt key that came as Esc and a key in one read stays the Alt key where it answers.
    static constexpr std::uint8_t kAnswerCodes[] = {'Y', 'y', 'N', 'n'};
    while (!answers.QuestionAnswered) {
        std::uint8_t code = console.ReadKeyCode(kAnswerCodes);
        // Folds lower case to upper: 'y' is 121, and 121 - 97 + 65 gives 89, 'Y'. Other keys just
        // go round the loop again, so only 'Y' or 'N' is returned.
        if (code >= 'a' && code <= 'z') code = static_cast<std::uint8_t>(code - 'a' + 'A');
        answer = static_cast<char>(code);
        if (answer == 'Y' || answer == 'N') answers.QuestionAnswered = true;
    }
    answers.QuestionAnswered = false;
    return answer;
}

void ShowPersonalAnswers(TextConsole& console, const ApplicationAnswers& answers) {
    console.ClearWindow();
    console.ShowScreen(Image(ScreenId::ScrAppPersonal));
    console.SetTextColor(kAnswerColour);
    for (int i = 0; i < static_cast<int>(answers.Personal.size()); ++i) {
        console.MoveCursor(kPersonalAnswerColumn, kPersonalAnswerTopRow + i);
        console.WriteText(answers.Personal[static_cast<std::size_t>(i)]);
    }
}

void RunQuestionnaire(TextConsole& console, ApplicationAnswers& answers,
                      const SaveApplication& save) {
    answers.QuestionAnswered = false;

    console.ClearWindow();
    console.ShowScreen(Image(ScreenId::ScrAppIntro));
    WaitKeyPrompt(console);

    console.ClearWindow();
    console.ShowScreen(Image(kPersonalPage.screen));
    console.SetTextColor(kAnswerColour);
    ReadPage(console, kPersonalPage, answers.Personal);
    RestoreWholeScreen(console);

    // The first question stands over the personal page as its fields left it.
    answers.ArtistAnswer = AskYesNo(console, answers, kArtistQuestion);
    // After an 'N' the group's strings stay untouched; ApplicationFileText leaves out a section
    // whose answer is not 'Y'.
    if (answers.ArtistAnswer == 'Y') FillOptionalPage(console, kArtistPage, answers.Artist);

    ShowPersonalAnswers(console, answers);
    answers.CoderAnswer = AskYesNo(console, answers, kCoderQuestion);
    if (answers.CoderAnswer == 'Y') FillOptionalPage(console, kCoderPage, answers.Coder);

    ShowPersonalAnswers(console, answers);
    HideCursor(console);
    answers.DistroAnswer = AskYesNo(console, answers, kDistroQuestion);
    if (answers.DistroAnswer == 'Y') {
        // This page shows the cursor before it clears, unlike the other two.
        ShowCursor(console);
        console.ClearWindow();
        console.ShowScreen(Image(kDistroPage.screen));
        console.SetTextColor(kAnswerColour);
        ReadPage(console, kDistroPage, answers.Distro);
        RestoreWholeScreen(console);
    }

    // The asset lines are typed in the colours still in force: white on black.
    ShowCursor(console);
    console.ClearWindow();
    console.ShowScreen(Image(kAssetPage.screen));
    ReadPage(console, kAssetPage, answers.AssetLines);
    RestoreWholeScreen(console);

    // Runs once all answers are in. A failed save throws, so the closing screen appears only after
    // a save that returned.
    save(answers);

    console.ClearWindow();
    console.ShowScreen(Image(ScreenId::ScrAppDone));
    WaitKeyPrompt(console);

    console.ClearWindow();
    HideCursor(console);
}

}  // namespace zarox
