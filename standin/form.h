#pragma once
// The request body as the client writes it: application/x-www-form-urlencoded
// over GB18030 bytes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelvio {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Splits and decodes a body into fields, in order, with names and values
// converted to UTF-8. "+" is a space and "%XX" one byte. Strict: nullopt for a
// broken escape, a piece without "=", an empty piece, a raw byte outside
// printable ASCII, a repeated name, or bytes that are not valid GB18030.
std::optional<FormFields> DecodeForm(std::string_view body);

// The value of a field, or nullopt when it is absent.
std::optional<std::string> FieldValue(const FormFields& fields, std::string_view name);

}  // namespace qelvio
