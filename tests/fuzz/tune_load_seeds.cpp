// Writes the tune-load fuzz target's seeds into a folder: modules at and around the sizes
// where loading changes its mind, so that the fuzzer starts there instead of growing its
// inputs slowly from small ones.
//
//   59,186 and 59,187   one byte short of fifty patterns, fifty patterns exactly
//   59,188              fifty patterns and the trailing zero: the largest module the player takes
//   59,189              one byte more: too long for a module, still loaded as a file
//   65,535 and 65,536   the largest file TuneLoad takes, and one byte more
//
//   tune_load_seeds corpus/

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hsc_fixture.h"
#include "music/hsc_format.h"
#include "music/tune_player.h"

namespace {

using namespace zarox;

// Fifty patterns, each playing a few notes on every channel and some effects, every
// instrument audible: a module that reaches the whole replay.
std::vector<std::uint8_t> FullModule() {
    testing::HscFixture module(hsc::kMaxPatterns);
    for (std::size_t i = 0; i < hsc::kInstrumentCount; ++i) {
        module.SetInstrument(i, testing::HeldTone(i % 2 == 1));
    }
    for (std::size_t pattern = 0; pattern < hsc::kMaxPatterns; ++pattern) {
        for (std::size_t row = 0; row < hsc::kRows; row += 4) {
            for (std::size_t channel = 0; channel < hsc::kChannels; ++channel) {
                const int step = static_cast<int>(pattern + row + channel);
                module.SetCell(pattern, row, channel, testing::Note(step % 8, step % 12),
                               static_cast<std::uint8_t>(row == 0 ? 0 : (step * 7) & 0xFF));
            }
        }
    }
    return module.Bytes();
}

// The module cut or grown to `size` bytes, grown by repeating its patterns.
std::vector<std::uint8_t> Resized(const std::vector<std::uint8_t>& module, std::size_t size) {
    std::vector<std::uint8_t> bytes(
        module.begin(),
        module.begin() + static_cast<std::ptrdiff_t>(std::min(size, module.size())));
    for (std::size_t at = hsc::kPatternOffset; bytes.size() < size; ++at) {
        bytes.push_back(module[at]);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> module = FullModule();
    const std::size_t sizes[] = {
        hsc::ModuleBytes(hsc::kMaxPatterns) - 1,
        hsc::ModuleBytes(hsc::kMaxPatterns),
        hsc::kMaxModuleBytes,
        hsc::kMaxModuleBytes + 1,
        kMaxTuneBytes,
        kMaxTuneBytes + 1,
    };
    for (const std::size_t size : sizes) {
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(size);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const std::vector<std::uint8_t> bytes = Resized(module, size);
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
