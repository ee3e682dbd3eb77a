/*
 * Checks which HSC modules the loader takes and that those it takes can be played without end.
 * Modules are built in memory with a fixture, cut, grown or given odd order lists and instrument
 * changes, then loaded into an HscModule that drives a silent chip. Load decides once from the
 * whole module; after that Tick succeeds only if the load did, and NextTickInBounds tells
 * beforehand whether the coming tick stays inside the player's tables.
 */
#include "music/hsc_module.h"

#include <adplug/silentopl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hsc_fixture.h"
#include "music/hsc_format.h"

namespace zarox {
namespace {

using testing::HscFixture;
using testing::Note;

struct LoadCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
};

// Cuts the module or pads it with zeros. The fixture is taken by value, so the caller's own is
// left alone.
std::vector<std::uint8_t> Resized(HscFixture module, std::size_t size) {
    module.Bytes().resize(size, 0);
    return module.Bytes();
}

std::vector<std::uint8_t> WithOrder(std::size_t patterns, const std::vector<std::uint8_t>& order) {
    HscFixture module(patterns);
    module.SetOrder(order);
    return module.Bytes();
}

// For an instrument change the cell's effect byte carries the instrument number. The order list
// decides whether the pattern holding it is ever played: with {0}, a change in pattern 1 is out of
// reach.
std::vector<std::uint8_t> WithInstrumentChange(std::size_t pattern, std::uint8_t instrument,
                                               const std::vector<std::uint8_t>& order) {
    HscFixture module(2);
    module.SetOrder(order);
    module.SetCell(pattern, 5, 3, hsc::kNoteInstrument, instrument);
    return module.Bytes();
}

// Order entries from 0x80 up are jumps, the rest of the byte being the target position: in {0,
// 0x82, 0x81} position 1 leads to position 2, itself a jump, which is refused. Instrument numbers
// are checked at the edge, 127 against 128, and only in patterns the order list reaches.
std::vector<LoadCase> LoadCases() {
    return {
        {"empty", {}, false},
        {"one byte short of one pattern", Resized(HscFixture(1), hsc::kMinModuleBytes - 1), false},
        {"one pattern", HscFixture(1).Bytes(), true},
        {"one pattern and part of another", Resized(HscFixture(1), hsc::ModuleBytes(1) + 700),
         true},
        {"fifty patterns", HscFixture(50).Bytes(), true},
        {"fifty patterns and a trailing zero", Resized(HscFixture(50), hsc::kMaxModuleBytes), true},
        {"one byte more", Resized(HscFixture(50), hsc::kMaxModuleBytes + 1), false},
        {"order list empty", WithOrder(1, {}), false},
        {"order list begins with a jump", WithOrder(2, {0x81, 0, 1}), false},
        {"jump back to the start", WithOrder(2, {0, 1, 0x80}), true},
        {"jump onto a jump", WithOrder(3, {0, 0x82, 0x81}), false},
        {"jump onto the end", WithOrder(3, {0, 1, 0x82}), false},
        {"jump to a missing position counts as the end", WithOrder(2, {0, 1, 0x85}), true},
        {"missing pattern counts as the end", WithOrder(2, {0, 1, 7}), true},
        {"instrument 127", WithInstrumentChange(1, 127, {0, 1}), true},
        {"instrument 128 in a played pattern", WithInstrumentChange(1, 128, {0, 1}), false},
        {"instrument 255 in a played pattern", WithInstrumentChange(0, 255, {0}), false},
        {"instrument 200 in a pattern never played", WithInstrumentChange(1, 200, {0}), true},
    };
}

TEST(HscModule, LoadAcceptsWellFormedModulesOnly) {
    CSilentopl chip;
    HscModule module(chip);
    for (const LoadCase& c : LoadCases()) {
        EXPECT_EQ(module.Load(c.bytes), c.accepted) << c.name;
        // One HscModule serves all the cases, so a refused load must also leave nothing playable
        // from the module accepted before it.
        EXPECT_EQ(module.Tick(), c.accepted) << c.name;
    }
}

TEST(HscModule, TickWithoutModuleDoesNothing) {
    CSilentopl chip;
    HscModule module(chip);
    EXPECT_FALSE(module.Tick());
    EXPECT_FALSE(module.NextTickInBounds());
}

// Jumps, breaks, position jumps, instrument changes and speeds all over the order list: every
// tick of a module that Load accepted stays inside the player's tables, through many loops.
TEST(HscModule, AcceptedModulesStayInBoundsForEver) {
    HscFixture module(4);
    // Position 3 jumps back to position 1 and position 5 to the start, so the list has a loop
    // inside a loop.
    module.SetOrder({0, 1, 2, 0x81, 3, 0x80});
    module.SetCell(0, 0, 0, Note(4, 0), 0xF0);           // speed 1
    module.SetCell(0, 3, 1, hsc::kNoteInstrument, 127);  // instrument change
    module.SetCell(0, 9, 2, 0, 0x01);                    // pattern break
    module.SetCell(1, 2, 0, Note(2, 5), 0xD4);           // position jump
    module.SetCell(2, 63, 8, hsc::kNoteKeyOff, 0x05);    // key off, percussion on
    module.SetCell(3, 1, 4, Note(7, 11), 0x1F);          // slide up
    module.SetCell(3, 2, 4, 0, 0x2F);                    // slide down
    CSilentopl chip;
    HscModule player(chip);
    ASSERT_TRUE(player.Load(module.Bytes()));
    for (int tick = 0; tick < 20000; ++tick) {
        // Asked before the tick, because the answer is about the step that Tick is about to take.
        ASSERT_TRUE(player.NextTickInBounds()) << tick;
        ASSERT_TRUE(player.Tick()) << tick;
    }
}

TEST(HscModule, RealModuleIsAccepted) {
    const std::string path = std::string(ZAROX_SHARED_TESTDATA) + "/SMKEREM.HSC";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) GTEST_SKIP() << path << " is not here";
    // The buffer is larger than the biggest module Load takes, so an oversized file is still
    // refused instead of being cut to a size that fits.
    std::vector<std::uint8_t> bytes(70000);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    CSilentopl chip;
    HscModule module(chip);
    ASSERT_TRUE(module.Load(bytes));
    for (int tick = 0; tick < 5000; ++tick) ASSERT_TRUE(module.Tick()) << tick;
}

}  // namespace
}  // namespace zarox
