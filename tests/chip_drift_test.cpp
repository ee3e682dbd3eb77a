// What the tune player plays, against what AdPlug alone makes of the same module on the same
// emulator: AdPlug's own HSC player ticking a Nuked OPL3 at the chip's rate, its samples
// taken through the card's output stage (the resampler and the output capacitor). The
// reference is made afresh from each module, so it follows the shipped tunes whenever their
// scores change; what it watches is the program's own path to the chip: the register writes
// (replay, fade decorator), the chip's rate and the tick.
//
// The comparison is per replay tick: the difference may be at most -40 dB against the
// reference's level there. The fault cases show that a wrong register write, a wrong rate
// and a wrong tick each break it. A fingerprint of SMKEREM.HSC kept in tests/data watches
// AdPlug's emulator itself.

#include <adplug/fprovide.h>
#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/opl_chip.h"
#include "music/resampler.h"
#include "music/tune_player.h"

namespace zarox {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 4.0;
constexpr double kToleranceDb = -40.0;
// Below this level (in 16-bit steps, RMS) a tick counts as silence, and the difference is
// measured against it instead.
constexpr double kSilenceRms = 8.0;

// How the reference is made; the defaults are the correct ones, the rest inject one fault.
struct Recipe {
    int chip_rate_hz = kOplRateHz;
    int tick_base_hz = kOplRateHz;  // ticks come every tick_base_hz * 10 / ticks_per_ten_s
    int ticks_per_ten_s = 182;
    std::function<void(int reg, int& val)> alter;  // changes register writes on their way
};

// Nuked OPL3 with the recipe's changes to the writes; the right output is the mono one.
class AlteredNuked final : public Copl {
  public:
    AlteredNuked(int rate_hz, std::function<void(int, int&)> alter)
        : chip_(rate_hz), alter_(std::move(alter)) {}
    void write(int reg, int val) override {
        if (alter_) alter_(reg, val);
        chip_.write(reg, val);
    }
    void init() override { chip_.init(); }
    void update(short* buf, int samples) override { chip_.update(buf, samples); }

  private:
    CNemuopl chip_;
    std::function<void(int, int&)> alter_;
};

// `seconds` of the module through AdPlug alone, at the chip's rate. The player's rewind is
// played out for 1024 samples before the first tick, as the program does (the card was
// programmed before the timer started).
std::vector<std::int16_t> RenderThroughAdplug(const fs::path& module, double seconds,
                                              const Recipe& recipe) {
    // AdPlug knows an HSC module by its file name's ending.
    const fs::path copy =
        fs::path(::testing::TempDir()) / ("chip_drift_" + std::to_string(getpid()) + "_module.hsc");
    fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
    AlteredNuked chip(recipe.chip_rate_hz, recipe.alter);
    // The player leaves its channel table uninitialised; zeroed storage makes it repeatable.
    const std::unique_ptr<void, void (*)(void*)> storage(::operator new(sizeof(ChscPlayer)),
                                                         [](void* p) { ::operator delete(p); });
    std::memset(storage.get(), 0, sizeof(ChscPlayer));
    auto* player = new (storage.get()) ChscPlayer(&chip);
    const CProvider_Filesystem files;
    const bool loaded = player->load(copy.string(), files);
    fs::remove(copy);
    std::vector<std::int16_t> mono;
    if (!loaded) {
        player->~ChscPlayer();
        return mono;
    }
    std::vector<short> stereo(2 * 4096);
    chip.update(stereo.data(), 1024);
    const auto total = static_cast<std::size_t>(seconds * kOplRateHz);
    std::uint64_t remainder = 0;
    while (mono.size() < total) {
        player->update();
        remainder += static_cast<std::uint64_t>(recipe.tick_base_hz) * 10;
        const auto count = static_cast<int>(remainder / recipe.ticks_per_ten_s);
        remainder %= static_cast<std::uint64_t>(recipe.ticks_per_ten_s);
        for (int done = 0; done < count;) {
            const int step = std::min(count - done, 4096);
            chip.update(stereo.data(), step);
            for (int i = 0; i < step; ++i)
                mono.push_back(stereo[static_cast<std::size_t>(2 * i + 1)]);
            done += step;
        }
    }
    mono.resize(total);
    player->~ChscPlayer();
    return mono;
}

// Chip samples from a buffer, silence after its end.
class BufferedChip final : public ChipSamples {
  public:
    explicit BufferedChip(const std::vector<std::int16_t>& samples) : samples_(samples) {}
    void Fill(std::span<std::int16_t> out) override {
        for (std::int16_t& sample : out) {
            sample = next_ < samples_.size() ? samples_[next_] : 0;
            ++next_;
        }
    }

