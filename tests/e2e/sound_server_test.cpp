// The program on a real sound server, chosen as it would be for a user: PulseAudio with a
// null sink, started in a private runtime folder for this test alone and stopped by it, and
// no SDL_AUDIODRIVER, so that SDL picks its driver by itself. The sink's monitor is recorded:
// the music is heard, a tune change changes its pitch, and the fade runs at the end.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>

#include "child_process.h"
#include "disk_audio.h"
#include "pty_harness.h"
#include "scenario_fixture.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using zarox::testing::ScratchDirectory;

constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kUp = "\x1b[A";
constexpr double kRate = 48000;

// True once a client can connect to the server's socket.
bool Accepts(const fs::path& socket_path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    if (path.size() >= sizeof(address.sun_path)) {
        close(fd);
        return false;
    }
    path.copy(address.sun_path, path.size());
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

class SoundServer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Path().empty());
        runtime_ = scratch_.Path() / "runtime";
        home_ = scratch_.Path() / "home";
        work_ = scratch_.Path() / "work";
        for (const fs::path& dir : {runtime_ / "pulse", home_, work_}) fs::create_directories(dir);
        fs::permissions(runtime_, fs::perms::owner_all);
        const fs::path socket_path = runtime_ / "pulse" / "native";
        // One mono sink at the program's rate, so that nothing is resampled on the way, and
        // the native protocol on a socket in the private folder, open to this user alone.
        const fs::path config = scratch_.Path() / "server.pa";
        std::ofstream(config) << "load-module module-null-sink sink_name=zarox_test rate=48000"
                                 " channels=1\n"
                              << "load-module module-native-protocol-unix socket="
                              << socket_path.string() << "\n"
                              << "set-default-sink zarox_test\n";
        // A user's session as far as the client libraries look; nothing of the machine's own.
        environment_ = {{"XDG_RUNTIME_DIR", runtime_.string()},
                        {"HOME", home_.string()},
                        {"PULSE_SERVER", ""},
                        {"PULSE_RUNTIME_PATH", ""},
                        {"PULSE_CONFIG_PATH", ""},
                        {"DBUS_SESSION_BUS_ADDRESS", ""},
                        {"SDL_AUDIODRIVER", ""}};
        server_log_ = (scratch_.Path() / "server.log").string();
        // --system=no: a per-user server, even as root (it only warns then).
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAROX_PULSEAUDIO, "-n", "-F", config.string(),
                                     "--daemonize=no", "--system=no", "--use-pid-file=no",
                                     "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--log-target=stderr"},
            environment_, server_log_);
        ASSERT_TRUE(server_->Started());
        const auto give_up = std::chrono::steady_clock::now() + milliseconds(10000);
        while (!Accepts(socket_path)) {
            ASSERT_TRUE(server_->Running()) << "the sound server ended:\n" << ServerLog();
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << ServerLog();
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    void TearDown() override {
        if (recorder_) recorder_->Stop();
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << "the server stops cleanly\n" << ServerLog();
        }
    }

    std::string ServerLog() const {
        std::ifstream in(server_log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Records the sink's monitor into `recording_`, raw, mono 16-bit at 48 kHz.
    void StartRecording() {
        recording_ = (scratch_.Path() / "monitor.raw").string();
        recorder_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAROX_PAREC, "--device=zarox_test.monitor", "--raw",
                                     "--format=s16le", "--rate=48000", "--channels=1",
                                     "--latency-msec=20"},
            environment_, (scratch_.Path() / "recorder.log").string(), recording_);
        ASSERT_TRUE(recorder_->Started());
        // The monitor delivers silence from the start: wait for the first of it.
        const auto give_up = std::chrono::steady_clock::now() + milliseconds(5000);
        while (RecordedNow() < 4800) {
            ASSERT_TRUE(recorder_->Running());
            ASSERT_LT(std::chrono::steady_clock::now(), give_up);
            std::this_thread::sleep_for(milliseconds(10));
        }
    }

    // Samples recorded so far: the position in the recording that stands for "now".
    std::size_t RecordedNow() const {
        struct stat info = {};
        return ::stat(recording_.c_str(), &info) == 0 ? std::size_t(info.st_size) / 2 : 0;
    }

    ScratchDirectory scratch_{"zarox-e2e-sound"};
    fs::path runtime_;
    fs::path home_;
    fs::path work_;
    Environment environment_;
    std::string server_log_;
    std::string recording_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> recorder_;
};

