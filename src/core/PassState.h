#pragma once
// What the update passes leave behind for the rest of the program. The
// client core's update cycle is its one writer; everything else is handed it
// read-only.
#include <cstdint>
#include <string>

namespace halvorn {

struct PassState {
    // The last pass reached every domain of the account with the addresses
    // it knew, every list answer was a success and no rewrite was refused.
    bool IPValid = false;
    // Seconds left until the next look at the address.
    std::int32_t Countdown = 0;
    // This machine's public IPv4 address as the last pass found it; empty
    // when that lookup failed.
    std::string CurrentIP;
    // Its public IPv6 address, in canonical form, as the last pass found it;
    // empty when IPv6 is not followed or that lookup failed.
    std::string CurrentIPv6;
};

}  // namespace halvorn