  private:
    const std::vector<std::int16_t>& samples_;
    std::size_t next_ = 0;
};

// The reference at the output's rate, through the same output stage as the card's.
std::vector<std::int16_t> AtOutputRate(const std::vector<std::int16_t>& chip_samples, int rate_hz,
                                       std::size_t count) {
    Resampler resampler(kOplRateHz, rate_hz);
    DcBlocker dc_blocker(rate_hz);
    BufferedChip chip(chip_samples);
    std::vector<float> resampled(count);
    resampler.Render(std::span<float>(resampled), chip);
    std::vector<std::int16_t> out(count);
    dc_blocker.Filter(resampled, out);
    return out;
}

std::vector<std::int16_t> ThroughTunePlayer(const fs::path& module, int rate_hz,
                                            std::size_t count) {
    ManualAudioOutput output(rate_hz);
    TunePlayer player(output);
    if (!player.TuneLoad(module.string())) return {};
    player.TunePlay();
    if (!player.Running()) return {};
    std::vector<std::int16_t> heard;
    while (heard.size() < count) {  // in device-sized blocks, as the card asks
        const std::vector<std::int16_t> block =
            output.Pull(std::min<std::size_t>(kAudioBufferSamples, count - heard.size()));
        heard.insert(heard.end(), block.begin(), block.end());
    }
    return heard;
}

// The worst tick's difference, in dB against the reference's level in that tick.
double WorstTickDifferenceDb(const std::vector<std::int16_t>& heard,
                             const std::vector<std::int16_t>& reference, int rate_hz) {
    double worst = -200;
    const std::size_t count = std::min(heard.size(), reference.size());
    for (std::size_t tick = 0;; ++tick) {
        const std::size_t begin = tick * static_cast<std::size_t>(rate_hz) * 10 / 182;
        const std::size_t end = (tick + 1) * static_cast<std::size_t>(rate_hz) * 10 / 182;
        if (end > count) break;
        double signal = 0;
        double difference = 0;
        for (std::size_t i = begin; i < end; ++i) {
            signal += double(reference[i]) * reference[i];
            const double d = double(heard[i]) - reference[i];
            difference += d * d;
        }
        const double n = double(end - begin);
        const double level = std::max(std::sqrt(signal / n), kSilenceRms);
        worst = std::max(worst, 20 * std::log10(std::sqrt(difference / n) / level + 1e-10));
    }
    return worst;
}

struct Module {
    std::string name;
    fs::path path;
};

std::vector<Module> Modules() {
    std::vector<Module> modules;
    for (int n = 1; n <= 4; ++n) {
        const std::string file = "zrx-info.da" + std::to_string(n);
        modules.push_back({file, fs::path(ZAROX_BUILD_DIR) / file});
    }
    const fs::path real = fs::path(ZAROX_SHARED_TESTDATA) / "SMKEREM.HSC";
    if (fs::exists(real)) modules.push_back({"SMKEREM.HSC", real});
    return modules;
}

struct Fault {
    std::string name;
    Recipe recipe;
};

std::vector<Fault> Faults() {
    return {
        {"every operator one level step (0.75 dB) quieter",
         {.alter =
              [](int reg, int& val) {
                  if (reg >= 0x40 && reg <= 0x55 && (val & 0x3F) < 0x3F) ++val;
              }}},
        {"frequency numbers one too high (a fifth of a semitone at most)",
         {.alter =
              [](int reg, int& val) {
                  if (reg >= 0xA0 && reg <= 0xA8 && val < 0xFF) ++val;
              }}},
        {"the chip run at the device's rate", {.chip_rate_hz = kAudioRateHz}},
        {"ticks counted in device samples", {.tick_base_hz = kAudioRateHz}},
        {"ticks at 18.0 Hz", {.ticks_per_ten_s = 180}},
    };
}

class ChipDrift : public ::testing::Test {
  protected:
    // The tests run on the default chip whatever the environment says.
    void SetUp() override { unsetenv("ZAROX_OPL"); }
};

TEST_F(ChipDrift, TunePlayerSoundsAsAdplugAloneOnTheSameChip) {
    struct Case {
        std::string module;
        int rate_hz;
    };
    std::vector<Case> cases;
    for (const Module& module : Modules()) cases.push_back({module.name, kAudioRateHz});
    cases.push_back({"zrx-info.da1", 44100});
    // The browser's output runs at the chip's own rate: the samples pass through unresampled.
    cases.push_back({"zrx-info.da1", kOplRateHz});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + " at " + std::to_string(c.rate_hz) + " Hz");
        const auto modules = Modules();
        const auto module = std::find_if(modules.begin(), modules.end(),
                                         [&](const Module& m) { return m.name == c.module; });
        ASSERT_TRUE(fs::exists(module->path)) << module->path << ": the build makes it";
        const auto count = static_cast<std::size_t>(kSeconds * c.rate_hz);
        const std::vector<std::int16_t> heard = ThroughTunePlayer(module->path, c.rate_hz, count);
        ASSERT_EQ(heard.size(), count);
        const std::vector<std::int16_t> reference =
            AtOutputRate(RenderThroughAdplug(module->path, kSeconds + 0.1, {}), c.rate_hz, count);
        double energy = 0;
        for (const std::int16_t s : reference) energy += double(s) * s;
        ASSERT_GT(std::sqrt(energy / double(count)), 300.0) << "the reference is silent";
        EXPECT_LT(WorstTickDifferenceDb(heard, reference, c.rate_hz), kToleranceDb);
    }
}

