#include "music/tune_player.h"

#include <adplug/adplug.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hsc_fixture.h"
#include "music/audio_output.h"
#include "music/hsc_format.h"
#include "runtime/program_exit.h"
#include "scratch_directory.h"

// ---- Faults and allocations seen by the code under test -------------------------------------
//
// The program is linked statically into this test, so its read() and close() calls resolve to
// the definitions below before libc's: a test can make them fail for one named file after it
// was opened. Every other call goes straight to the kernel.
namespace {

struct IoFault {
    std::string path;  // canonical path of the file whose calls fail; empty for none
    int error = 0;
};
IoFault read_fault;
IoFault close_fault;

bool Matches(int fd, const IoFault& fault) {
    if (fault.path.empty()) return false;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == fault.path;
}

// Live heap bytes and allocations made, counted by the replaced global operator new and delete.
std::atomic<long long> live_heap_bytes = 0;
std::atomic<long long> allocations = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (Matches(fd, read_fault)) {
        errno = read_fault.error;
        return -1;
    }
    return syscall(SYS_read, fd, buffer, count);
}

extern "C" int close(int fd) {
    if (Matches(fd, close_fault)) {
        syscall(SYS_close, fd);
        errno = close_fault.error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_close, fd));
}

namespace {

void* CountedAlloc(std::size_t size) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) live_heap_bytes += static_cast<long long>(malloc_usable_size(block));
    ++allocations;
    return block;
}
void CountedFree(void* block) noexcept {
    if (block == nullptr) return;
    live_heap_bytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

// Every form, so that none of them falls through to another allocator (the sanitizers bring
// their own).
void* operator new(std::size_t size) {
    if (void* block = CountedAlloc(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = CountedAlloc(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void operator delete(void* block) noexcept {
    CountedFree(block);
}
void operator delete[](void* block) noexcept {
    CountedFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
    CountedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    CountedFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    CountedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    CountedFree(block);
}

namespace zarox {
namespace {

namespace fs = std::filesystem;
using testing::HscFixture;
using testing::Note;

constexpr int kRate = kAudioRateHz;

// The first sample of replay tick `tick`: rate / 18.2 samples a tick, counted from TunePlay.
std::size_t TickStart(std::size_t tick) {
    return tick * kRate * 10 / 182;
}

double Rms(const std::int16_t* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return count == 0 ? 0 : std::sqrt(sum / double(count));
}
double Rms(const std::vector<std::int16_t>& samples) {
    return Rms(samples.data(), samples.size());
}

bool AllZero(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (samples[i] != 0) return false;
    }
    return true;
}

// A folder of its own for each test, removed afterwards.
using TempDir = testing::ScratchDirectory;

// Four channels, instrument changes, a slide and a speed change over two patterns: enough
// going on that a restart that kept any state of the previous run would sound different.
HscFixture Melody() {
    HscFixture module(2);
    module.SetInstrument(0, testing::HeldTone());
    module.SetInstrument(1, testing::HeldTone(true));
    module.SetInstrument(2, {0x01, 0x02, 0x05, 0x18, 0xF4, 0xC3, 0x35, 0x46, 0x0C, 1, 2, 0x30});
    module.SetInstrument(3, {0x22, 0x21, 0x00, 0x00, 0xA2, 0xF1, 0x13, 0x22, 0x05, 0, 0, 0});
    const std::uint8_t melody[] = {Note(4, 0), Note(4, 4), Note(4, 7), Note(5, 0)};
    for (std::size_t row = 0; row < 64; row += 4) {
        module.SetCell(0, row, 0, melody[row / 4 % 4]);
        module.SetCell(0, row + 2, 1, Note(3, static_cast<int>(row % 12)));
        module.SetCell(1, row, 2, Note(2, static_cast<int>(row / 4 % 12)), 0x12);
        module.SetCell(1, row + 1, 3, Note(5, 3));
        module.SetCell(1, row + 3, 3, hsc::kNoteKeyOff);
    }
    module.SetCell(0, 8, 4, hsc::kNoteInstrument, 2);
    module.SetCell(0, 9, 4, Note(4, 9));
    module.SetCell(1, 20, 0, 0, 0xF3);  // slower from here
    return module;
}

// ---- Loading --------------------------------------------------------------------------------

TEST(TunePlayer, LoadResults) {
    struct Case {
        std::string name;
        std::function<std::string(const TempDir&)> make;  // returns the name to load
        bool result;
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"missing", [](const TempDir& d) { return d.File("none.da1"); }, false, false},
        {"empty", [](const TempDir& d) { return d.Write("empty.da1", {}); }, true, false},
        {"one byte", [](const TempDir& d) { return d.Write("one.da1", {7}); }, true, true},
        {"a module", [](const TempDir& d) { return d.Write("m.da1", Melody().Bytes()); }, true,
         true},
        {"65535 bytes",
         [](const TempDir& d) { return d.Write("max.da1", std::vector<std::uint8_t>(65535)); },
         true, true},
        {"65536 bytes",
         [](const TempDir& d) { return d.Write("big.da1", std::vector<std::uint8_t>(65536)); },
         false, false},
        {"a directory",
         [](const TempDir& d) {
             fs::create_directory(d.File("dir.da1"));
             return d.File("dir.da1");
         },
         false, false},
        {"a FIFO",
         [](const TempDir& d) {
             mkfifo(d.File("fifo.da1").c_str(), 0600);
             return d.File("fifo.da1");
         },
         false, false},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        ManualAudioOutput output;
        TunePlayer player(output);
        EXPECT_EQ(player.TuneLoad(c.make(dir)), c.result) << c.name;
        EXPECT_EQ(player.Loaded(), c.loaded) << c.name;
        EXPECT_FALSE(player.Running()) << c.name;
    }
}

// A tune in memory (the browser's audio engine gets its tunes so) loads as the same bytes in a
// file do, replacing the tune loaded before, and plays the same samples.
TEST(TunePlayer, LoadsFromMemoryAsFromAFile) {
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"one byte", {7}},
        {"a module", Melody().Bytes()},
        {"65535 bytes", std::vector<std::uint8_t>(65535)},
        {"65536 bytes", std::vector<std::uint8_t>(65536)},
    };
    for (const auto& [name, bytes] : cases) {
        const TempDir dir;
        ManualAudioOutput file_output;
        TunePlayer from_file(file_output);
        const bool file_result = from_file.TuneLoad(dir.Write("tune.da1", bytes));
        ManualAudioOutput memory_output;
        TunePlayer from_memory(memory_output);
        ASSERT_TRUE(from_memory.TuneLoad(std::span<const std::uint8_t>(Melody().Bytes())));
        EXPECT_EQ(from_memory.TuneLoad(std::span<const std::uint8_t>(bytes)), file_result) << name;
        EXPECT_EQ(from_memory.Loaded(), from_file.Loaded()) << name;
        from_file.TunePlay();
        from_memory.TunePlay();
        EXPECT_EQ(from_memory.Running(), from_file.Running()) << name;
        EXPECT_EQ(memory_output.Pull(kRate), file_output.Pull(kRate)) << name;
    }
}

TEST(TunePlayer, FailureAfterOpenIsFatal) {
    struct Case {
        std::string name;
        IoFault* fault;
        int error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"read, I/O error", &read_fault, EIO, "Runtime error 162 at 0331:0089.\r\n"},
        {"read, access denied", &read_fault, EACCES, "Runtime error 005 at 0331:0089.\r\n"},
        {"close, I/O error", &close_fault, EIO, "Runtime error 162 at 0331:00D2.\r\n"},
        {"close, disk full", &close_fault, ENOSPC, "Runtime error 101 at 0331:00D2.\r\n"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const std::string path = dir.Write("tune.da1", Melody().Bytes());
        ManualAudioOutput output;
        TunePlayer player(output);
        *c.fault = IoFault{fs::canonical(path).string(), c.error};
        try {
            player.TuneLoad(path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.message, c.message) << c.name;
            EXPECT_EQ(exit.exit_code, std::atoi(c.message.c_str() + 14)) << c.name;
            EXPECT_EQ(exit.cause, ExitCause::kFileError) << c.name;
        }
        *c.fault = IoFault{};
        EXPECT_FALSE(player.Loaded()) << c.name;
        EXPECT_TRUE(player.TuneLoad(path)) << c.name;  // the same file loads once it reads
        EXPECT_TRUE(player.Loaded()) << c.name;
    }
}

// Files that load but that the HSC player refuses, or that would make it read outside its
// tables, play nothing at all: the same silence as a missing file.
TEST(TunePlayer, RefusedModulesPlaySilence) {
    HscFixture no_pattern_first = Melody();
    no_pattern_first.SetOrder({0x81, 0, 1});
    HscFixture bad_instrument = Melody();
    bad_instrument.SetCell(1, 30, 5, hsc::kNoteInstrument, 0xC8);
    std::vector<std::uint8_t> truncated = Melody().Bytes();
    truncated.resize(hsc::kMinModuleBytes - 1);
    std::vector<std::uint8_t> too_long = Melody().Bytes();
    too_long.resize(hsc::kMaxModuleBytes + 1);
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
        {"one byte", {0x41}},
        {"too short", truncated},
        {"too long", too_long},
        {"order list starts with a jump", no_pattern_first.Bytes()},
        {"instrument 200", bad_instrument.Bytes()},
    };
    for (const auto& [name, bytes] : cases) {
        const TempDir dir;
        ManualAudioOutput output;
        TunePlayer player(output);
        ASSERT_TRUE(player.TuneLoad(dir.Write("bad.da1", bytes))) << name;
        EXPECT_TRUE(player.Loaded()) << name;
        player.TunePlay();
        EXPECT_FALSE(player.Running()) << name;
        player.TuneFade();
        EXPECT_TRUE(AllZero(output.Pull(kRate))) << name;
        EXPECT_EQ(player.FadeLevel(), 0) << name;
    }
}

// ---- The state table ------------------------------------------------------------------------

TEST(TunePlayer, FollowsTheStateTable) {
    enum class Op { kLoad, kLoadMissing, kLoadEmpty, kPlay, kStop, kRelease, kFade };
    struct Step {
        Op op;
        bool loaded;
        bool running;
    };
    const std::vector<std::pair<std::string, std::vector<Step>>> sequences = {
        {"empty",
         {{Op::kPlay, false, false},
          {Op::kStop, false, false},
          {Op::kRelease, false, false},
          {Op::kFade, false, false}}},
        {"load, play, restart, stop, stop, play, stop, release",
         {{Op::kLoad, true, false},
          {Op::kPlay, true, true},
          {Op::kPlay, true, true},
          {Op::kStop, true, false},
          {Op::kStop, true, false},
          {Op::kPlay, true, true},
          {Op::kStop, true, false},
          {Op::kRelease, false, false},
          {Op::kPlay, false, false}}},
        {"the music menu's switch, to a missing and back to a present file",
         {{Op::kLoad, true, false},
          {Op::kPlay, true, true},
          {Op::kStop, true, false},
          {Op::kRelease, false, false},
          {Op::kLoadMissing, false, false},
          {Op::kPlay, false, false},
          {Op::kStop, false, false},
          {Op::kRelease, false, false},
          {Op::kLoad, true, false},
          {Op::kPlay, true, true}}},
        {"an empty file", {{Op::kLoadEmpty, false, false}, {Op::kPlay, false, false}}},
        {"release while running (no caller does) stops first",
         {{Op::kLoad, true, false}, {Op::kPlay, true, true}, {Op::kRelease, false, false}}},
        {"load over a loaded tune (no caller does) replaces it",
         {{Op::kLoad, true, false},
          {Op::kPlay, true, true},
          {Op::kLoad, true, false},
          {Op::kLoadMissing, false, false}}},
        {"fade leaves the state as it is",
         {{Op::kFade, false, false},
          {Op::kLoad, true, false},
          {Op::kFade, true, false},
          {Op::kPlay, true, true},
          {Op::kFade, true, true}}},
    };
    const TempDir dir;
    const std::string tune = dir.Write("tune.da1", testing::SteadyTone().Bytes());
    const std::string empty = dir.Write("empty.da1", {});
    for (const auto& [name, steps] : sequences) {
        ManualAudioOutput output;
        TunePlayer player(output);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            switch (steps[i].op) {
                case Op::kLoad:
                    player.TuneLoad(tune);
                    break;
                case Op::kLoadMissing:
                    player.TuneLoad(dir.File("missing.da1"));
                    break;
                case Op::kLoadEmpty:
                    player.TuneLoad(empty);
                    break;
                case Op::kPlay:
                    player.TunePlay();
                    break;
                case Op::kStop:
                    player.TuneStop();
                    break;
                case Op::kRelease:
                    player.TuneRelease();
                    break;
                case Op::kFade:
                    player.TuneFade();
                    break;
            }
            EXPECT_EQ(player.Loaded(), steps[i].loaded) << name << ", step " << i;
            EXPECT_EQ(player.Running(), steps[i].running) << name << ", step " << i;
            // What is heard agrees: the held tone while running, silence after a 2 ms ramp.
            const std::vector<std::int16_t> heard = output.Pull(TickStart(4));
            if (steps[i].running) {
                EXPECT_GT(Rms(heard), 1000) << name << ", step " << i;
            } else {
                EXPECT_TRUE(AllZero(heard, kRate / 500)) << name << ", step " << i;
            }
        }
    }
}

// ---- Sound ----------------------------------------------------------------------------------

TEST(TunePlayer, PlayWithoutTuneDoesNothing) {
    ManualAudioOutput output;
    TunePlayer player(output);
    player.TunePlay();
    player.TuneFade();
    EXPECT_FALSE(player.Running());
    EXPECT_TRUE(AllZero(output.Pull(kRate)));
}

TEST(TunePlayer, StopGivesSilenceAtOnce) {
    const TempDir dir;
    ManualAudioOutput output;
    TunePlayer player(output);
    ASSERT_TRUE(player.TuneLoad(dir.Write("tune.da1", Melody().Bytes())));
    player.TunePlay();
    EXPECT_GT(Rms(output.Pull(kRate)), 500);
    player.TuneStop();
    const std::vector<std::int16_t> after = output.Pull(kRate);
    EXPECT_TRUE(AllZero(after, kRate / 500));  // 2 ms
    player.TuneStop();
    EXPECT_TRUE(AllZero(output.Pull(kRate)));
}

TEST(TunePlayer, PlayRestartsFromTheBeginning) {
    const TempDir dir;
    const std::string tune = dir.Write("tune.da1", Melody().Bytes());
    const std::string other = dir.Write("other.da1", testing::SteadyTone().Bytes());
    ManualAudioOutput output;
    TunePlayer player(output);
    ASSERT_TRUE(player.TuneLoad(tune));
    player.TunePlay();
    const std::vector<std::int16_t> first = output.Pull(3 * kRate);
    ASSERT_GT(Rms(first), 500);
    output.Pull(kRate + 123);

    player.TunePlay();  // while running
    EXPECT_EQ(output.Pull(first.size()), first);

    player.TuneStop();
    output.Pull(777);
    player.TunePlay();  // after a stop
    EXPECT_EQ(output.Pull(first.size()), first);

    player.TuneStop();
    player.TuneRelease();
    player.TuneLoad(other);
    player.TunePlay();
    output.Pull(kRate);
    player.TuneStop();
    player.TuneRelease();
    player.TuneLoad(tune);
    player.TunePlay();  // after another tune
    EXPECT_EQ(output.Pull(first.size()), first);

    ManualAudioOutput fresh_output;
    TunePlayer fresh(fresh_output);
    fresh.TuneLoad(tune);
    fresh.TunePlay();  // in a player that never played anything
    EXPECT_EQ(fresh_output.Pull(first.size()), first);
}

// The player keeps each channel's last frequency and key state between rows; a tune must not
// inherit them from the tune before it. Here channel 0 slides without ever playing a note,
// which leaves it silent unless the previous tune left a key down.
TEST(TunePlayer, TuneDoesNotInheritTheChannelsOfThePreviousTune) {
    HscFixture slide_only(1);
    slide_only.SetInstrument(0, testing::HeldTone());
    for (std::size_t row = 0; row < 64; ++row) slide_only.SetCell(0, row, 0, 0, 0x11);
    const TempDir dir;
    const std::string first = dir.Write("first.da1", testing::SteadyTone().Bytes());
    const std::string second = dir.Write("second.da1", slide_only.Bytes());
    ManualAudioOutput fresh_output;
    TunePlayer fresh(fresh_output);
    fresh.TuneLoad(second);
    fresh.TunePlay();
    const std::vector<std::int16_t> alone = fresh_output.Pull(2 * kRate);
    // A key never pressed: only the chip's own least bit of noise.
    EXPECT_LT(Rms(alone), 2);

    ManualAudioOutput output;
    TunePlayer player(output);
    player.TuneLoad(first);
    player.TunePlay();
    ASSERT_GT(Rms(output.Pull(kRate)), 1000);
    player.TuneStop();
    player.TuneRelease();
    player.TuneLoad(second);
    player.TunePlay();
    ASSERT_TRUE(player.Running());
    EXPECT_EQ(output.Pull(2 * kRate), alone);
}

// One pattern with one short note at row 0: the song ends after 64 rows of 2 ticks and starts
// again, for ever, every note exactly 128 ticks of 1/18.2 s after the one before.
TEST(TunePlayer, LoopsForEverOnTheTick) {
    HscFixture module(1);
    module.SetInstrument(0, testing::HeldTone());
    module.SetCell(0, 0, 0, Note(5, 9));
    module.SetCell(0, 4, 0, hsc::kNoteKeyOff);
    const TempDir dir;
    ManualAudioOutput output;
    TunePlayer player(output);
    player.TuneLoad(dir.Write("loop.da1", module.Bytes()));
    player.TunePlay();
    constexpr std::size_t kLoops = 12;
    const std::vector<std::int16_t> heard = output.Pull(TickStart(128 * kLoops));
    std::vector<long> onsets;  // first loud sample from the quiet before each tick 128 * n
    for (std::size_t loop = 0; loop < kLoops; ++loop) {
        std::size_t i = loop == 0 ? 0 : TickStart(128 * loop - 4);
        const std::size_t end = TickStart(128 * loop + 16);
        while (i < end && std::abs(heard[i]) < 2000) ++i;
        ASSERT_LT(i, end) << "no note in loop " << loop;
        onsets.push_back(static_cast<long>(i) - static_cast<long>(TickStart(128 * loop)));
        // Between the notes the chip is quiet.
        const std::size_t quiet = TickStart(128 * loop + 24);
        EXPECT_LT(Rms(heard.data() + quiet, TickStart(128 * loop + 127) - quiet), 50) << loop;
    }
    for (std::size_t loop = 1; loop < kLoops; ++loop) {
        EXPECT_NEAR(static_cast<double>(onsets[loop]), static_cast<double>(onsets[0]), 3)
            << "loop " << loop;
    }
}

// ---- The fade -------------------------------------------------------------------------------

// The chip runs a little ahead of what is heard (the resampler's filter looks about 5 ms
// ahead), less than a tick: the fade starts at the first tick the chip has not rendered yet,
// so the window of tick n after the request hears fade level n.
TEST(TunePlayer, FadeFallsToSilenceIn63Ticks) {
    const TempDir dir;
    ManualAudioOutput output;
    TunePlayer player(output);
    player.TuneLoad(dir.Write("tone.da1", testing::SteadyTone().Bytes()));
    player.TunePlay();
    const std::vector<std::int16_t> before = output.Pull(TickStart(10));
    const double full = Rms(before.data() + TickStart(9), TickStart(10) - TickStart(9));
    ASSERT_GT(full, 1000);
    player.TuneFade();
    EXPECT_EQ(player.FadeLevel(), 0);
    double previous = full;
    for (int step = 0; step <= 63; ++step) {
        const std::size_t tick = 10 + static_cast<std::size_t>(step);
        const std::vector<std::int16_t> window = output.Pull(TickStart(tick + 1) - TickStart(tick));
        EXPECT_EQ(player.FadeLevel(), std::min(step + 1, 63)) << "step " << step;
        const double rms = Rms(window);
        if (step == 0) {
            EXPECT_NEAR(rms, full, full * 0.01);
        } else {
            EXPECT_LT(rms, previous) << "step " << step;
        }
        if (step == 32) {
            EXPECT_LT(rms, full * 0.1);  // 24 dB down half way
        }
        if (step == 63) {
            EXPECT_TRUE(AllZero(window, kRate / 100)) << "after the filter's 10 ms";
        }
        previous = rms;
    }
    EXPECT_TRUE(AllZero(output.Pull(5 * kRate)));
    EXPECT_EQ(player.FadeLevel(), 63);
    EXPECT_TRUE(player.Running());
    player.TuneFade();  // never reversed, never restarted
    EXPECT_EQ(player.FadeLevel(), 63);
}

TEST(TunePlayer, PlayClearsTheFade) {
    const TempDir dir;
    ManualAudioOutput output;
    TunePlayer player(output);
    player.TuneLoad(dir.Write("tone.da1", testing::SteadyTone().Bytes()));
    player.TunePlay();
    const std::vector<std::int16_t> unfaded = output.Pull(TickStart(40));
    player.TuneFade();
    output.Pull(TickStart(50) - TickStart(40));
    EXPECT_EQ(player.FadeLevel(), 10);
    player.TunePlay();
    EXPECT_EQ(player.FadeLevel(), 0);
    EXPECT_EQ(output.Pull(TickStart(40)), unfaded);
    EXPECT_EQ(player.FadeLevel(), 0);
}

TEST(TunePlayer, FadeWithoutReplayHasNoEffect) {
    const TempDir dir;
    ManualAudioOutput output;
    TunePlayer player(output);
    player.TuneLoad(dir.Write("tone.da1", testing::SteadyTone().Bytes()));
    player.TunePlay();
    const std::vector<std::int16_t> unfaded = output.Pull(TickStart(80));
    player.TuneStop();
    player.TuneFade();
    player.TunePlay();
    EXPECT_EQ(output.Pull(TickStart(80)), unfaded);
    EXPECT_EQ(player.FadeLevel(), 0);
}

// ---- A real module --------------------------------------------------------------------------

TEST(TunePlayer, RealModulePlaysLoopsAndFades) {
    const std::string path = std::string(ZAROX_SHARED_TESTDATA) + "/SMKEREM.HSC";
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not here";
    ManualAudioOutput output;
    TunePlayer player(output);
    ASSERT_TRUE(player.TuneLoad(path));
    player.TunePlay();
    ASSERT_TRUE(player.Running());
    // Its order list ends after about 98.7 s; the song starts again and goes on.
    std::vector<std::int16_t> heard = output.Pull(115 * static_cast<std::size_t>(kRate));
    for (int second = 0; second < 115; second += 5) {
        EXPECT_GT(Rms(heard.data() + second * kRate, 5 * kRate), 1000) << "at " << second << " s";
    }
    const std::vector<std::int16_t> start(heard.begin(), heard.begin() + 5 * kRate);
    heard.clear();
    const double before = Rms(output.Pull(kRate));
    player.TuneFade();
    const std::vector<std::int16_t> fading = output.Pull(TickStart(63));
    const std::size_t late = TickStart(53);
    EXPECT_LT(Rms(fading.data() + late, fading.size() - late), before * 0.1);
    // Muted; only the output capacitor's last few millivolts die away.
    const std::vector<std::int16_t> muted = output.Pull(kRate);
    EXPECT_LT(Rms(muted.data(), muted.size() / 10), 16);
    EXPECT_TRUE(AllZero(muted, muted.size() / 5));
    EXPECT_EQ(player.FadeLevel(), 63);
    player.TunePlay();
    EXPECT_EQ(output.Pull(start.size()), start);
}

// The half-sine waveform is positive only; the output, like a sound card's, carries no DC.
TEST(TunePlayer, OutputCarriesNoDirectCurrent) {
    testing::Instrument half_sine = testing::HeldTone();
    half_sine[static_cast<std::size_t>(hsc::InstrumentByte::kCarrierWaveform)] = 1;
    HscFixture module(1);
    module.SetInstrument(0, half_sine);
    module.SetCell(0, 0, 0, Note(4, 0));
    const TempDir dir;
    const std::string path = dir.Write("half-sine.hsc", module.Bytes());
    ManualAudioOutput output;
    TunePlayer player(output);
    ASSERT_TRUE(player.TuneLoad(path));
    player.TunePlay();
    output.Pull(static_cast<std::size_t>(kRate));  // the capacitor settles within a second
    const std::vector<std::int16_t> heard = output.Pull(static_cast<std::size_t>(kRate));
    double sum = 0;
    for (std::int16_t sample : heard) sum += sample;
    EXPECT_GT(Rms(heard), 1000);
    EXPECT_LT(std::abs(sum / double(heard.size())), 20.0);
}

// ---- Memory and threads ---------------------------------------------------------------------

TEST(TunePlayer, KeepsAtMostOneTuneInMemory) {
    const TempDir dir;
    const std::vector<std::string> tunes = {
        dir.Write("a.da1", Melody().Bytes()), dir.Write("b.da1", testing::SteadyTone().Bytes()),
        dir.Write("c.da1", HscFixture(20).Bytes()), dir.File("missing.da1")};
    ManualAudioOutput output;
    TunePlayer player(output);
    const auto switch_to = [&](const std::string& tune) {
        player.TuneStop();
        player.TuneRelease();
        player.TuneLoad(tune);
        player.TunePlay();
        output.Pull(2000);
    };
    const long long empty = live_heap_bytes;
    switch_to(tunes[2]);
    const long long held = live_heap_bytes - empty;
    EXPECT_GE(held, static_cast<long long>(HscFixture(20).Bytes().size()));
    EXPECT_LT(held, static_cast<long long>(HscFixture(20).Bytes().size()) + 256);
    for (int round = 0; round < 50; ++round) {
        for (const std::string& tune : tunes) switch_to(tune);
        EXPECT_EQ(live_heap_bytes, empty) << "round " << round;  // the missing file: nothing
    }
    switch_to(tunes[2]);
    EXPECT_EQ(live_heap_bytes - empty, held);
    player.TuneStop();
    player.TuneRelease();
    EXPECT_EQ(live_heap_bytes, empty);
}

// The device callback renders, ticks the replay, steps the fade and mutes, all without one
// allocation.
TEST(TunePlayer, RenderingNeverAllocates) {
    const TempDir dir;
    ManualAudioOutput output;
    TunePlayer player(output);
    player.TuneLoad(dir.Write("tune.da1", Melody().Bytes()));
    player.TunePlay();
    std::vector<std::int16_t> block(kAudioBufferSamples);
    const long long before = allocations;
    for (int i = 0; i < 200; ++i) output.Pull(std::span<std::int16_t>(block));
    player.TuneFade();
    for (int i = 0; i < 400; ++i) output.Pull(std::span<std::int16_t>(block));
    EXPECT_EQ(player.FadeLevel(), 63);
    EXPECT_EQ(allocations, before);
}

// The foreground switches tunes while another thread pulls samples as a device would.
TEST(TunePlayer, SwitchesSafelyWhileTheOutputRenders) {
    const TempDir dir;
    const std::string tune = dir.Write("tune.da1", Melody().Bytes());
    const std::string bad = dir.Write("bad.da1", {1, 2, 3});
    ManualAudioOutput output;
    TunePlayer player(output);
    std::atomic<bool> done = false;
    std::thread device([&] {
        std::vector<std::int16_t> block(256);
        while (!done) output.Pull(std::span<std::int16_t>(block));
    });
    for (int round = 0; round < 300; ++round) {
        player.TuneStop();
        player.TuneRelease();
        player.TuneLoad(round % 3 == 2 ? bad : tune);
        player.TunePlay();
        if (round % 4 == 1) player.TuneFade();
        std::this_thread::yield();
    }
    player.TuneStop();
    const std::uint64_t stopped_at = output.RenderedSamples();
    while (output.RenderedSamples() < stopped_at + 4096) std::this_thread::yield();
    done = true;
    device.join();
    EXPECT_TRUE(AllZero(output.Pull(kRate)));
}

// ---- The system output, captured by SDL's disk driver ---------------------------------------

// SDL's disk driver writes what the device would play, raw in the device format (here mono
// signed 16-bit at 48 kHz), one buffer of 1024 samples about every 21 ms of real time, through
// a buffered stdio stream: the file's size lags behind what was rendered.
TEST(TunePlayer, PlaysThroughTheSdlDiskDriver) {
    const TempDir dir;
    const std::string capture = dir.File("capture.raw");
    const std::string tune = dir.Write("tune.da1", Melody().Bytes());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    std::unique_ptr<AudioOutput> output = OpenSystemAudio();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (dynamic_cast<SilentAudioOutput*>(output.get()) != nullptr) {
        GTEST_SKIP() << "this SDL has no disk audio driver";
    }
    ASSERT_EQ(output->RateHz(), kRate);
    std::uint64_t rendered_before_play = 0;
    std::uint64_t stopped_at = 0;
    {
        TunePlayer player(*output);
        ASSERT_TRUE(player.TuneLoad(tune));
        rendered_before_play = output->RenderedSamples();
        player.TunePlay();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        player.TuneStop();
        stopped_at = output->RenderedSamples();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    output.reset();  // closes the device: the file is complete
    std::vector<std::int16_t> captured(fs::file_size(capture) / 2);
    std::ifstream in(capture, std::ios::binary);
    in.read(reinterpret_cast<char*>(captured.data()),
            static_cast<std::streamsize>(captured.size() * 2));
    ASSERT_GT(stopped_at, static_cast<std::uintmax_t>(kRate / 4));
    ASSERT_GT(captured.size(), stopped_at + kRate / 10);

    // What the device must have been handed from TunePlay on: the same tune on demand.
    ManualAudioOutput manual;
    TunePlayer reference_player(manual);
    ASSERT_TRUE(reference_player.TuneLoad(tune));
    reference_player.TunePlay();
    const std::vector<std::int16_t> reference = manual.Pull(captured.size());

    // SDL may write a silent buffer of its own before the first one the output rendered, so a
    // sample's place in the file is not its count: the capture is aligned on the tune itself.
    const auto first_sound = [](const std::vector<std::int16_t>& samples) {
        return static_cast<std::size_t>(
            std::find_if(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; }) -
            samples.begin());
    };
    const std::size_t reference_sound = first_sound(reference);
    const std::size_t captured_sound = first_sound(captured);
    ASSERT_LT(captured_sound, captured.size()) << "the capture is silent";
    ASSERT_GE(captured_sound, reference_sound);
    const std::size_t tune_start = captured_sound - reference_sound;
    std::size_t matching = 0;
    while (tune_start + matching < captured.size() &&
           captured[tune_start + matching] == reference[matching]) {
        ++matching;
    }
    // After the tune's last sample comes the output's fade of that sample to 0 over 2 ms, then
    // silence to the end of the file. A first fade sample may equal the tune's next one, so
    // the tune ends at `matching` or a sample or two before.
    const int fade_samples = kRate / 500;
    const auto fades_out_from = [&](std::size_t end) {
        const int last = reference[end - 1];
        for (std::size_t i = tune_start + end; i < captured.size(); ++i) {
            const int left = std::max(0, fade_samples - 1 - static_cast<int>(i - tune_start - end));
            if (captured[i] != last * left / fade_samples) return false;
        }
        return true;
    };
    std::size_t played = matching;
    while (played > matching - std::min<std::size_t>(matching, 4) && !fades_out_from(played)) {
        --played;
    }
    ASSERT_TRUE(played > 0 && fades_out_from(played))
        << "the capture is not the tune, its fade and silence: it first differs from the tune "
        << matching << " samples after the tune's start";
    EXPECT_GT(Rms(captured.data() + tune_start, played), 500);
    // Every sample of the tune was rendered between TunePlay and the return of TuneStop: once
    // TuneStop returns, the tune is never called again.
    EXPECT_LE(rendered_before_play + played, stopped_at);
    EXPECT_GT(played, static_cast<std::size_t>(kRate / 4));
}

// The chip is Nuked OPL3 unless ZAROX_OPL=woody asks for the lighter emulator; either plays.
TEST(TunePlayer, EnvironmentChoosesTheEmulator) {
    const TempDir dir;
    const std::string tune = dir.Write("tune.da1", Melody().Bytes());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {nullptr, "Nuked OPL3"}, {"", "Nuked OPL3"},      {"nuked", "Nuked OPL3"},
        {"woody", "Woody OPL2"}, {"WOODY", "Nuked OPL3"},
    };
    std::vector<std::vector<std::int16_t>> heard;
    for (const auto& [value, name] : cases) {
        if (value == nullptr) {
            unsetenv("ZAROX_OPL");
        } else {
            setenv("ZAROX_OPL", value, 1);
        }
        EXPECT_NE(TunePlayer::Identification().find("(" + name + ")"), std::string::npos)
            << (value ? value : "unset");
        ManualAudioOutput output;
        TunePlayer player(output);
        player.TuneLoad(tune);
        player.TunePlay();
        heard.push_back(output.Pull(kRate));
        EXPECT_GT(Rms(heard.back()), 500) << (value ? value : "unset");
    }
    unsetenv("ZAROX_OPL");
    EXPECT_EQ(heard[0], heard[2]);
    EXPECT_NE(heard[0], heard[3]);  // another emulator, another sound
}

TEST(TunePlayer, IdentificationNamesTheLibraries) {
    const std::string text = TunePlayer::Identification();
    EXPECT_NE(text.find("AdPlug " + CAdPlug::get_version()), std::string::npos) << text;
    EXPECT_NE(text.find("libbinio 1."), std::string::npos) << text;
    EXPECT_NE(text.find(AudioLibraryVersion()), std::string::npos) << text;
    EXPECT_LE(text.size() + 2, 80u) << text;  // "- " and the text on one screen row
}

}  // namespace
}  // namespace zarox
