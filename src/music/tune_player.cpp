#include "music/tune_player.h"

#include <adplug/adplug.h>
#include <adplug/wemuopl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <numbers>
#include <span>

#include "console/dos_error.h"
#include "music/audio_output.h"
#include "music/fade_opl.h"
#include "music/hsc_format.h"
#include "music/hsc_module.h"

#ifndef ZAROX_LIBBINIO_VERSION
#error "the build defines ZAROX_LIBBINIO_VERSION from pkg-config's libbinio"
#endif

namespace zarox {
namespace {

// The chip: AdPlug's Woody emulator (the OPL2 core of DOSBox), mono 16-bit at the output rate.
// Measured on SMKEREM.HSC at 48 kHz behind the same replay, with Nuked OPL3, the most exact of
// AdPlug's emulators, as the reference (bench/synthesis_bench: cost, and loudness per tick over
// the first minute; band levels: 4096-point spectra of 120 s, mean over bands and frames):
//
// | Emulator           | x real time | loudness per tick vs Nuked | 1/3-octave bands vs Nuked |
// | ------------------ | ----------- | -------------------------- | ------------------------- |
// | Nuked OPL3         | 45          | reference                  | reference                 |
// | Woody              | 135         | 0.44 dB mean deviation     | 1.54 dB mean deviation    |
// | Satoh (MAME fmopl) | 246         | 1.17 dB                    | 2.28 dB                   |
// | Ken Silverman      | 122         | 4.07 dB                    | 5.16 dB                   |
//
// Woody is next to Nuked (octave band levels within 0.3 dB up to 3 kHz) at a third of its
// cost; Nuked alone would sit at the edge of the 40x budget for synthesis. Satoh's is brighter
// than the chip (+2 to +4 dB above 10 kHz); Ken's is louder and keeps its state in globals.
constexpr const char* kEmulatorName = "Woody OPL2";

// Every voice register, cleared so that nothing sounds: notes and drums keyed off, every
// operator at full attenuation with the fastest release.
void SilenceChip(Copl& chip) {
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        chip.write(opl::kRegKeyOctave + channel, 0);
    }
    chip.write(opl::kRegRhythm, 0);
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        chip.write(opl::kRegFrequency + channel, 0);
        chip.write(opl::kRegConnection + channel, 0);
        for (const int offset : {0, opl::kCarrierOffset}) {
            const int slot = opl::kModulatorSlot[static_cast<std::size_t>(channel)] + offset;
            chip.write(opl::kRegCharacter + slot, 0);
            chip.write(opl::kRegLevel + slot, opl::kMaxAttenuation);
            chip.write(opl::kRegAttackDecay + slot, 0xFF);
            chip.write(opl::kRegSustainRelease + slot, 0x0F);
            chip.write(opl::kRegWaveform + slot, 0);
        }
    }
}

// The sound card's output capacitor: a first-order high-pass at about 4 Hz. The chip's
// half- and quarter-sine waveforms are positive only, so tunes that use them carry a DC
// offset; the card never passed it to the speakers, and here it would cost headroom and
// make a click wherever the sound starts or stops.
class DcBlocker {
  public:
    explicit DcBlocker(std::uint32_t rate_hz)
        : pole_(1.0F - 2.0F * std::numbers::pi_v<float> * kCornerHz / static_cast<float>(rate_hz)) {
    }

    void Reset() {
        previous_in_ = 0;
        previous_out_ = 0;
    }
    void Filter(std::span<std::int16_t> samples) {
        for (std::int16_t& sample : samples) {
            const float in = sample;
            const float out = in - previous_in_ + pole_ * previous_out_;
            previous_in_ = in;
            previous_out_ = out;
            sample = static_cast<std::int16_t>(std::clamp(out, -32768.0F, 32767.0F));
        }
    }

  private:
    static constexpr float kCornerHz = 4.0F;
    float pole_;
    float previous_in_ = 0;
    float previous_out_ = 0;
};