// Each fault, made in the reference instead of the program, is told apart by the same
// comparison: the test above fails on any of them.
TEST_F(ChipDrift, WrongWritesRateOrTickAreTold) {
    const std::vector<Fault> faults = Faults();
    for (const Module& module : Modules()) {
        SCOPED_TRACE(module.name);
        ASSERT_TRUE(fs::exists(module.path)) << module.path << ": the build makes it";
        const auto count = static_cast<std::size_t>(kSeconds * kAudioRateHz);
        const std::vector<std::int16_t> heard = ThroughTunePlayer(module.path, kAudioRateHz, count);
        for (const Fault& fault : faults) {
            const std::vector<std::int16_t> faulty =
                AtOutputRate(RenderThroughAdplug(module.path, kSeconds + 0.1, fault.recipe),
                             kAudioRateHz, count);
            EXPECT_GT(WorstTickDifferenceDb(heard, faulty, kAudioRateHz), kToleranceDb + 10)
                << fault.name;
        }
    }
}

// ---- The chip itself, against a fingerprint kept in the repository -------------------------
//
// The tests above follow AdPlug wherever it goes. This one notices when AdPlug's emulator
// itself sounds different: the first 10 s of SMKEREM.HSC through AdPlug alone, at the chip's
// rate, as two figures a tick (level, and the level of the sample-to-sample difference
// against it, which follows the brightness), against the figures this chip gave when they
// were written. After a deliberate change of emulator, write them again with
//   ZAROX_WRITE_FINGERPRINT=1 build/chip_drift_test --gtest_filter='*Fingerprint*'

constexpr double kFingerprintSeconds = 10.0;
constexpr double kFingerprintToleranceDb = 0.1;
constexpr double kFingerprintQuietDb = -60.0;  // quieter ticks are not compared

