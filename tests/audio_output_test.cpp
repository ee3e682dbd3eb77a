#include "music/audio_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarox {
namespace {

// Renders a constant and counts its calls.
class ConstantSource final : public AudioSource {
  public:
    explicit ConstantSource(std::int16_t value) : value_(value) {}
    void Render(std::span<std::int16_t> samples) override {
        for (std::int16_t& sample : samples) sample = value_;
        calls.fetch_add(1);
    }
    std::atomic<int> calls = 0;

  private:
    std::int16_t value_;
};

TEST(AudioOutput, ManualOutputWithoutSourceIsSilent) {
    ManualAudioOutput output;
    for (std::int16_t sample : output.Pull(1000)) EXPECT_EQ(sample, 0);
    EXPECT_EQ(output.RenderedSamples(), 1000u);
}

TEST(AudioOutput, ManualOutputRendersTheSource) {
    ManualAudioOutput output;
    ConstantSource source(1234);
    output.SetSource(&source);
    for (std::int16_t sample : output.Pull(500)) EXPECT_EQ(sample, 1234);
    EXPECT_EQ(source.calls.load(), 1);
}

// A removed source is never called again; its last sample falls to 0 within 2 ms.
TEST(AudioOutput, RemovingTheSourceRampsToSilence) {
    for (const int rate_hz : {48000, 44100, 8000}) {
        ManualAudioOutput output(rate_hz);
        ConstantSource source(-20000);
        output.SetSource(&source);
        output.Pull(100);
        output.SetSource(nullptr);
        const std::vector<std::int16_t> after = output.Pull(static_cast<std::size_t>(rate_hz));
        EXPECT_EQ(source.calls.load(), 1);
        const std::size_t ramp = static_cast<std::size_t>(rate_hz / 500);
        EXPECT_LT(after[0], 0);
        for (std::size_t i = 1; i < after.size(); ++i) {
            EXPECT_GE(after[i], after[i - 1]) << rate_hz << " at " << i;
            if (i >= ramp) {
                ASSERT_EQ(after[i], 0) << rate_hz << " at " << i;
            }
        }
    }
}

TEST(AudioOutput, RampGoesOnAcrossPulls) {
    ManualAudioOutput output;
    ConstantSource source(9600);
    output.SetSource(&source);
    output.Pull(10);
    output.SetSource(nullptr);
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < 96; ++i) ramp.push_back(output.Pull(1)[0]);
    EXPECT_EQ(ramp.front(), 9500);
    EXPECT_EQ(ramp[47], 4800);
    EXPECT_EQ(ramp.back(), 0);
}

TEST(AudioOutput, PullUntilMsAddsUpWithoutDrift) {
    for (const int rate_hz : {48000, 44100, 22050}) {
        ManualAudioOutput output(rate_hz);
        std::size_t total = 0;
        for (std::uint64_t ms = 0; ms <= 10000; ms += 7) total += output.PullUntilMs(ms).size();
        EXPECT_EQ(total, static_cast<std::size_t>(9996) * rate_hz / 1000) << rate_hz;
        EXPECT_TRUE(output.PullUntilMs(5000).empty());
    }
}

// The scheduling state of thread `id` of this process, as the kernel reports it: 'R' running,
// 'S' asleep in a wait (a lock taken by another thread), and so on; 0 once it has ended.
char ThreadState(pid_t id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "id (name) state ...": the name may hold spaces and parentheses, the state follows the
    // last ')'.
    const std::size_t name_end = line.rfind(") ");
    return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
}

