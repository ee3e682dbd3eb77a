// Bytes written to the terminal per member-list frame, against the least possible for the
// same change: the changed cells' glyphs, one cursor move and one colour.

#include <benchmark/benchmark.h>

#include <string>

#include "console/cp437.h"
#include "console/terminal_output.h"
#include "console/text_console.h"
#include "console/virtual_platform.h"
#include "roster/roster.h"
#include "screens/screen_table.h"

namespace zarox {
namespace {

// Cells are (character, attribute) byte pairs, and a change in either byte counts the whole glyph,
// since recolouring a cell means writing its character again. The move and colour strings are
// never sent: only their lengths matter, 7 + 15 = 22 bytes in true colour and 7 + 10 = 17
// otherwise.
std::size_t LeastBytes(const ScreenImage& before, const ScreenImage& after, ColourMode mode) {
    std::size_t glyphs = 0;
    for (std::size_t i = 0; i < before.size(); i += 2) {
        if (before[i] != after[i] || before[i + 1] != after[i + 1])
            glyphs += Cp437Utf8(after[i]).size();
    }
    // An unchanged frame needs no output at all, so it must not be charged for the move and the
    // colour.
    if (glyphs == 0) return 0;
    const std::string move = "\x1b[21;7H";
    const std::string colour =
        mode == ColourMode::kTrueColour ? "\x1b[38;2;0;0;170m" : "\x1b[38;5;19m";
    return glyphs + move.size() + colour.size();
}

void RosterFrameBytes(benchmark::State& state) {
    const auto mode = static_cast<ColourMode>(state.range(0));
    VirtualPlatform platform;
    TextConsole console(platform);
    RosterState roster;
    TerminalOutput output(TerminalStyle{mode, true, true});
    console.ShowScreen(Image(ScreenId::ScrRoster));
    console.SetCursorShape(32, 0);
    // The first render goes uncounted, so that the loop measures changes against a screen already
    // drawn.
    output.Render(console.Screen(), console.Cursor());
    std::size_t written = 0, least = 0, frames = 0;
    for (auto _ : state) {
        // This has to be a copy: the draw below changes the console's own screen.
        const ScreenImage before = console.Screen();
        DrawRosterFrame(console, roster, 7, 21, 67);
        const std::string& bytes = output.Render(console.Screen(), console.Cursor());
        written += bytes.size();
        least += LeastBytes(before, console.Screen(), mode);
        ++frames;
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes_per_frame"] = double(written) / double(frames);
    state.counters["least_per_frame"] = double(least) / double(frames);
    // The ratio of the totals, not a mean of ratios, so a frame whose least is 0 does no harm.
    state.counters["ratio"] = double(written) / double(least);
}
// 504 frames: one whole back-and-forth cycle of the scroller.
BENCHMARK(RosterFrameBytes)
    ->Arg(static_cast<int>(ColourMode::kTrueColour))
    ->Arg(static_cast<int>(ColourMode::kXterm256))
    ->Iterations(504);

}  // namespace
}  // namespace zarox

BENCHMARK_MAIN();
