// The stand-in's form decoding against the client's encoding: fields encoded
// by FormEncode decode to the same texts, and any body the stand-in accepts
// encodes back to one that decodes to the same fields. Input: NUL-separated
// texts, taken as alternating names and values.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "as_sent.h"
#include "check.h"
#include "form.h"
#include "platform/AnsiCodec.h"
#include "service/ApiParams.h"

namespace {

std::string Body(const qelvio::FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += halvorn::FormEncode(name) + "=" + halvorn::FormEncode(value);
    }
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // As the client sends them.
    qelvio::FormFields fields;
    std::set<std::string> names;
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= input.size() && parts.size() < 16;) {
        std::size_t nul = input.find('\0', start);
        if (nul == std::string_view::npos) nul = input.size();
        parts.push_back(halvorn::ToValidUtf8(input.substr(start, nul - start)));
        start = nul + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].empty() && names.insert(AsSent(parts[i])).second) fields.emplace_back(parts[i], parts[i + 1]);
    fields.emplace_back("login_password", parts.back());  // one value always, whatever the count
    if (names.count("login_password") == 0) {
        qelvio::FormFields expected = fields;
        for (auto& [name, value] : expected) {
            name = AsSent(name);
            value = AsSent(value);
        }
        const auto decoded = qelvio::DecodeForm(Body(fields));
        FUZZ_CHECK(decoded.has_value());
        FUZZ_CHECK(*decoded == expected);
    }

    // As anyone may send them.
    if (const auto accepted = qelvio::DecodeForm(input)) {
        const auto again = qelvio::DecodeForm(Body(*accepted));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *accepted);
    }
    return 0;
}
