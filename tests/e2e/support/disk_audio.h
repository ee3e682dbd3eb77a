#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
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

// Rising zero crossings per second at `rate_hz`: the pitch of a steady note.
double Pitch(std::span<const std::int16_t> samples, double rate_hz);

class PtySession;

// Samples [from, to) of a recording.
struct Stretch {
    std::size_t from = 0;
    std::size_t to = 0;
};

// Types `keys` (when there are any) and keeps reading the program's output for 1.4 s: the
// stretch the recording grows by from 400 ms to 1400 ms after the keys, once what they start
// has settled. `samples_now` counts the samples the recording holds so far.
Stretch PlayFor(PtySession& session, std::string_view keys,
                const std::function<std::size_t()>& samples_now);

// The samples of `stretch` in `heard`.
std::span<const std::int16_t> Part(std::span<const std::int16_t> heard, Stretch stretch);

}  // namespace zarox::e2e
