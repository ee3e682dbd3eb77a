// zarox-tunec: compiles a tune score into an HSC-Tracker module.
//   zarox-tunec <score> <module>
// A fault in the score is reported as "file:line: message" with exit code 1.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "score_compiler.h"

namespace {

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    // Streaming an empty file sets the fail bit on `content`, not on `in`, so an empty score
    // counts as read and reaches the compiler with empty text.
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

// Writes beside the target and renames, so that a failed build never leaves half a module.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing here flushes the buffer, so a full disk shows in the stream state before the
        // rename can replace the old module.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Exit code 2 means wrong usage and 1 a failed read, compile or write. Warnings go to stderr and
// leave the code at 0. The module is written only after the whole score has compiled, so a faulty
// score leaves an existing module untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zarox-tunec <score> <module>\n";
        return 2;
    }
    const std::string score_path = argv[1];
    const std::string module_path = argv[2];
    std::string source;
    if (!ReadFile(score_path, source)) {
        std::cerr << score_path << ": cannot read: " << std::strerror(errno) << "\n";
        return 1;
    }
    zarox::tunec::CompiledTune tune;
    try {
        tune = zarox::tunec::CompileScore(source, score_path);
    } catch (const zarox::tunec::ScoreError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    for (const std::string& warning : tune.warnings) std::cerr << warning << " (warning)\n";
    if (!WriteFile(module_path, tune.module)) {
        std::cerr << module_path << ": cannot write: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Rounding comes before the split into minutes and seconds, so 59.6 s prints as 1:00 and not
    // 0:60. The padding turns 125 s into 2:05.
    int seconds = static_cast<int>(std::lround(tune.LoopSeconds()));
    std::cout << module_path << ": \"" << tune.title << "\", " << tune.instrument_count
              << " instruments, " << tune.pattern_count << " patterns, " << tune.position_count
              << " positions, loops to position " << tune.loop_position << " after " << seconds / 60
              << ":" << (seconds % 60 < 10 ? "0" : "") << seconds % 60 << " (" << tune.loop_ticks
              << " ticks)\n";
    return 0;
}
