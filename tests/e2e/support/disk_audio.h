#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zarox::e2e {

// SDL's disk audio driver (SDL_AUDIODRIVER=disk) writes the device's samples to the file named
// by SDL_DISKAUDIOFILE as they are played, with no header: for this program mono signed 16-bit
// in the machine's byte order. It writes one device buffer each buffer's duration, so the file
// grows in real time.

// The samples in `path`, or none when it cannot be read; an odd trailing byte is ignored.
std::vector<std::int16_t> ReadDiskAudio(const std::string& path);

// Root mean square of `samples` (0 for none), on the scale of the samples (0-32768).
double Rms(std::span<const std::int16_t> samples);

// The RMS of each whole window of `window` samples, in order.
std::vector<double> RmsPerWindow(std::span<const std::int16_t> samples, std::size_t window);

}  // namespace zarox::e2e
