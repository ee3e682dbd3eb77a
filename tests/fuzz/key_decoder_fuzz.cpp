// The key decoder on arbitrary bytes in arbitrary splits, with the escape timeout expiring at
// arbitrary points: it must never crash, never hang, give the same keys however the bytes
// were split, give only well-formed keys, and hold nothing after an expiry. A terminal's answer
// (a control string) coming after an expiry, in any state, gives no key at all.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "console/key_decoder.h"

namespace {

constexpr std::uint8_t kKnownScans[] = {15, 59, 60, 61, 62, 63, 64, 65, 66, 67,  68, 71,
                                        72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};

// Alt with a key: the letter rows, the digit row with - and =, Enter, Backspace and Tab.
bool AltScan(std::uint8_t scan) {
    return (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) ||
           (scan >= 120 && scan <= 131) || scan == 14 || scan == 28 || scan == 165;
}

bool WellFormed(const zarox::KeyEvent& key) {
    if (key.code != 0) return key.scan == 0 && key.code != 3;  // Ctrl-C is a break, not a key
    for (std::uint8_t scan : kKnownScans) {
        if (key.scan == scan) return true;
    }
    return AltScan(key.scan);
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// Feeds one burst whole to `whole` and in reads cut by `split_seed` to `split`; returns whether
// both saw a break, and checks that they agree on it.
bool FeedBurst(const std::vector<std::uint8_t>& burst, std::uint32_t split_seed,
               zarox::KeyDecoder& whole, std::deque<zarox::KeyEvent>& whole_keys,
               zarox::KeyDecoder& split, std::deque<zarox::KeyEvent>& split_keys) {
    const bool whole_break = whole.Feed(burst, whole_keys);
    bool split_break = false;
    std::size_t offset = 0;
    std::uint32_t state = split_seed | 1;
    while (offset < burst.size()) {
        state = state * 1664525u + 1013904223u;
        const std::size_t piece = std::min<std::size_t>(1 + (state >> 28), burst.size() - offset);
        // The reads after the first continue the burst at once.
        split_break |= split.Feed({burst.data() + offset, piece}, split_keys, offset > 0);
        offset += piece;
    }
    Check(whole_break == split_break);
    Check(whole.Incomplete() == split.Incomplete());
    return whole_break;
}

// A control string as terminals answer: OSC, DCS, APC, PM or SOS with printable bytes (a DCS
// and an SOS starting with a parameter or intermediate byte), ended by ST or BEL.
std::vector<std::uint8_t> Answer(FuzzedDataProvider& input) {
    static constexpr std::uint8_t kIntroducers[] = {']', 'P', '_', '^', 'X'};
    const std::uint8_t introducer = input.PickValueInArray(kIntroducers);
    std::vector<std::uint8_t> answer = {0x1B, introducer};
    std::vector<std::uint8_t> body =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, 100));
    for (std::uint8_t& byte : body) byte = static_cast<std::uint8_t>(0x20 + byte % 0x5F);
    if (introducer == 'P' || introducer == 'X') {
        if (body.empty()) body.push_back('>');
        body.front() = static_cast<std::uint8_t>(0x20 + body.front() % 0x20);
    }
    answer.insert(answer.end(), body.begin(), body.end());
    if (input.ConsumeBool()) {
        answer.push_back(0x07);
    } else {
        answer.push_back(0x1B);
        answer.push_back('\\');
    }
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    zarox::KeyDecoder whole;
    zarox::KeyDecoder split;
    std::deque<zarox::KeyEvent> whole_keys;
    std::deque<zarox::KeyEvent> split_keys;
    while (input.remaining_bytes() > 0) {
        // One burst of bytes that arrive before the timeout: fed whole to one decoder and in
        // random reads to the other.
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 64);
        const std::uint32_t split_seed = input.ConsumeIntegral<std::uint32_t>();
        const bool expire = input.ConsumeBool();
        const std::vector<std::uint8_t> burst = input.ConsumeBytes<std::uint8_t>(length);

        FeedBurst(burst, split_seed, whole, whole_keys, split, split_keys);
        if (expire) {
            whole.Expire(whole_keys);
            split.Expire(split_keys);
            Check(!whole.Incomplete());
            if (input.ConsumeBool()) {
                const std::size_t keys_before = whole_keys.size();
                const std::uint32_t answer_seed = input.ConsumeIntegral<std::uint32_t>();
                Check(!FeedBurst(Answer(input), answer_seed, whole, whole_keys, split, split_keys));
                Check(whole_keys.size() == keys_before && !whole.Incomplete());
            }
        }
        Check(whole_keys == split_keys);
    }
    for (const zarox::KeyEvent& key : whole_keys) Check(WellFormed(key));
    return 0;
}
