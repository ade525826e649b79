#pragma once
// This machine's own IPv6 addresses, as the kernel holds them, and the one
// among them that stands for the machine on the Internet.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/IpAddress.h"

namespace halvorn {

// A lifetime the kernel never runs down.
inline constexpr std::uint32_t kForeverLifetime = 0xFFFFFFFF;

// One address of an interface, as rtnetlink reports it.
struct InterfaceAddress {
    IpAddress address = IpAddress::FromIPv6Bytes({});
    unsigned interfaceIndex = 0;
    unsigned prefixLength = 0;
    unsigned scope = 0;                            // RT_SCOPE_*
    std::uint32_t flags = 0;                       // IFA_F_*: IFA_FLAGS where given, else ifa_flags
    std::uint32_t preferredLifetime = kForeverLifetime;  // seconds left
    std::uint32_t validLifetime = kForeverLifetime;
};

// The address to publish: a global one (IpAddress::IsGlobalIPv6) that is
// neither temporary (a privacy address, which changes by design and is not
// meant to be reached), deprecated, tentative, optimistic nor failed its
// duplicate check; of those, the one with the longest preferred lifetime,
// the first of equals in the kernel's order. Nothing when none is left.
std::optional<IpAddress> ChoosePublicIPv6(const std::vector<InterfaceAddress>& addresses);

struct InterfaceRead {
    bool ok = false;
    std::vector<InterfaceAddress> addresses;
    std::string reason;  // why the read failed; empty on success
};

// Reads the IPv6 addresses of every interface. The kernel is asked over
// rtnetlink; tests put a table of their own in its place.
class InterfaceReader {
public:
    virtual ~InterfaceReader() = default;
    virtual InterfaceRead ReadIPv6();
};

}  // namespace halvorn
