#include "music/resampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <span>
#include <vector>

#include "music/opl_chip.h"

// ---- Allocations by the C library's allocator ------------------------------------------------
//
// libsoxr allocates with malloc, not operator new. This test program defines the allocator's
// entry points itself (they then take the place of the C library's, which they call on), and
// counts the calls while `counting` is set. The sanitizers bring their own allocator; there
// the count is not taken.
#if defined(__SANITIZE_ADDRESS__)
#define ZAROX_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAROX_COUNTS_MALLOC 0
#endif
#endif
#ifndef ZAROX_COUNTS_MALLOC
#define ZAROX_COUNTS_MALLOC 1
#endif

namespace {
std::atomic<bool> counting = false;
std::atomic<long> heap_calls = 0;
}  // namespace

#if ZAROX_COUNTS_MALLOC
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    if (counting) ++heap_calls;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (counting) ++heap_calls;
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    if (counting) ++heap_calls;
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    if (counting) ++heap_calls;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    if (counting) ++heap_calls;
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : 12;  // ENOMEM
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (counting) ++heap_calls;
    return __libc_memalign(alignment, size);
}
}
#endif

namespace zarox {
namespace {

// Input from a list of samples, then silence; or a steady tone.
class Samples final : public ChipSamples {
  public:
    explicit Samples(std::vector<std::int16_t> samples) : samples_(std::move(samples)) {}
    static Samples Tone(double frequency_hz, std::size_t count) {
        std::vector<std::int16_t> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<std::int16_t>(std::lrint(
                12000 * std::sin(2 * std::numbers::pi * frequency_hz * double(i) / kOplRateHz)));
        }
        return Samples(std::move(samples));
    }
    void Fill(std::span<std::int16_t> out) override {
        ++fills;
        for (std::int16_t& sample : out) {
            sample = next_ < samples_.size() ? samples_[next_] : 0;
            ++next_;
        }
    }
    int fills = 0;

  private:
    std::vector<std::int16_t> samples_;
    std::size_t next_ = 0;
};

std::vector<float> Render(Resampler& resampler, ChipSamples& input, std::size_t count) {
    std::vector<float> out(count);
    resampler.Render(std::span<float>(out), input);
    return out;
}

TEST(Resampler, EqualRatesPassTheSamplesThrough) {
    Resampler resampler(48000, 48000);
    Samples input({1, -1, 32767, -32768, 0, 1234});
    const std::vector<float> out = Render(resampler, input, 8);
    const std::vector<float> expected = {1, -1, 32767, -32768, 0, 1234, 0, 0};
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i] * 32768, expected[i]) << i;
}

// Output sample 0 falls on input sample 0: an impulse comes out at the same instant, for both
// device rates, after construction and after a reset.
TEST(Resampler, KeepsTheTimeOfTheInput) {
    for (const int rate_hz : {48000, 44100}) {
        Resampler resampler(kOplRateHz, rate_hz);
        for (int round = 0; round < 2; ++round) {
            std::vector<std::int16_t> impulse(20000);
            impulse[10000] = 30000;
            Samples input(impulse);
            const std::vector<float> out = Render(resampler, input, 20000);
            std::size_t peak = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (std::abs(out[i]) > std::abs(out[peak])) peak = i;
            }
            EXPECT_NEAR(double(peak), 10000.0 * rate_hz / kOplRateHz, 0.5)
                << rate_hz << " Hz, round " << round;
            resampler.Reset();
        }
    }
}

// A reset gives the same output for the same input as a new resampler, however the output
// was asked for before.
TEST(Resampler, ResetStartsAfresh) {
    Resampler fresh(kOplRateHz, 48000);
    Samples tone = Samples::Tone(1000, 60000);
    const std::vector<float> expected = Render(fresh, tone, 40000);
    Resampler used(kOplRateHz, 48000);
    Samples other = Samples::Tone(3000, 60000);
    for (const std::size_t step : {1u, 77u, 1024u, 5000u}) Render(used, other, step);
    used.Reset();
    Samples again = Samples::Tone(1000, 60000);
    std::vector<float> heard;
    for (std::size_t done = 0; done < expected.size();) {
        const std::size_t step = std::min<std::size_t>(expected.size() - done, 1 + done % 700);
        const std::vector<float> part = Render(used, again, step);
        heard.insert(heard.end(), part.begin(), part.end());
        done += step;
    }
    EXPECT_EQ(heard, expected);
}

// A 1 kHz tone comes out at its level and frequency, 16-bit clean.
TEST(Resampler, ToneKeepsItsLevel) {
    for (const int rate_hz : {48000, 44100}) {
        Resampler resampler(kOplRateHz, rate_hz);
        Samples tone = Samples::Tone(1000, static_cast<std::size_t>(kOplRateHz));
        const std::vector<float> out = Render(resampler, tone, static_cast<std::size_t>(rate_hz));
        double error = 0;
        const std::size_t begin = out.size() / 10, end = out.size() * 9 / 10;
        for (std::size_t i = begin; i < end; ++i) {
            const double expected =
                12000.0 / 32768 * std::sin(2 * std::numbers::pi * 1000 * double(i) / rate_hz);
            error += (out[i] - expected) * (out[i] - expected);
        }
        const double error_rms = std::sqrt(error / double(end - begin)) * 32768;
        EXPECT_LT(error_rms, 1.0) << rate_hz << " Hz";  // within the 16-bit input's own step
    }
}

// The audio callback's rule: once made (or reset), rendering never calls the allocator,
// whatever sizes the output asks for.
TEST(Resampler, RenderingNeverAllocates) {
    if (!ZAROX_COUNTS_MALLOC) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    for (const int rate_hz : {48000, 44100}) {
        heap_calls = 0;
        counting = true;
        Resampler resampler(kOplRateHz, rate_hz);
        counting = false;
        ASSERT_GT(heap_calls, 0) << "the count does not see libsoxr's allocations";
        Samples tone = Samples::Tone(440, 10 * kOplRateHz);
        std::vector<float> out(4096);
        for (int round = 0; round < 2; ++round) {
            heap_calls = 0;
            counting = true;
            for (std::size_t i = 0; i < 2000; ++i) {
                resampler.Render(std::span<float>(out.data(), 1 + (i * 397) % out.size()), tone);
            }
            counting = false;
            EXPECT_EQ(heap_calls, 0) << rate_hz << " Hz, round " << round;
            resampler.Reset();
        }
    }
}

TEST(DcBlocker, RemovesTheOffsetAndKeepsTheTone) {
    DcBlocker blocker(48000);
    std::vector<float> in(48000);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = 0.25F + 0.25F * std::sin(2 * std::numbers::pi_v<float> * 440 * float(i) / 48000);
    }
    std::vector<std::int16_t> out(in.size());
    blocker.Filter(in, out);
    double sum = 0, energy = 0;
    for (std::size_t i = out.size() / 2; i < out.size(); ++i) {
        sum += out[i];
        energy += double(out[i]) * out[i];
    }
    const double n = double(out.size() / 2);
    EXPECT_LT(std::abs(sum / n), 20);
    EXPECT_NEAR(std::sqrt(energy / n), 0.25 * 32768 / std::numbers::sqrt2, 60);
    // Full scale either way is clipped, not wrapped.
    const std::vector<float> loud = {0, 1.5F, -1.5F};
    std::vector<std::int16_t> clipped(3);
    DcBlocker fresh(48000);
    fresh.Filter(loud, clipped);
    EXPECT_EQ(clipped[1], 32767);
    EXPECT_EQ(clipped[2], -32768);
}

}  // namespace
}  // namespace zarox
