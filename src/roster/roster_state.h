#pragma once

#include <cstdint>

namespace zarox {

// The member list's scroll position, program-wide for the whole run.
struct RosterState {
    std::uint8_t RosterScrollStart = 1;  // 1 to 253
    std::int8_t RosterScrollStep = 1;    // +1 or -1, never reset
};

}  // namespace zarox