TEST_F(SoundServer, MusicIsHeardItsPitchFollowsTheTuneAndItFadesAtTheEnd) {
    using zarox::testing::SteadyNoteModule;
    using zarox::testing::WriteFile;
    WriteFile(work_ / "zrx-info.da1", SteadyNoteModule(49));
    WriteFile(work_ / "zrx-info.da2", SteadyNoteModule(61));  // an octave above
    ASSERT_NO_FATAL_FAILURE(StartRecording());

    PtyOptions options;
    options.working_directory = work_.string();
    for (const auto& change : environment_) {
        bool replaced = false;
        for (auto& [name, value] : options.environment) {
            if (name == change.first) {
                value = change.second;
                replaced = true;
            }
        }
        if (!replaced) options.environment.push_back(change);
    }
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();

    const auto samples_now = [&] { return RecordedNow(); };
    const auto play_for = [&](std::string_view keys) {
        return PlayFor(session, keys, samples_now);
    };
    const auto first = play_for("");
    // Up twice from About: Leave, then Music Options; then Crisis, the second tune.
    session.Send(std::string(kUp) + std::string(kUp) + "\r");
    ASSERT_TRUE(session.WaitForText(32, 18, "  Schizophrenia  ")) << session.Dump();
    const auto second = play_for(std::string(kDown) + "\r");
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForText(33, 12, "c", milliseconds(5000))) << session.Dump();
    const std::size_t credits = RecordedNow();
    const ExitStatus status = session.WaitExit(std::chrono::seconds(20));
    const std::size_t ended = RecordedNow();
    ASSERT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(session.Output().find("zarox: silent"), std::string::npos)
        << "a device opened: " << Escaped(session.Output().substr(session.Output().size() - 300));
    session.PumpFor(milliseconds(300));
    recorder_->Stop();

    const std::vector<std::int16_t> heard = ReadDiskAudio(recording_);
    const auto part = [&](Stretch stretch) { return Part(heard, stretch); };
    ASSERT_GT(heard.size(), second.to);
    EXPECT_GT(Rms(part(first)), 500.0) << "the music is heard through the server";
    const double base = Pitch(part(first), kRate);
    EXPECT_GT(base, 50.0);
    EXPECT_NEAR(Pitch(part(second), kRate) / base, 2.0, 0.1) << "the second tune is an octave up";

    // The fade starts about 2.5 s into the credits and is cut 2 s later, much quieter.
    const auto at = [&](double seconds) { return credits + std::size_t(seconds * kRate); };
    ASSERT_GT(heard.size(), at(4.3));
    const auto window = [&](double from_s, double length_s) {
        return Rms(std::span<const std::int16_t>(heard).subspan(at(from_s),
                                                                std::size_t(length_s * kRate)));
    };
    const double before_fade = window(1.5, 0.5);
    const double late_fade = window(4.0, 0.3);
    EXPECT_GT(before_fade, 500.0);
    EXPECT_LT(late_fade, before_fade / 4) << "the fade runs";
    EXPECT_GT(late_fade, 1.0) << "and is cut before silence";
    // Whatever the program handed the server was played before it ended: after its end (and
    // the recorder's own 20 ms) the sink is silent.
    ASSERT_GT(heard.size(), ended + std::size_t(0.2 * kRate));
    EXPECT_LT(Rms(std::span<const std::int16_t>(heard).subspan(ended + std::size_t(0.05 * kRate),
                                                               std::size_t(0.15 * kRate))),
              1.0)
        << "the music stops with the program";
}

}  // namespace
}  // namespace zarox::e2e
