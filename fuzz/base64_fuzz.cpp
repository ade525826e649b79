// Base64Decode takes any text; encoding then decoding gives the bytes back,
// with and without line breaks, and what a decode gives survives a round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "service/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halvorn;
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = Base64Decode(input);
    FUZZ_CHECK(decoded.size() <= input.size() / 4 * 3);
    for (const bool lineBreaks : {false, true}) {
        FUZZ_CHECK(Base64Decode(Base64Encode(input, lineBreaks)) == input);
        FUZZ_CHECK(Base64Decode(Base64Encode(decoded, lineBreaks)) == decoded);
    }
    return 0;
}
