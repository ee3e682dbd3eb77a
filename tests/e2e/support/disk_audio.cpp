/*
 * Turns a raw recording of 16-bit samples into numbers a test can compare: loudness, loudness over
 * time and pitch. PlayFor marks which samples were recorded during a stretch of play, and Part
 * later cuts that stretch out of the recording once it is read.
 */
#include "disk_audio.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "pty_harness.h"

namespace zarox::e2e {

std::vector<std::int16_t> ReadDiskAudio(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // The division rounds down, so 5 bytes give 2 samples and the copy below leaves the last byte
    // out.
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

double Rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (const std::int16_t sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<double> RmsPerWindow(std::span<const std::int16_t> samples, std::size_t window) {
    std::vector<double> levels;
    if (window == 0) return levels;
    // A shorter remainder is left out: 10 samples with a window of 4 give 2 levels.
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        levels.push_back(Rms(samples.subspan(start, window)));
    }
    return levels;
}

double Pitch(std::span<const std::int16_t> samples, double rate_hz) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    // Crossings divided by duration: 440 crossings in 44100 samples at 44100 Hz give 440.
    return samples.empty() ? 0 : crossings * rate_hz / static_cast<double>(samples.size());
}

Stretch PlayFor(PtySession& session, std::string_view keys,
                const std::function<std::size_t()>& samples_now) {
    if (!keys.empty()) session.Send(keys);
    session.PumpFor(milliseconds(400));
    Stretch stretch;
    stretch.from = samples_now();
    session.PumpFor(milliseconds(1000));
    stretch.to = samples_now();
    return stretch;
}

std::span<const std::int16_t> Part(std::span<const std::int16_t> heard, Stretch stretch) {
    // `heard` must reach at least to stretch.to, and from must not exceed to, since subspan does
    // not check.
    return heard.subspan(stretch.from, stretch.to - stretch.from);
}

}  // namespace zarox::e2e
