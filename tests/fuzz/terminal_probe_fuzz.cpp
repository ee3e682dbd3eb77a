// The parser of the terminal's start-up answers on arbitrary bytes (what a terminal, or a user
// typing meanwhile, may send): it must never crash or hang, pass on no more bytes than came,
// never forget an answer because more bytes followed, and the decisions and give-back bytes
// built on its result must hold together. It reads the bytes as the key decoder does (both
// through one reader), so the bytes it passes on give the keys that the bytes themselves give.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "console/ecma48_reader.h"
#include "console/key_decoder.h"
#include "console/terminal_probe.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The reader's pieces, with the one left unfinished, hold every byte fed, each once.
std::size_t PieceBytes(std::string_view bytes) {
    zarox::Ecma48Reader reader;
    std::size_t total = 0;
    for (const char byte : bytes) {
        const auto piece = reader.Feed(static_cast<std::uint8_t>(byte));
        total += piece.size;
        if (piece.again) total += reader.Feed(static_cast<std::uint8_t>(byte)).size;
    }
    return total + reader.PendingSize();
}

// The keys the bytes give when they come in one read, once the escape timeout has passed.
std::deque<zarox::KeyEvent> Keys(std::string_view bytes) {
    zarox::KeyDecoder decoder;
    std::deque<zarox::KeyEvent> keys;
    decoder.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, keys);
    decoder.Expire(keys);
    return keys;
}

// Whether the key decoder reads the bytes alike with any answer among them taken out. Not
// where the keys depend on what came right before an answer, beyond where a piece ends: a
// line end (CR LF is one Enter, a line feed after a pause Ctrl-J), a character cut by the
// answer's Esc, a Ctrl-C (no byte of a sequence to the decoder), the bytes that follow an X10
// mouse report or Esc [ [, a typed Esc before a sequence answer (Esc Esc [ is no Esc key); nor
// where a cursor report was taken, which is also xterm's Shift-F3.
bool KeysComparable(std::string_view bytes, const zarox::ProbeAnswers& answers) {
    for (const unsigned char byte : bytes) {
        if (byte == '\r' || byte == '\n' || byte == 0x03 || byte >= 0x80) return false;
    }
    for (const std::string_view decoder_only : {"\x1b[M", "\x1b[[", "\x1b\x1b["}) {
        if (bytes.find(decoder_only) != std::string_view::npos) return false;
    }
    return answers.cursor_column == 0;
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
    Check(PieceBytes(bytes) == bytes.size());
    if (KeysComparable(bytes, answers)) Check(Keys(answers.other) == Keys(bytes));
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
