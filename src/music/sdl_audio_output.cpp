// The one file that talks to SDL.

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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
    ~SdlAudioOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    bool Open() {
        SDL_AudioSpec wanted{};
        wanted.freq = kAudioRateHz;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = kAudioBufferSamples;
        wanted.callback = &SdlAudioOutput::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the device really plays.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    int RateHz() const override { return kAudioRateHz; }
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

  private:
    // SDL holds the device lock while it calls this.
    static void SDLCALL Callback(void* userdata, Uint8* stream, int length) {
        auto* output = static_cast<SdlAudioOutput*>(userdata);
        output->feed_.Render(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                                     static_cast<std::size_t>(length) / 2));
    }

    SDL_AudioDeviceID device_ = 0;
    AudioFeed feed_;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenSystemAudio() {
    SDL_LogSetOutputFunction(&DiscardLog, nullptr);
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::make_unique<SilentAudioOutput>();
    QuietAlsa();
    auto output = std::make_unique<SdlAudioOutput>();
    if (!output->Open()) return std::make_unique<SilentAudioOutput>();  // quits the subsystem
    return output;
}

std::string AudioLibraryVersion() {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    char text[32];
    std::snprintf(text, sizeof text, "SDL %d.%d.%d", linked.major, linked.minor, linked.patch);
    return text;
}

}  // namespace zarox