TEST(AudioOutput, RemovingTheSourceWaitsForTheRenderUnderWay) {
    // Holds its first render until released.
    class HeldSource final : public AudioSource {
      public:
        void Render(std::span<std::int16_t> samples) override {
            calls.fetch_add(1);
            rendering = true;
            while (!release) std::this_thread::yield();
            for (std::int16_t& sample : samples) sample = 1;
            finished = true;
        }
        std::atomic<int> calls = 0;
        std::atomic<bool> rendering = false;
        std::atomic<bool> release = false;
        std::atomic<bool> finished = false;
    };
    ManualAudioOutput output;
    HeldSource source;
    output.SetSource(&source);
    std::thread puller([&] { output.Pull(64); });
    while (!source.rendering) std::this_thread::yield();
    std::atomic<pid_t> remover_id = 0;
    std::atomic<bool> removed = false;
    std::thread remover([&] {
        remover_id = gettid();
        output.SetSource(nullptr);
        removed = true;
    });
    // Until the remover has either returned from SetSource or fallen asleep in it, waiting for
    // the output's lock: whichever comes first, and however late the thread runs.
    while (remover_id == 0) std::this_thread::yield();
    while (!removed && ThreadState(remover_id) != 'S') std::this_thread::yield();
    EXPECT_FALSE(removed) << "the source was removed while it rendered";
    source.release = true;
    remover.join();
    puller.join();
    EXPECT_TRUE(source.finished);
    output.Pull(64);
    EXPECT_EQ(source.calls.load(), 1) << "called again once removed";
}

TEST(AudioOutput, SilentOutputNeverCallsTheSource) {
    SilentAudioOutput output;
    ConstantSource source(1);
    output.SetSource(&source);
    output.SetSource(nullptr);
    EXPECT_EQ(source.calls.load(), 0);
    EXPECT_EQ(output.RateHz(), kAudioRateHz);
}

// What `run` writes to stderr, at the file descriptor, where the audio stack writes.
std::string StderrDuring(const std::function<void()>& run) {
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int ch = std::fgetc(capture); ch != EOF; ch = std::fgetc(capture)) {
        text.push_back(static_cast<char>(ch));
    }
    std::fclose(capture);
    return text;
}

// SDL does not fall back to another driver by itself: with none usable the program plays
// silence, and says nothing.
TEST(AudioOutput, NoUsableDriverGivesTheSilentOutputQuietly) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<AudioOutput> output;
    const std::string said = StderrDuring([&] { output = OpenSystemAudio(); });
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_NE(dynamic_cast<SilentAudioOutput*>(output.get()), nullptr);
    EXPECT_EQ(said, "");
    // Said later, when the terminal is the shell's again: which driver and why.
    EXPECT_EQ(output->SilenceReason().rfind("no-such-driver: ", 0), 0u) << output->SilenceReason();
}

// At the end the device plays out what it was handed, briefly, and then nothing more is
// asked of the feed: the output is left to the process's exit.
TEST(AudioOutput, FinishedDeviceAsksForNothingMore) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<AudioOutput> output = OpenSystemAudio();
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(dynamic_cast<SilentAudioOutput*>(output.get()), nullptr) << "no dummy driver";
    EXPECT_EQ(output->SilenceReason(), "");
    ConstantSource source(7);
    output->SetSource(&source);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    output->SetSource(nullptr);
    const std::uint64_t removed_at = output->RenderedSamples();
    const auto start = std::chrono::steady_clock::now();
    output->Finish();
    const auto took = std::chrono::steady_clock::now() - start;
    // Played out: the buffers queued behind the one that held the source's last samples.
    EXPECT_GE(output->RenderedSamples(), removed_at + 2 * kAudioBufferSamples);
    EXPECT_LT(took, std::chrono::seconds(2));
    const std::uint64_t finished_at = output->RenderedSamples();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(output->RenderedSamples(), finished_at);
    output->Finish();  // again: nothing
}

// ALSA complains on stderr when it finds no card and SDL logs there about its disk driver;
// none of it may reach the terminal, whether or not a device opens.
TEST(AudioOutput, AudioStackMessagesStayOffStderr) {
    const std::string file = std::filesystem::temp_directory_path() / "zarox-audio-quiet.raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    for (const char* driver : {"alsa", "disk", "dummy"}) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        const std::string said = StderrDuring([] {
            std::unique_ptr<AudioOutput> output = OpenSystemAudio();
            ConstantSource source(5);
            output->SetSource(&source);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            output->SetSource(nullptr);
        });
        EXPECT_EQ(said, "") << driver;
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::filesystem::remove(file);
}

TEST(AudioOutput, LibraryVersionNamesSdl) {
    const std::string version = AudioLibraryVersion();
    EXPECT_EQ(version.rfind("SDL 2.", 0), 0u) << version;
}

}  // namespace
}  // namespace zarox
