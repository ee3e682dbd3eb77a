// Zarox '98 in a browser tab: the same program on the browser platform. After the closing
// credits (or an abnormal end) the screen says that a key runs it again, and it does.

#include <emscripten.h>

#include <string>
#include <string_view>

#include "application/application_file.h"
#include "console/browser_platform.h"
#include "console/text_console.h"
#include "music/audio_output.h"
#include "music/tune_player.h"
#include "runtime/program_exit.h"
#include "screens/prompts.h"
#include "shell/lifecycle.h"
#include "shell/program.h"

// The page's side (web/zarox_library.js).
extern "C" {
// Offers `size` bytes at `data` to the user as a download named `name`.
void zarox_offer_download(const char* name, const char* data, int size);
// Tells the page that a run ended.
void zarox_run_ended(int exit_code);
// Tells the page that the member started an application: leaving the page would lose it.
void zarox_application_begun();
}

namespace zarox {
namespace {

constexpr std::string_view kRunAgain = "Press a key to run Zarox '98 again.";
constexpr int kRunAgainRow = 13;

// Offers the application file's text for `answers` to the member as a download.
void OfferApplication(const ApplicationAnswers& answers) {
    const std::string text = ApplicationFileText(answers);
    zarox_offer_download(std::string(kApplicationFileName).c_str(), text.data(),
                         static_cast<int>(text.size()));
}

// The browser's save: the file in the page's memory, as the terminal program writes it, so
// that a save fails there as it would on a disk; then the member gets it as a download.
void SaveAndOffer(const ApplicationAnswers& answers) {
    WriteApplicationFile(answers);
    OfferApplication(answers);
}

// One run of the program; the message of an abnormal end, empty after a normal one.
std::string RunOnce(BrowserPlatform& platform, AudioOutput& audio) {
    TextConsole console(platform);
    TunePlayer tunes(audio);
    Program program{console, tunes};
    program.save = SaveAndOffer;
    program.application_begun = zarox_application_begun;
    try {
        const int exit_code = RunZarox(program, {});
        zarox_run_ended(exit_code);
        return "";
    } catch (const ProgramExit& exit) {
        tunes.TuneStop();
        // The save failed, not the answers: they are offered as the file would have been.
        if (exit.cause == ExitCause::kFailedSave) OfferApplication(program.answers);
        zarox_run_ended(exit.exit_code);
        return exit.message;
    }
}

// The black screen between runs, in the program's colours; waits for a key.
void WaitToRunAgain(BrowserPlatform& platform, const std::string& message) {
    TextConsole console(platform);
    HideCursor(console);
    console.SetTextBackground(kBlack);
    console.SetTextColor(kLightGrey);
    console.ClearWindow();
    if (!message.empty()) {
        console.MoveCursor(1, 1);
        console.WriteText(message);
    }
    console.SetTextColor(kWhite);
    WriteCentered(console, kRunAgainRow, kCentreColumn, kRunAgain);
    try {
        if (console.ReadKeyCode() == 0) console.ReadKeyCode();
    } catch (const ProgramExit&) {
        // Ctrl-Break here also runs it again.
    }
}

}  // namespace
}  // namespace zarox

int main() {
    zarox::BrowserPlatform platform;
    // The music plays in the page's audio engine, which has its tune player and output of its
    // own (music/browser_tune_player.cpp hands it this program's calls): nothing plays here.
    zarox::SilentAudioOutput no_output;
    for (;;) {
        const std::string message = zarox::RunOnce(platform, no_output);
        zarox::WaitToRunAgain(platform, message);
    }
}
