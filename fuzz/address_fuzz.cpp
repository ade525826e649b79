// Addresses come from echo pages, which anyone can write: the strict
// parsers take exactly what the C library's inet_pton takes, give its
// bytes, and their canonical form reads back as the same address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "platform/IpAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halvorn;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool cString = input.find('\0') == std::string::npos;

    const auto v6 = IpAddress::ParseIPv6(input);
    in6_addr reference6{};
    if (cString) FUZZ_CHECK(v6.has_value() == (inet_pton(AF_INET6, input.c_str(), &reference6) == 1));
    if (v6) {
        FUZZ_CHECK(std::memcmp(v6->bytes().data(), &reference6, 16) == 0);
        const std::string canonical = v6->ToString();
        const auto again = IpAddress::ParseIPv6(canonical);
        FUZZ_CHECK(again && *again == *v6 && again->ToString() == canonical);
    }

    const auto v4 = IpAddress::ParseIPv4(input);
    in_addr reference4{};
    if (cString) FUZZ_CHECK(v4.has_value() == (inet_pton(AF_INET, input.c_str(), &reference4) == 1));
    if (v4) {
        FUZZ_CHECK(std::memcmp(v4->bytes().data(), &reference4, 4) == 0);
        FUZZ_CHECK(v4->ToString() == input);
    }
    return 0;
}
