// The one file that talks to SDL.

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "music/audio_output.h"

namespace zarox {
namespace {

// The audio stack (ALSA above all) writes to stderr when it finds no card, and SDL logs
// through it too; the terminal belongs to the program by then.
class QuietStderr {
  public:
    QuietStderr() {
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_fd_ >= 0) dup2(null_fd, STDERR_FILENO);
        close(null_fd);
    }
    ~QuietStderr() {
        if (saved_fd_ < 0) return;
        dup2(saved_fd_, STDERR_FILENO);
        close(saved_fd_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_fd_ = -1;
};

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA, which SDL loads on demand, also reports from the audio thread later on (an underrun
// when the machine is busy): give it a handler that says nothing, if SDL has loaded it.
extern "C" void DiscardAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(&DiscardAlsaError);
    }
    dlclose(alsa);  // drops only the reference taken here
}

class SdlAudioOutput final : public AudioOutput {
  public:
    SdlAudioOutput() : feed_(kAudioRateHz) {}
    // A finished device is left to the process's exit: closing it would first let SDL wait
    // two buffers for a drain, and stopping the audio subsystem waits on its device watcher.
    ~SdlAudioOutput() override {
        if (device_ == 0 || finished_) return;
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    // Opens the default device of the started driver and starts it; false, with SDL's reason
    // in SDL_GetError, when there is none. The caller stops the subsystem after a failure.
    bool Open() {
        SDL_AudioSpec wanted{};
        wanted.freq = kAudioRateHz;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = kAudioBufferSamples;
        wanted.callback = &SdlAudioOutput::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // The device's own rate, if it plays another: the tune player resamples the chip to it
        // better than SDL would. Any other difference SDL converts.
        device_ =
            SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0) return false;
        rate_hz_ = obtained.freq;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    int RateHz() const override { return rate_hz_; }
    void SetSource(AudioSource* source) override {
        SDL_LockAudioDevice(device_);
        feed_.SetSource(source);
        SDL_UnlockAudioDevice(device_);
    }
    std::uint64_t RenderedSamples() override {
        SDL_LockAudioDevice(device_);
        const std::uint64_t rendered = feed_.Rendered();
        SDL_UnlockAudioDevice(device_);
        return rendered;
    }

    void Finish() override {
        if (finished_) return;
        // Whatever was handed to the device is heard before this many more buffers have been
        // asked for: the driver queues one or two behind the one it is filling. The bound in
        // time covers a device that stalls.
        constexpr int kBuffersQueued = 3;
        constexpr std::uint64_t kQueuedSamples =
            std::uint64_t{kBuffersQueued} * kAudioBufferSamples;
        constexpr auto kQueuedTime =
            std::chrono::milliseconds(kQueuedSamples * 1000 / kAudioRateHz + 50);
        const std::uint64_t played_out = RenderedSamples() + kQueuedSamples;
        const auto give_up = std::chrono::steady_clock::now() + kQueuedTime;
        while (RenderedSamples() < played_out && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Paused under the device lock: the callback, and so the feed, is never called again;
        // the device plays silence until the process ends.
        SDL_PauseAudioDevice(device_, 1);
        finished_ = true;
    }

  private:
    // SDL holds the device lock while it calls this.
    static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
        auto* output = static_cast<SdlAudioOutput*>(userdata);
        output->feed_.Render(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                                     static_cast<std::size_t>(length) / 2));
    }

    SDL_AudioDeviceID device_ = 0;
    int rate_hz_ = kAudioRateHz;
    bool finished_ = false;
    AudioFeed feed_;
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return SDL_tolower(x) == SDL_tolower(y); });
}

constexpr std::string_view kAlsa = "alsa";

// The drivers to try, in order. With SDL_AUDIODRIVER set, just that (SDL reads it itself).
// Otherwise the sound servers first, PulseAudio then PipeWire, then ALSA, then the rest of
// SDL's list; never the disk and dummy drivers, which SDL takes only by name. SDL on its own
// stops at the first driver that starts, even when it opens no device.
std::vector<std::string> DriversToTry() {
    const char* named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if (named != nullptr && *named != '\0') return {""};
    std::vector<std::string> drivers;
    std::vector<std::string> others;
    for (const std::string_view first : {"pulseaudio", "pipewire", "alsa"}) {
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
            if (SDL_GetAudioDriver(i) == first) drivers.emplace_back(first);
        }
    }
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string driver = SDL_GetAudioDriver(i);
        if (driver == "disk" || driver == "dummy") continue;
        if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) {
            others.push_back(driver);
        }
    }
    drivers.insert(drivers.end(), others.begin(), others.end());
    return drivers;
}

// "alsa: Couldn't open audio device: ..." from SDL's "ALSA: Couldn't open ...".
void AppendReason(std::string& reasons, std::string_view driver, std::string_view reason) {
    if (reason.size() > driver.size() && reason[driver.size()] == ':' &&
        EqualsIgnoringCase(reason.substr(0, driver.size()), driver)) {
        reason.remove_prefix(driver.size() + 1);
        while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += driver;
    reasons += ": ";
    reasons += reason.empty() ? "no device" : reason;
}

}  // namespace

std::unique_ptr<AudioOutput> OpenSystemAudio() {
    SDL_LogSetOutputFunction(&DiscardLog, nullptr);
    const QuietStderr quiet;
    // An earlier output that opened nothing left the subsystem started.
    while (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    const std::vector<std::string> drivers = DriversToTry();
    std::string reasons;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const std::string& driver = drivers[i];
        if (!driver.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
        const int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
        if (!driver.empty()) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        const char* current = SDL_GetCurrentAudioDriver();
        const std::string name = !driver.empty()      ? driver
                                 : current != nullptr ? current
                                                      : SDL_GetHint(SDL_HINT_AUDIODRIVER);
        if (started != 0) {
            AppendReason(reasons, name, SDL_GetError());
            continue;
        }
        QuietAlsa();
        auto output = std::make_unique<SdlAudioOutput>();
        if (output->Open()) return output;
        AppendReason(reasons, name, SDL_GetError());
        // ALSA always starts, since SDL is linked with it, and the drivers after it only stand
        // in for a missing ALSA; stopping it waits up to 100 ms for its device watcher. So
        // the search ends there, with ALSA left started, as the last driver is.
        if (name == kAlsa || i + 1 == drivers.size()) break;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (drivers.empty()) reasons = "SDL has no audio driver";
    return std::make_unique<SilentAudioOutput>(reasons);
}

std::string AudioLibraryVersion() {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    char text[32];
    std::snprintf(text, sizeof text, "SDL %d.%d.%d", linked.major, linked.minor, linked.patch);
    return text;
}

}  // namespace zarox
