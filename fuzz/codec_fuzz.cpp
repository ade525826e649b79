// The GB18030 codec: decoding any bytes gives valid UTF-8; every valid UTF-8
// text survives a trip through GB18030 (but for the characters it has no form
// for, see as_sent.h); bytes that decode without a replacement encode back to
// themselves; the UTF-8 check and the repair agree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "as_sent.h"
#include "check.h"
#include "platform/AnsiCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halvorn;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string decoded = FromAnsi(bytes);
    FUZZ_CHECK(IsValidUtf8(decoded));
    if (decoded.find("\xEF\xBF\xBD") == std::string::npos) FUZZ_CHECK(ToAnsi(decoded) == bytes);

    const std::string text = ToValidUtf8(bytes);
    FUZZ_CHECK(IsValidUtf8(text));
    FUZZ_CHECK(IsValidUtf8(bytes) == (text == bytes));
    const std::string ansi = ToAnsi(text);
    FUZZ_CHECK(FromAnsi(ansi) == AsSent(text));
    FUZZ_CHECK(AnsiLength(text) == ansi.size());
    return 0;
}
