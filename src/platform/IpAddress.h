#pragma once
// IPv4 and IPv6 addresses as the updater takes them from echo pages, from
// the interfaces and from the records of the service: parsed strictly,
// compared as addresses, written in one canonical form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

enum class IpFamily { V4, V6 };

// "IPv4" or "IPv6".
std::string_view FamilyName(IpFamily family);

class IpAddress {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A dotted quad exactly: four decimal parts of 0-255, no leading zeros,
    // nothing around it.
    static std::optional<IpAddress> ParseIPv4(std::string_view text);
    // Every spelling RFC 4291 allows: one to four hex digits a group in
    // either case, one "::" for a run of one or more zero groups, a dotted
    // quad (as above) for the last 32 bits. Nothing else: no zone id ("%eth0"),
    // no brackets, no prefix length, no space.
    static std::optional<IpAddress> ParseIPv6(std::string_view text);
    static std::optional<IpAddress> Parse(std::string_view text, IpFamily family);

    static IpAddress FromIPv6Bytes(const Bytes& bytes);

    IpFamily family() const { return family_; }
    // In network order; an IPv4 address takes the first four.
    const Bytes& bytes() const { return bytes_; }

    // The dotted quad, or the RFC 5952 form of an IPv6 address: lower case,
    // no leading zeros, the longest run of two or more zero groups (the
    // first of equal runs) as "::", and an IPv4-mapped address as
    // "::ffff:" and its dotted quad.
    std::string ToString() const;

    // An IPv6 address that can stand for this machine on the Internet. Not:
    // ::/8 (unspecified, loopback, IPv4-mapped and -compatible, the NAT64
    // prefixes), the discard prefix 100::/64, unique-local fc00::/7,
    // link-local fe80::/10, the old site-local fec0::/10 and multicast
    // ff00::/8. The documentation prefix 2001:db8::/32 counts as global, as
    // the documentation networks of IPv4 do for the IPv4 page, which is
    // taken on its form alone. False for an IPv4 address.
    bool IsGlobalIPv6() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;

private:
    IpAddress(IpFamily family, const Bytes& bytes) : family_(family), bytes_(bytes) {}

    IpFamily family_;
    Bytes bytes_;
};

}  // namespace halvorn
