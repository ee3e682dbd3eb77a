/*
 * Holds one filled-in application twice, as the answers object and as the exact text of its file,
 * so a test can check either against the other. Neither is derived from the other, so a changed
 * value has to be edited in both.
 */
#pragma once

// The example application of the file format, shared by the file and questionnaire tests:
// N to all three questions, two of the five free lines filled.

#include <string_view>

#include "application/application_answers.h"

namespace zarox::testing {

inline ApplicationAnswers ExampleAnswers() {
    ApplicationAnswers answers;
    // The fourth entry continues the address: in kExampleFile it stands under ADDRESS without a
    // label.
    answers.Personal = {"Glyphmoth",    "Robin Example", "7 Sample Lane",
                        "Exampleville", "555 123 456",   "555 123 457"};
    answers.ArtistAnswer = 'N';
    answers.CoderAnswer = 'N';
    answers.DistroAnswer = 'N';
    // The three empty entries still take up a bare CRLF each in kExampleFile.
    answers.AssetLines = {"I draw text art every night and would like to",
                          "learn more from the group.", "", "", ""};
    return answers;
}

// Labels end with their colon in column 14, so values start in column 16, the unlabelled address
// line included.
inline constexpr std::string_view kExampleFile =
    "----------------------------------\r\n"
    "::> application for membership <::\r\n"
    "----------------------------------\r\n"
    "        ALIAS: Glyphmoth\r\n"
    "    REAL NAME: Robin Example\r\n"
    "      ADDRESS: 7 Sample Lane\r\n"
    "               Exampleville\r\n"
    "        VOICE: 555 123 456\r\n"
    "         DATA: 555 123 457\r\n"
    "---------------------------------\r\n"
    "       ARTIST: N\r\n"
    "---------------------------------\r\n"
    "        CODER: N\r\n"
    "---------------------------------\r\n"
    "       DISTRO: N\r\n"
    "---------------------------------\r\n"
    "I draw text art every night and would like to\r\n"
    "learn more from the group.\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "---------------------------------\r\n"
    "          end of file\r\n";

}  // namespace zarox::testing
