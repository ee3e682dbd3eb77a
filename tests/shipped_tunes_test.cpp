// The four tunes the build puts beside the program: well-formed modules that AdPlug, adplay
// and the program's own tune player play for at least 90 seconds before they loop, with no
// gaps the scores do not write, no clipping, every channel sounding, and a loop that sounds
// like the first pass.

#include <adplug/hsc.h>
#include <adplug/silentopl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/hsc_format.h"
#include "music/tune_player.h"

namespace {

namespace fs = std::filesystem;
namespace hsc = zarox::hsc;
namespace opl = zarox::opl;

struct ShippedTune {
    const char* file;
    const char* title;
    double longest_rest_s;  // the longest stretch the score leaves (nearly) silent
};

constexpr ShippedTune kTunes[] = {
    {"zrx-info.da1", "Schizophrenia", 0.0},
    {"zrx-info.da2", "Crisis", 0.9},  // the half bar after the last stabs
    {"zrx-info.da3", "Rage", 0.0},
    {"zrx-info.da4", "Darkness", 0.0},
};

constexpr double kMinLoopSeconds = 90.0;
constexpr int kMinInstruments = 5;
constexpr double kWindowSeconds = 0.1;
constexpr double kQuietDb = -50.0;  // a 100 ms window below this counts as silence

std::vector<std::uint8_t> ReadTune(const ShippedTune& tune) {
    std::ifstream in(fs::path(ZAROX_BUILD_DIR) / tune.file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// AdPlug recognises a module by the ".hsc" ending of its file name.
fs::path CopyAsHsc(const ShippedTune& tune) {
    fs::path dir = fs::path(testing::TempDir()) / ("shipped_tunes_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path copy = dir / (std::string(tune.title) + ".hsc");
    fs::copy_file(fs::path(ZAROX_BUILD_DIR) / tune.file, copy,
                  fs::copy_options::overwrite_existing);
    return copy;
}

// The order positions before the end marker, and the position the song goes on at after it.
struct Order {
    std::vector<int> patterns;
    int loop_position = 0;
};

Order ReadOrder(const std::vector<std::uint8_t>& module) {
    Order order;
    for (std::size_t i = 0; i < hsc::kOrderLength; ++i) {
        const std::uint8_t entry = module[hsc::kOrderOffset + i];
        if (entry == hsc::kOrderEnd) break;
        if (entry & hsc::kOrderJump) {
            order.loop_position = entry & 0x7F;
            break;
        }
        order.patterns.push_back(entry);
    }
    return order;
}

// What the patterns play, walked in order from the start (channel k starts on instrument k).
struct Usage {
    std::set<int> instruments_played;
    std::array<int, hsc::kChannels> notes_per_channel{};
    bool percussion_mode = false;
};

Usage ReadUsage(const std::vector<std::uint8_t>& module, const Order& order) {
    Usage usage;
    std::array<int, hsc::kChannels> instrument{};
    for (std::size_t c = 0; c < hsc::kChannels; ++c) instrument[c] = static_cast<int>(c);
    for (const int pattern : order.patterns) {
        for (std::size_t row = 0; row < hsc::kRows; ++row) {
            bool pattern_break = false;
            for (std::size_t c = 0; c < hsc::kChannels; ++c) {
                const std::size_t at = hsc::CellOffset(static_cast<std::size_t>(pattern), row, c);
                const std::uint8_t note = module[at];
                const std::uint8_t effect = module[at + 1];
                if (note & hsc::kNoteInstrument) {
                    instrument[c] = effect;
                    continue;
                }
                if (effect == hsc::kEffectBreak) pattern_break = true;
                if (effect == hsc::kEffectPercussionOn) usage.percussion_mode = true;
                if (note >= 1 && note <= hsc::kNoteCount) {
                    usage.instruments_played.insert(instrument[c]);
                    ++usage.notes_per_channel[c];
                }
            }
            if (pattern_break) break;
        }
    }
    return usage;
}

// Records which voices the player keys on: the nine channels, or in percussion mode the bass
// drum, hihat and cymbal in place of channels 7 to 9.
class KeyLog final : public Copl {
  public:
    void write(int reg, int val) override {
        if (reg >= opl::kRegKeyOctave && reg < opl::kRegKeyOctave + opl::kChannels &&
            (val & opl::kKeyOn)) {
            keyed[static_cast<std::size_t>(reg - opl::kRegKeyOctave)] = true;
        }
        if (reg == opl::kRegRhythm && (val & opl::kRhythmMode)) {
            if (val & opl::kBassDrumKey) keyed[hsc::kBassDrumChannel] = true;
            if (val & opl::kHiHatKey) keyed[hsc::kHiHatChannel] = true;
            if (val & opl::kCymbalKey) keyed[hsc::kCymbalChannel] = true;
        }
    }
    void init() override {}

    std::array<bool, hsc::kChannels> keyed{};
};

// Ticks (from 0) at which the HSC player plays row 0 of `position` the first time, and at
// which it first comes back there after the song's end.
struct LoopTicks {
    long first = -1;
    long again = -1;
};

LoopTicks FindLoopTicks(const fs::path& file, int position) {
    CSilentopl chip;
    ChscPlayer player(&chip);
    CProvider_Filesystem files;
    LoopTicks ticks;
    if (!player.load(file.string(), files)) return ticks;
    const long limit = static_cast<long>(600 * hsc::kTickRateHz);
    for (long tick = 0; tick < limit && ticks.again < 0; ++tick) {
        const bool playing = player.update();
        if (!playing) {
            ticks.again = tick;  // the tick that jumped back also played the loop's first row
        } else if (ticks.first < 0 && static_cast<int>(player.getorder()) == position &&
                   player.getrow() == 1) {
            ticks.first = tick;
        }
    }
    return ticks;
}

// The tune player starts tick i at sample floor(i * rate / 18.2).
std::size_t TickSample(long tick, int rate_hz) {
    return static_cast<std::size_t>(tick) * static_cast<std::size_t>(rate_hz) * 10 /
           hsc::kTicksPerTenSeconds;
}

std::vector<double> WindowDb(const std::vector<std::int16_t>& samples, std::size_t from,
                             std::size_t count, int rate_hz) {
    const auto window = static_cast<std::size_t>(kWindowSeconds * rate_hz);
    std::vector<double> levels;
    for (std::size_t start = from;
         start + window <= from + count && start + window <= samples.size(); start += window) {
        double energy = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            energy += static_cast<double>(samples[i]) * samples[i];
        }
        levels.push_back(
            10 * std::log10(energy / static_cast<double>(window) / (32768.0 * 32768.0) + 1e-12));
    }
    return levels;
}

TEST(ShippedTunes, AreWellFormedModules) {
    for (const ShippedTune& tune : kTunes) {
        SCOPED_TRACE(tune.title);
        const std::vector<std::uint8_t> module = ReadTune(tune);
        ASSERT_GE(module.size(), hsc::ModuleBytes(1)) << tune.file << " missing or short";
        const std::size_t patterns = (module.size() - hsc::kPatternOffset) / hsc::kPatternBytes;
        EXPECT_LE(patterns, hsc::kMaxPatterns);
        EXPECT_EQ(module.size(), hsc::ModuleBytes(patterns));

        // The order list: patterns the file holds, every one of them used, then the end or a
        // jump back to a position the player accepts.
        const Order order = ReadOrder(module);
        ASSERT_FALSE(order.patterns.empty());
        std::set<int> used;
        for (const int pattern : order.patterns) {
            EXPECT_LT(pattern, static_cast<int>(patterns));
            used.insert(pattern);
        }
        EXPECT_EQ(used.size(), patterns);
        EXPECT_LT(order.loop_position, static_cast<int>(order.patterns.size()));
        EXPECT_LT(order.loop_position, static_cast<int>(patterns));

        // Instruments: at least five distinct ones play, each a real record.
        const Usage usage = ReadUsage(module, order);
        EXPECT_GE(static_cast<int>(usage.instruments_played.size()), kMinInstruments);
        for (const int instrument : usage.instruments_played) {
            ASSERT_LT(instrument, static_cast<int>(hsc::kInstrumentCount));
            const auto record = module.begin() + instrument * hsc::kInstrumentBytes;
            EXPECT_TRUE(std::any_of(record, record + hsc::kInstrumentBytes,
                                    [](std::uint8_t byte) { return byte != 0; }))
                << "instrument " << instrument;
        }
        // Drums: percussion mode with notes for the bass drum, hihat and cymbal; and notes on
        // every channel.
        EXPECT_TRUE(usage.percussion_mode);
        for (std::size_t c = 0; c < hsc::kChannels; ++c) {
            EXPECT_GT(usage.notes_per_channel[c], 0) << "channel " << c + 1;
        }
    }
}

TEST(ShippedTunes, PlayAtLeastNinetySecondsBeforeTheyLoopAndKeyEveryVoice) {
    for (const ShippedTune& tune : kTunes) {
        SCOPED_TRACE(tune.title);
        const fs::path file = CopyAsHsc(tune);
        KeyLog chip;
        ChscPlayer player(&chip);
        CProvider_Filesystem files;
        ASSERT_TRUE(player.load(file.string(), files));
        EXPECT_GE(static_cast<double>(player.songlength()) / 1000.0, kMinLoopSeconds);
        EXPECT_GE(static_cast<int>(player.getinstruments()), kMinInstruments);
        player.rewind(0);
        chip.keyed = {};
        while (player.update()) {
        }
        for (std::size_t c = 0; c < hsc::kChannels; ++c) {
            EXPECT_TRUE(chip.keyed[c]) << "voice " << c + 1 << " never sounds";
        }
    }
}

TEST(ShippedTunes, PlayInAdplay) {
    if (std::system("command -v adplay >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "adplay is not installed";
    }
    for (const ShippedTune& tune : kTunes) {
        SCOPED_TRACE(tune.title);
        const fs::path file = CopyAsHsc(tune);
        const fs::path wav = fs::path(file).replace_extension(".wav");
        const std::string command = "adplay -q -o -O disk -d '" + wav.string() + "' '" +
                                    file.string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        // One pass, written as 16-bit stereo at 44.1 kHz after a 44-byte header.
        std::ifstream in(wav, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 44u);
        const double seconds = static_cast<double>(bytes.size() - 44) / (44100 * 4);
        EXPECT_GE(seconds, kMinLoopSeconds);
        std::vector<std::int16_t> left;
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
            left.push_back(
                static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                          (static_cast<std::uint8_t>(bytes[at + 1]) << 8)));
        }
        const std::vector<double> levels = WindowDb(left, 0, left.size(), 44100);
        const auto loud =
            std::count_if(levels.begin(), levels.end(), [](double db) { return db > kQuietDb; });
        EXPECT_GT(loud, static_cast<long>(levels.size() * 9 / 10));
    }
}

TEST(ShippedTunes, PlayInTheTunePlayerWithoutGapsOrClippingAndLoopCleanly) {
    for (const ShippedTune& tune : kTunes) {
        SCOPED_TRACE(tune.title);
        const Order order = ReadOrder(ReadTune(tune));
        const LoopTicks loop = FindLoopTicks(CopyAsHsc(tune), order.loop_position);
        ASSERT_GE(loop.first, 0);
        ASSERT_GT(loop.again, loop.first);

        zarox::ManualAudioOutput output;
        zarox::TunePlayer player(output);
        ASSERT_TRUE(player.TuneLoad((fs::path(ZAROX_BUILD_DIR) / tune.file).string()));
        player.TunePlay();
        ASSERT_TRUE(player.Running());
        const int rate = output.RateHz();
        const std::size_t compare = static_cast<std::size_t>(10 * rate);
        const std::size_t first = TickSample(loop.first, rate);
        const std::size_t again = TickSample(loop.again, rate);
        const std::vector<std::int16_t> samples = output.Pull(again + compare);

        // No clipping, and no silence longer than the score's own rests, all through the
        // first pass and into the second.
        EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                                [](std::int16_t s) { return s == 32767 || s == -32768; }),
                  0);
        const std::vector<double> levels = WindowDb(samples, 0, samples.size(), rate);
        int quiet = 0;
        int longest_quiet = 0;
        for (const double db : levels) {
            quiet = db < kQuietDb ? quiet + 1 : 0;
            longest_quiet = std::max(longest_quiet, quiet);
        }
        EXPECT_LE(longest_quiet * kWindowSeconds, tune.longest_rest_s + 1e-9);

        // After the jump back the song sounds as it did the first time: after the tails of
        // the last notes have died away, every 100 ms has the loudness it had then.
        const std::vector<double> was = WindowDb(samples, first, compare, rate);
        const std::vector<double> now = WindowDb(samples, again, compare, rate);
        ASSERT_EQ(was.size(), now.size());
        const std::size_t settle = static_cast<std::size_t>(1.0 / kWindowSeconds);
        double total_difference = 0;
        double worst = 0;
        for (std::size_t i = settle; i < was.size(); ++i) {
            const double difference = std::abs(was[i] - now[i]);
            total_difference += difference;
            worst = std::max(worst, difference);
        }
        EXPECT_LT(total_difference / static_cast<double>(was.size() - settle), 0.3);
        EXPECT_LT(worst, 2.0);
        // Nor does anything hang over from before the loop in its first second.
        for (std::size_t i = 0; i < settle; ++i) {
            EXPECT_LT(now[i], was[i] + 6.0) << "window " << i << " after the loop";
        }
    }
}

}  // namespace
