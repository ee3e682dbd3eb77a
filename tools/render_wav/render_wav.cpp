// zarox-render-wav: renders an HSC-Tracker module to a WAV file (mono, 16-bit, 48 kHz) through
// the program's own tune player, chip emulator and fade, on a manual audio output, so that
// what it writes is what the program plays: Nuked OPL3 at the chip's 49716 Hz resampled to
// 48 kHz, or Woody at 48 kHz with ZAROX_OPL=woody.
//
//   zarox-render-wav in.hsc out.wav seconds [--fade-at seconds]
//
// --fade-at starts the program's fade-out at that time (63 ticks, about 3.5 s).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/tune_player.h"
#include "runtime/program_exit.h"

namespace {

void PutLittleEndian(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void WriteWavHeader(std::ofstream& out, std::uint32_t samples, int rate_hz) {
    const std::uint32_t data_bytes = samples * 2;
    out.write("RIFF", 4);
    PutLittleEndian(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    PutLittleEndian(out, 16, 4);  // format chunk size
    PutLittleEndian(out, 1, 2);   // PCM
    PutLittleEndian(out, 1, 2);   // mono
    PutLittleEndian(out, static_cast<std::uint32_t>(rate_hz), 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(rate_hz) * 2, 4);  // bytes a second
    PutLittleEndian(out, 2, 2);                                        // bytes a frame
    PutLittleEndian(out, 16, 2);                                       // bits a sample
    out.write("data", 4);
    PutLittleEndian(out, data_bytes, 4);
}

int Usage() {
    std::cerr << "usage: zarox-render-wav in.hsc out.wav seconds [--fade-at seconds]\n";
    return 2;
}

bool ParseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds >= 0 && seconds <= 3600;
}

// Loads and starts the module at `path`; says why on stderr when it cannot play.
bool StartTune(zarox::TunePlayer& player, const char* path) {
    try {
        if (!player.TuneLoad(path) || !player.Loaded()) {
            std::cerr << path << ": cannot be loaded (missing, empty or over 65535 bytes)\n";
            return false;
        }
    } catch (const zarox::ProgramExit& error) {
        std::cerr << path << ": " << error.message;
        return false;
    }
    player.TunePlay();
    if (!player.Running()) {
        std::cerr << path << ": the HSC player refuses this module; the program plays "
                  << "silence for it\n";
        return false;
    }
    return true;
}

// Writes `total` samples of the playing tune to `out`, little-endian, starting the fade at
// sample `fade_sample` (none when it is `total`).
void WriteSamples(std::ofstream& out, zarox::TunePlayer& player, zarox::ManualAudioOutput& output,
                  std::uint32_t total, std::uint32_t fade_sample) {
    std::vector<std::int16_t> block(4096);
    std::vector<char> bytes(2 * block.size());
    std::uint32_t done = 0;
    while (done < total) {
        std::uint32_t count =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(block.size()), total - done);
        if (done < fade_sample) count = std::min(count, fade_sample - done);
        if (done == fade_sample) player.TuneFade();
        output.Pull(std::span<std::int16_t>(block.data(), count));
        for (std::size_t i = 0; i < count; ++i) {
            const auto sample = static_cast<std::uint16_t>(block[i]);
            bytes[2 * i] = static_cast<char>(sample & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(sample >> 8);
        }
        out.write(bytes.data(), 2 * static_cast<std::streamsize>(count));
        done += count;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) return Usage();
    double seconds = 0;
    double fade_at = -1;
    if (!ParseSeconds(argv[3], seconds)) return Usage();
    if (argc == 6 && (std::string(argv[4]) != "--fade-at" || !ParseSeconds(argv[5], fade_at))) {
        return Usage();
    }

    zarox::ManualAudioOutput output;
    zarox::TunePlayer player(output);
    if (!StartTune(player, argv[1])) return 1;

    const int rate_hz = output.RateHz();
    const auto total = static_cast<std::uint32_t>(seconds * rate_hz);
    const auto fade_sample = fade_at < 0 ? total : static_cast<std::uint32_t>(fade_at * rate_hz);
    std::ofstream out(argv[2], std::ios::binary);
    if (!out) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    WriteWavHeader(out, total, rate_hz);
    WriteSamples(out, player, output, total, fade_sample);
    player.TuneStop();
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": write failed\n";
        return 1;
    }
    return 0;
}
