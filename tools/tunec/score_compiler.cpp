/*
 * Chains the compiler's stages: the text becomes a Score, the Score a ModuleLayout, and both are
 * checked before the results are gathered into one CompiledTune.
 */
#include "score_compiler.h"

#include "module_layout.h"
#include "noise_check.h"
#include "playback_check.h"
#include "score_reader.h"

namespace zarox::tunec {

ScoreError::ScoreError(const std::string& file_name, int line, const std::string& message)
    : std::runtime_error(file_name + ":" + std::to_string(line) + ": " + message),
      line_(line),
      message_(message) {}

CompiledTune CompileScore(std::string_view source, const std::string& file_name) {
    Score score = ReadScore(source, file_name);
    ModuleLayout layout = LayOutModule(score, file_name);
    CompiledTune tune;
    tune.title = score.title;
    tune.pattern_count = static_cast<int>(layout.patterns.size());
    tune.position_count = layout.positions;
    tune.loop_position = layout.loop_position;
    tune.instrument_count = static_cast<int>(score.instruments.size());
    // CheckPlayback is handed the whole layout, so it has to run before the module bytes and the
    // warnings are moved out of it below.
    tune.loop_ticks = CheckPlayback(score, layout, file_name);
    tune.module = std::move(layout.module);
    tune.warnings = std::move(layout.warnings);
    for (std::string& warning : FindClickingStrokes(score, file_name)) {
        tune.warnings.push_back(std::move(warning));
    }
    return tune;
}

}  // namespace zarox::tunec