struct TickFigures {
    double level_db;
    double brightness_db;
};

std::vector<TickFigures> Fingerprint(const std::vector<std::int16_t>& samples) {
    std::vector<TickFigures> figures;
    for (std::size_t tick = 0;; ++tick) {
        const std::size_t begin = tick * kOplRateHz * 10 / 182;
        const std::size_t end = (tick + 1) * kOplRateHz * 10 / 182;
        if (end > samples.size()) break;
        double energy = 0;
        double change = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const double x = samples[i] / 32768.0;
            const double d = i > 0 ? x - samples[i - 1] / 32768.0 : x;
            energy += x * x;
            change += d * d;
        }
        const double level = 10 * std::log10(energy / double(end - begin) + 1e-12);
        const double bright = 10 * std::log10(change / double(end - begin) + 1e-12) - level;
        figures.push_back({level, bright});
    }
    return figures;
}

// The largest difference, in dB, between two fingerprints over the ticks loud in `expected`.
double FingerprintDifferenceDb(const std::vector<TickFigures>& heard,
                               const std::vector<TickFigures>& expected) {
    double worst = heard.size() == expected.size() ? 0 : 1000;
    for (std::size_t i = 0; i < heard.size() && i < expected.size(); ++i) {
        if (expected[i].level_db < kFingerprintQuietDb) continue;
        worst = std::max({worst, std::abs(heard[i].level_db - expected[i].level_db),
                          std::abs(heard[i].brightness_db - expected[i].brightness_db)});
    }
    return worst;
}

fs::path FingerprintFile() {
    return fs::path(__FILE__).parent_path() / "data" / "smkerem_chip_fingerprint.txt";
}

std::vector<TickFigures> ReadFingerprint() {
    std::vector<TickFigures> figures;
    std::FILE* file = std::fopen(FingerprintFile().c_str(), "r");
    if (file == nullptr) return figures;
    char line[128];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        TickFigures tick{};
        if (line[0] != '#' &&
            std::sscanf(line, "%lf %lf", &tick.level_db, &tick.brightness_db) == 2) {
            figures.push_back(tick);
        }
    }
    std::fclose(file);
    return figures;
}

TEST_F(ChipDrift, SmkeremMatchesTheChipsFingerprint) {
    const fs::path module = fs::path(ZAROX_SHARED_TESTDATA) / "SMKEREM.HSC";
    if (!fs::exists(module)) GTEST_SKIP() << module << " is not here";
    const std::vector<TickFigures> now =
        Fingerprint(RenderThroughAdplug(module, kFingerprintSeconds, {}));
    if (std::getenv("ZAROX_WRITE_FINGERPRINT") != nullptr) {
        std::FILE* file = std::fopen(FingerprintFile().c_str(), "w");
        ASSERT_NE(file, nullptr) << FingerprintFile();
        std::fprintf(file,
                     "# SMKEREM.HSC, first %.0f s through AdPlug's HSC player on %s at %d Hz:"
                     " per tick, level and brightness in dB\n",
                     kFingerprintSeconds, EmulatorName(OplEmulator::kNuked), kOplRateHz);
        for (const TickFigures& tick : now) {
            std::fprintf(file, "%.3f %.3f\n", tick.level_db, tick.brightness_db);
        }
        ASSERT_EQ(std::fclose(file), 0);
    }
    const std::vector<TickFigures> expected = ReadFingerprint();
    ASSERT_EQ(expected.size(), now.size()) << FingerprintFile();
    EXPECT_LT(FingerprintDifferenceDb(now, expected), kFingerprintToleranceDb);
    // The same faults as above each leave the fingerprint too.
    for (const Fault& fault : Faults()) {
        EXPECT_GT(FingerprintDifferenceDb(
                      Fingerprint(RenderThroughAdplug(module, kFingerprintSeconds, fault.recipe)),
                      expected),
                  2 * kFingerprintToleranceDb)
            << fault.name;
    }
}

}  // namespace
}  // namespace zarox
