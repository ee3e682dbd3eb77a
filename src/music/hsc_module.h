#pragma once

// One HSC-Tracker module on AdPlug's HSC player, fed from memory, with the checks that keep
// the player inside its own tables whatever the module holds.

#include <adplug/opl.h>

#include <cstdint>
#include <memory>
#include <span>

#include "music/hsc_format.h"

namespace zarox {

class HscModule {
  public:
    // The player's tick rate: one tick of the PC's timer, about 18.2 a second.
    static constexpr int kTicksPerTenSeconds = hsc::kTicksPerTenSeconds;

    // The player writes to `chip`, which must outlive the module.
    explicit HscModule(Copl& chip);
    ~HscModule();
    HscModule(const HscModule&) = delete;
    HscModule& operator=(const HscModule&) = delete;

    // Hands `bytes` to the HSC player, which copies what it plays, and rewinds it to the
    // start of the tune (this resets and programs the chip). False when the player refuses
    // the file (its size) or the module would make it read outside its tables: an order list
    // that does not begin with a pattern or jumps onto a jump or the end, or an instrument
    // number above 127 in a pattern that the order list names. After false nothing plays.
    bool Load(std::span<const std::uint8_t> bytes);

    // One replay tick. The tune loops for ever: the player's "song ended" is ignored. Returns
    // false and changes nothing when no module is loaded or the tick would read outside the
    // player's tables (which Load keeps from happening).
    bool Tick();

    // Whether the next Tick reads only inside the player's tables; the fuzz target checks it.
    bool NextTickInBounds() const;

  private:
    class Player;
    std::unique_ptr<Player> player_;
    bool loaded_ = false;
};

}  // namespace zarox
