#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "application/application_answers.h"
#include "application/application_file.h"
#include "console/text_console.h"
#include "screens/screen_table.h"

namespace zarox {

// One input field: a screen row and its first and last column (1-based, inclusive). It lies
// one blank cell inside the brackets that the page's image draws on that row.
struct FormField {
    int row = 0;
    int first_column = 0;
    int last_column = 0;
};

// The fields of one form page: one per row from first_row to last_row, all spanning the same
// columns. Field i (from 1, top to bottom) fills answer i of the page's group.
struct FormPage {
    ScreenId screen = ScreenId::ScrAppPersonal;
    int first_row = 0;
    int last_row = 0;
    int first_column = 0;
    int last_column = 0;

    constexpr int FieldCount() const { return last_row - first_row + 1; }
    constexpr int Width() const { return last_column - first_column + 1; }
    // Field `index` (1-based) of the page.
    constexpr FormField Field(int index) const {
        return {first_row + index - 1, first_column, last_column};
    }
};

//                                    screen                  rows    columns
inline constexpr FormPage kPersonalPage{ScreenId::ScrAppPersonal, 13, 18, 31, 61};
inline constexpr FormPage kArtistPage{ScreenId::ScrAppArtist, 12, 19, 39, 68};
inline constexpr FormPage kCoderPage{ScreenId::ScrAppCoder, 12, 17, 39, 68};
inline constexpr FormPage kDistroPage{ScreenId::ScrAppDistro, 12, 17, 39, 68};
inline constexpr FormPage kAssetPage{ScreenId::ScrAppAsset, 12, 16, 3, 78};

// The yes/no questions, asked over the personal page.
inline constexpr std::string_view kArtistQuestion = "Are you an artist?";
inline constexpr std::string_view kCoderQuestion = "Are you a coder?";
inline constexpr std::string_view kDistroQuestion = "Do you want to run a distro board?";

// The membership application (main menu entry 2): intro, personal page, the three questions
// with their optional pages, the five asset lines, the save (`save`, which writes the file
// "zarox.app"), the closing page.
// Expects the whole screen as window and background 0; returns with the whole screen as
// window, the screen cleared, the cursor hidden and foreground kWhite. Overwrites each answer of
// `answers` as it asks for it and never clears the others; the music plays on untouched. A
// failed save throws ProgramExit (the fatal file error) with the asset page still on the screen.
void RunQuestionnaire(TextConsole& console, ApplicationAnswers& answers,
                      const SaveApplication& save);

// Reads `answer` through a one-row window on the field's row: the line input echoes there,
// then the accepted answer is written again from the field's first cell, so that the field
// shows the answer's last (length mod width) characters. Leaves that window active.
void ReadField(TextConsole& console, const FormField& field, std::string& answer);
// ReadField for every field of `page`, top to bottom, into `answers`; the window stays on the
// last field's row.
void ReadPage(TextConsole& console, const FormPage& page, std::span<std::string> answers);

// Writes the question centred on row 20 and "[y/n]" on row 21 in the current colours, then
// reads key codes until one is y, Y, n or N (others are dropped silently); returns 'Y' or
// 'N'. Uses answers.QuestionAnswered as its done-flag and leaves it false.
char AskYesNo(TextConsole& console, ApplicationAnswers& answers, std::string_view question);

// Clears the window, shows the personal page and writes the six personal answers whole from
// column 31 of rows 13 to 18 in kWhite (a long answer runs on over the next rows).
void ShowPersonalAnswers(TextConsole& console, const ApplicationAnswers& answers);

}  // namespace zarox
