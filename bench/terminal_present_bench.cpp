// Bytes the terminal presenter writes: a whole screen (the first present, or after a resize),
// one changed row, a menu highlight moving, one cell. The figures are the counters; the times
// are what building the bytes costs.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "console/screen_image.h"
#include "console/terminal_output.h"
#include "screens/screen_table.h"

namespace zarox {
namespace {

constexpr CursorState kHidden{1, 1, 0x20, 0};

const TerminalStyle kStyles[] = {
    {ColourMode::kTrueColour, true, true},
    {ColourMode::kXterm256, true, true},
    {ColourMode::kAnsi16, true, false},
};
const char* const kStyleNames[] = {"24-bit", "256", "16"};

// A screen busier than any of the art: a random code and colour pair in every cell.
ScreenImage NoiseScreen() {
    std::mt19937 random(1998);
    ScreenImage screen{};
    for (std::size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = static_cast<std::uint8_t>(random() % 256);
        screen[i + 1] = Attribute(static_cast<int>(random() % 16), static_cast<int>(random() % 8));
    }
    return screen;
}

const ScreenImage& Screen(int index) {
    static const ScreenImage noise = NoiseScreen();
    return index < kScreenCount ? Image(static_cast<ScreenId>(index)) : noise;
}

std::string ScreenName(int index) {
    static const char* const names[] = {"main_menu",  "roster",     "app_asset", "app_personal",
                                        "app_done",   "app_distro", "app_coder", "app_intro",
                                        "app_artist", "about",      "music",     "noise"};
    return names[index];
}

void SetBytes(benchmark::State& state, std::size_t bytes, std::int64_t presents) {
    state.counters["bytes_per_present"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(presents));
}

// A whole screen drawn on a terminal whose content is unknown.
void BM_PresentFullScreen(benchmark::State& state) {
    const ScreenImage& screen = Screen(static_cast<int>(state.range(0)));
    const TerminalStyle style = kStyles[state.range(1)];
    std::size_t bytes = 0;
    for (auto _ : state) {
        TerminalOutput output(style);
        bytes += output.Render(screen, kHidden).size();
    }
    SetBytes(state, bytes, state.iterations());
    state.SetLabel(ScreenName(static_cast<int>(state.range(0))) + " " +
                   kStyleNames[state.range(1)]);
}
BENCHMARK(BM_PresentFullScreen)->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {0, 1, 2}});

// One row of the screen rewritten in other characters and colours, back and forth.
void BM_PresentOneRow(benchmark::State& state) {
    const ScreenImage& base = Screen(static_cast<int>(state.range(0)));
    ScreenImage changed = base;
    for (int column = 1; column <= kScreenColumns; ++column) {
        changed[CellOffset(column, 12)] = static_cast<std::uint8_t>('A' + column % 26);
        changed[CellOffset(column, 12) + 1] = Attribute(15, 1);
    }
    TerminalOutput output(kStyles[state.range(1)]);
    output.Render(base, kHidden);
    std::size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        bytes += output.Render(flip ? changed : base, kHidden).size();
    }
    SetBytes(state, bytes, state.iterations());
    state.SetLabel(ScreenName(static_cast<int>(state.range(0))) + " " +
                   kStyleNames[state.range(1)]);
}
BENCHMARK(BM_PresentOneRow)->ArgsProduct({{0, 11}, {0, 1, 2}});

// The main menu's highlight moving between items 1 and 2: two 17-cell labels change colour.
void BM_PresentMenuMove(benchmark::State& state) {
    const char* const labels[] = {"   About Zarox   ", "  Zarox App '98  "};
    ScreenImage first = Image(ScreenId::ScrMainMenu);
    ScreenImage second = first;
    for (int item = 0; item < 2; ++item) {
        for (int i = 0; i < 17; ++i) {
            const std::size_t offset = CellOffset(32 + i, 16 + item);
            first[offset] = second[offset] = static_cast<std::uint8_t>(labels[item][i]);
            first[offset + 1] = item == 0 ? Attribute(11, 1) : Attribute(8, 0);
            second[offset + 1] = item == 1 ? Attribute(11, 1) : Attribute(8, 0);
        }
    }
    TerminalOutput output(kStyles[state.range(0)]);
    output.Render(first, kHidden);
    std::size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        bytes += output.Render(flip ? second : first, kHidden).size();
    }
    SetBytes(state, bytes, state.iterations());
    state.SetLabel(kStyleNames[state.range(0)]);
}
BENCHMARK(BM_PresentMenuMove)->DenseRange(0, 2);

// One cell changing, as the spinning mark of the "hit a key" prompt does.
void BM_PresentOneCell(benchmark::State& state) {
    ScreenImage first = Image(ScreenId::ScrAbout);
    ScreenImage second = first;
    second[CellOffset(40, 24)] = '/';
    second[CellOffset(40, 24) + 1] = Attribute(9, 0);
    first[CellOffset(40, 24)] = '|';
    first[CellOffset(40, 24) + 1] = Attribute(1, 0);
    TerminalOutput output(kStyles[state.range(0)]);
    output.Render(first, kHidden);
    std::size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        bytes += output.Render(flip ? second : first, kHidden).size();
    }
    SetBytes(state, bytes, state.iterations());
    state.SetLabel(kStyleNames[state.range(0)]);
}
BENCHMARK(BM_PresentOneCell)->DenseRange(0, 2);

// Nothing changed: the present before every key read and delay.
void BM_PresentNothing(benchmark::State& state) {
    const ScreenImage& screen = Image(ScreenId::ScrMainMenu);
    TerminalOutput output(kStyles[0]);
    output.Render(screen, kHidden);
    std::size_t bytes = 0;
    for (auto _ : state) bytes += output.Render(screen, kHidden).size();
    SetBytes(state, bytes, state.iterations());
}
BENCHMARK(BM_PresentNothing);

}  // namespace
}  // namespace zarox

BENCHMARK_MAIN();
