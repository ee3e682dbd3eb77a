// One journey through every entry of the main menu in the real program on a pty, with SDL's
// disk audio driver recording what would have been heard.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <thread>

#include "disk_audio.h"
#include "pty_harness.h"
#include "scenario_fixture.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

using zarox::testing::ScratchDirectory;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kUp = "\x1b[A";

class Journey : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        audio_ = (dir_ / "audio.raw").string();
    }

    // Samples recorded so far: the position in the recording that stands for "now".
    std::size_t SamplesNow() const {
        struct stat info = {};
        return ::stat(audio_.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) / 2 : 0;
    }

    PtyOptions Options() const {
        PtyOptions options;
        options.working_directory = dir_.string();
        for (auto& [name, value] : options.environment)
            if (name == "SDL_AUDIODRIVER") value = "disk";
        options.environment.emplace_back("SDL_DISKAUDIOFILE", audio_);
        return options;
    }

    ScratchDirectory scratch_{"zarox-e2e-journey"};
    fs::path dir_;
    std::string audio_;
};

bool MenuHighlightsItemOne(PtySession& session, int top_row) {
    return session.Screen().CellBackground(32, top_row) == Rgb{0x00, 0x00, 0xAA} &&
           session.Screen().CellBackground(32, top_row + 1) == Rgb{0x00, 0x00, 0x00};
}

TEST_F(Journey, EveryEntryOfTheMainMenuMusicAndTheFadeAtTheEnd) {
    using zarox::testing::SteadyNoteModule;
    using zarox::testing::WriteFile;
    WriteFile(dir_ / "zrx-info.da1", SteadyNoteModule(49));
    WriteFile(dir_ / "zrx-info.da2", SteadyNoteModule(61));  // an octave above
    WriteFile(dir_ / "zrx-info.da4", SteadyNoteModule(37));  // an octave below; da3 missing
    constexpr double kRate = 48000;

    PtySession session(Options());
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    EXPECT_TRUE(session.WaitForScreenText("Z a r o x   e m a g  # 1")) << session.Dump();

    // About: the newsletter and its prompt; a letter brings the menu back.
    session.Send("\r");
    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    EXPECT_TRUE(session.WaitForScreenText("Nullzone")) << session.Dump();
    session.Send("x");
    ASSERT_TRUE(session.WaitFor([&] { return MenuHighlightsItemOne(session, 16); }))
        << session.Dump();

    // Member list: the roster scrolls in blue until a key.
    session.Send(std::string(kDown) + std::string(kDown) + "\r");
    ASSERT_TRUE(session.WaitForScreenText("Zarox '98  ..  Prezident - Nightowl")) << session.Dump();
    EXPECT_EQ(session.CellFg(10, 21), (Rgb{0x00, 0x00, 0xAA}));
    ASSERT_TRUE(session.WaitFor(
        [&] {
            return session.Row(21).find("Memberz") != std::string::npos &&
                   session.Row(21).find("Zarox '98") == std::string::npos;
        },
        milliseconds(8000)))
        << "the text moves" << session.Dump();
    session.Send(std::string(kUp));  // leaves the list; its scan code moves the menu to Leave
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Screen().CellBackground(32, 20) == Rgb{0x00, 0x00, 0xAA};
    })) << session.Dump();

    // Music menu: the first tune, then Crisis, then the missing Rage, then Darkness.
    session.Send(std::string(kUp) + "\r");  // from Leave up to Music Options
    ASSERT_TRUE(session.WaitForText(32, 18, "  Schizophrenia  ")) << session.Dump();
    EXPECT_TRUE(session.WaitForScreenText("M u s i c   o p t i o n s")) << session.Dump();
    const auto samples_now = [&] { return SamplesNow(); };
    const auto play_for = [&](std::string_view keys) {
        return PlayFor(session, keys, samples_now);
    };
    const auto first = play_for("");
    const auto crisis = play_for(std::string(kDown) + "\r");
    ASSERT_TRUE(session.WaitFor([&] { return MenuHighlightsItemOne(session, 18); }))
        << session.Dump();
    const auto rage = play_for(std::string(kDown) + std::string(kDown) + "\r");
    const auto darkness =
        play_for(std::string(kDown) + std::string(kDown) + std::string(kDown) + "\r");
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitFor([&] { return MenuHighlightsItemOne(session, 16); }))
        << session.Dump();

    // Leave: the credits, the fade, exit code 0, the terminal as it was.
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForText(33, 12, "c")) << session.Dump();
    const std::size_t credits = SamplesNow();
    ASSERT_TRUE(session.WaitForText(36, 12, "zarox '98")) << session.Dump();
    const ExitStatus status = session.WaitExit(std::chrono::seconds(20));
    ASSERT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(ModesLeftBehind(session.Output()), "");
    EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()));

    const std::vector<std::int16_t> heard = ReadDiskAudio(audio_);
    ASSERT_GT(heard.size(), credits);
    const auto part = [&](Stretch stretch) { return Part(heard, stretch); };
    const double base = Pitch(part(first), kRate);
    EXPECT_GT(Rms(part(first)), 1000);
    EXPECT_NEAR(Pitch(part(crisis), kRate) / base, 2.0, 0.1);
    EXPECT_LT(Rms(part(rage)), 1.0) << "a missing tune leaves silence";
    EXPECT_NEAR(Pitch(part(darkness), kRate) / base, 0.5, 0.05);

    // The fade starts about 2.5 s into the credits and is cut 2 s later, much quieter.
    const auto at = [&](double seconds) { return credits + std::size_t(seconds * kRate); };
    ASSERT_GT(heard.size(), at(4.3));
    const double before_fade =
        Rms(std::span<const std::int16_t>(heard).subspan(at(1.5), std::size_t(0.5 * kRate)));
    const double late_fade =
        Rms(std::span<const std::int16_t>(heard).subspan(at(4.0), std::size_t(0.3 * kRate)));
    EXPECT_GT(before_fade, 1000);
    EXPECT_LT(late_fade, before_fade / 4) << "the fade runs";
    EXPECT_GT(late_fade, 1.0) << "and is cut before silence";
    EXPECT_NEAR(double(heard.size() - credits) / kRate, 4.46, 0.4)
        << "the music stops 2 s after the fade began, and the program with it";
}

}  // namespace
}  // namespace zarox::e2e
