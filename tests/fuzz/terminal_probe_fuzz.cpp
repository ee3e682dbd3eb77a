// The parser of the terminal's start-up answers on arbitrary bytes (what a terminal, or a user
// typing meanwhile, may send): it must never crash or hang, pass on no more bytes than came,
// never forget an answer because more bytes followed, and the decisions and give-back bytes
// built on its result must hold together.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/terminal_probe.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::size_t cut = provider.ConsumeIntegralInRange<std::size_t>(0, size);
    const bool neutral = provider.ConsumeBool();
    const std::string bytes = provider.ConsumeRemainingBytesAsString();
    const std::string head = bytes.substr(0, std::min(cut, bytes.size()));

    const zarox::ProbeAnswers answers = zarox::ParseProbeAnswers(bytes);
    const zarox::ProbeAnswers first = zarox::ParseProbeAnswers(head);
    Check(answers.other.size() <= bytes.size());
    Check(answers.cursor_column >= 0);
    // Answers complete in the first part stay answers whatever follows.
    Check(!first.device_attributes || answers.device_attributes);
    Check(first.version.empty() || !answers.version.empty());
    for (std::size_t index = 0; index < first.palette.size(); ++index) {
        Check(!first.palette[index] || answers.palette[index]);
    }

    zarox::ProbeEnvironment environment;
    environment.term = "xterm-256color";
    environment.locale_neutral = neutral;
    const zarox::ProbeDecision decision = zarox::DecideTerminalStyle(&answers, environment);
    const std::string restore = zarox::PaletteRestoreSequence(decision.palette, &answers);
    Check(restore.empty() == (decision.palette == zarox::PaletteLoad::kNone));
    // What a crash handler writes is bounded: sixteen entries at most.
    Check(restore.size() <= 16 * 24);
    return 0;
}