// Closes `fd` and keeps the errno of the failure that came before.
void CloseQuietly(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

struct TunePlayer::State final : AudioSource {
    explicit State(AudioOutput& audio)
        : output(audio),
          rate_hz(static_cast<std::uint32_t>(audio.RateHz())),
          chip(audio.RateHz(), true, false),
          fade(chip),
          module(fade),
          dc_blocker(rate_hz) {}

    // On the output's thread, with its lock held, only while replay runs.
    void Render(std::span<std::int16_t> samples) override {
        while (!samples.empty()) {
            if (halted) {
                std::fill(samples.begin(), samples.end(), std::int16_t{0});
                return;
            }
            if (samples_to_tick == 0) Tick();
            const std::size_t count = std::min<std::size_t>(samples.size(), samples_to_tick);
            fade.update(samples.data(), static_cast<int>(count));
            dc_blocker.Filter(samples.first(count));
            samples = samples.subspan(count);
            samples_to_tick -= static_cast<std::uint32_t>(count);
        }
    }

    void Tick() {
        if (fade_requested.load(std::memory_order_relaxed) &&
            fade.Level() < FadeOpl::kSilentLevel) {
            fade.SetLevel(fade.Level() + 1);
            fade_level.store(fade.Level(), std::memory_order_relaxed);
        }
        if (!module.Tick()) halted = true;
        // rate / 18.2 samples a tick, the remainder carried so that ticks never drift.
        tick_remainder += rate_hz * 10;
        samples_to_tick = tick_remainder / HscModule::kTicksPerTenSeconds;
        tick_remainder %= HscModule::kTicksPerTenSeconds;
    }

    AudioOutput& output;
    const std::uint32_t rate_hz;
    CWemuopl chip;
    FadeOpl fade;
    HscModule module;
    DcBlocker dc_blocker;

    // Foreground only.
    std::unique_ptr<std::uint8_t[]> tune;
    std::uint16_t size = 0;
    bool running = false;

    // Shared with the output's thread.
    std::atomic<bool> fade_requested = false;
    std::atomic<int> fade_level = 0;

    // The output's thread while replay runs; the foreground before the tick is installed.
    std::uint32_t samples_to_tick = 0;
    std::uint32_t tick_remainder = 0;
    bool halted = false;
};

TunePlayer::TunePlayer(AudioOutput& output) : state_(std::make_unique<State>(output)) {}

TunePlayer::~TunePlayer() {
    TuneStop();
}

bool TunePlayer::TuneLoad(const std::string& file_name) {
    TuneStop();
    TuneRelease();
    // Non-blocking so that a FIFO of that name cannot hang the open; it is refused below.
    const int fd = open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        CloseQuietly(fd);
        throw RuntimeError(DosErrorFromErrno(errno), kPlaceTuneRead);
    }
    const auto close_or_throw = [fd] {
        if (close(fd) != 0 && errno != EINTR) {
            throw RuntimeError(DosErrorFromErrno(errno), kPlaceTuneClose);
        }
    };
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMaxTuneBytes)) {
        close_or_throw();
        return false;
    }
    const auto wanted = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<std::uint8_t[]> tune;
    if (wanted > 0) {
        tune.reset(new (std::nothrow) std::uint8_t[wanted]);
        if (!tune) {
            close_or_throw();
            return false;
        }
    }
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t n = read(fd, tune.get() + done, wanted - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            CloseQuietly(fd);
            throw RuntimeError(DosErrorFromErrno(errno), kPlaceTuneRead);
        }
        if (n == 0) break;  // the file shrank since it was measured: the tune is what is left
        done += static_cast<std::size_t>(n);
    }
    close_or_throw();
    if (done > 0) {
        state_->tune = std::move(tune);
        state_->size = static_cast<std::uint16_t>(done);
    }
    return true;
}

void TunePlayer::TunePlay() {
    State& s = *state_;
    if (s.size == 0) return;
    TuneStop();
    // The tick is not installed: the chip and the replay state are the foreground's here.
    s.fade_requested = false;
    s.fade.SetLevel(0);
    s.fade_level = 0;
    if (!s.module.Load(std::span<const std::uint8_t>(s.tune.get(), s.size))) return;
    s.samples_to_tick = 0;
    s.tick_remainder = 0;
    s.dc_blocker.Reset();
    s.halted = false;
    s.running = true;
    s.output.SetSource(&s);
}

void TunePlayer::TuneStop() {
    State& s = *state_;
    if (!s.running) return;
    s.output.SetSource(nullptr);
    SilenceChip(s.fade);
    s.running = false;
}

void TunePlayer::TuneRelease() {
    State& s = *state_;
    TuneStop();
    s.tune.reset();
    s.size = 0;
}

void TunePlayer::TuneFade() {
    if (state_->running) state_->fade_requested = true;
}

bool TunePlayer::Loaded() const {
    return state_->size != 0;
}

bool TunePlayer::Running() const {
    return state_->running;
}

int TunePlayer::FadeLevel() const {
    return state_->fade_level.load();
}

std::string TunePlayer::Identification() {
    return "Zarox HSC replay on AdPlug " + CAdPlug::get_version() + " (" + kEmulatorName +
           "), libbinio " ZAROX_LIBBINIO_VERSION ", " + AudioLibraryVersion();
}

}  // namespace zarox
