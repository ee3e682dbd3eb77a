#pragma once

// A whole program on the virtual backend: console, tune player on a manual audio output that
// renders as the virtual clock moves, the program context, and a temporary working folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/virtual_platform.h"
#include "hsc_fixture.h"
#include "music/audio_output.h"
#include "music/tune_player.h"
#include "scratch_directory.h"
#include "shell/program.h"

namespace zarox::testing {

// A one-pattern HSC module: channel 0 holds one steady sine, `note` (1-96), for ever.
// Different notes make tunes that can be told apart by their pitch.
inline std::vector<std::uint8_t> SteadyNoteModule(std::uint8_t note) {
    testing::Instrument sine = testing::HeldTone();
    sine[static_cast<std::size_t>(hsc::InstrumentByte::kModulatorLevel)] = 0x3F;
    testing::HscFixture module(1);
    module.SetInstrument(0, sine);
    module.SetCell(0, 0, 0, note);
    return module.Bytes();
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class Scenario : public ::testing::Test {
  protected:
    Scenario() {
        platform.OnAdvance([this](std::int64_t now_us) {
            const auto samples = audio.PullUntilMs(static_cast<std::uint64_t>(now_us / 1000));
            heard.insert(heard.end(), samples.begin(), samples.end());
        });
    }

    // Root-mean-square level of what was heard between two virtual times.
    double Rms(std::int64_t from_ms, std::int64_t to_ms) const {
        const auto rate = static_cast<std::int64_t>(audio.RateHz());
        const auto begin =
            static_cast<std::size_t>(std::max<std::int64_t>(0, from_ms * rate / 1000));
        const auto end = std::min(heard.size(), static_cast<std::size_t>(to_ms * rate / 1000));
        if (end <= begin) return 0;
        double sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum += double(heard[i]) * heard[i];
        return std::sqrt(sum / double(end - begin));
    }

    // Rising zero crossings per second between two virtual times: the pitch of a steady note.
    double CrossingsPerSecond(std::int64_t from_ms, std::int64_t to_ms) const {
        const auto rate = static_cast<std::int64_t>(audio.RateHz());
        const auto begin = static_cast<std::size_t>(from_ms * rate / 1000);
        const auto end = std::min(heard.size(), static_cast<std::size_t>(to_ms * rate / 1000));
        int crossings = 0;
        for (std::size_t i = begin + 1; i < end; ++i)
            if (heard[i - 1] < 0 && heard[i] >= 0) ++crossings;
        return end > begin ? crossings * double(rate) / double(end - begin) : 0;
    }

    std::string RowText(int row, int from = 1, int to = 80) const {
        std::string text;
        for (int column = from; column <= to; ++column)
            text.push_back(static_cast<char>(console.CharAt(column, row)));
        return text;
    }

    VirtualPlatform platform;
    TextConsole console{platform};
    ManualAudioOutput audio;
    TunePlayer tunes{audio};
    Program program{console, tunes};
    std::vector<std::int16_t> heard;

  private:
    ScratchDirectory dir_{"zarox-scenario"};
    WorkingDirectory in_dir_{dir_.Path()};
};

}  // namespace zarox::testing
