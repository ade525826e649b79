#pragma once
// The text codec of the saved password: Base64 bit layout and padding over a
// character table of this program's own order. Stored values depend on the
// order, so kBase64Table never changes.
#include <string>
#include <string_view>

namespace halvorn {

// 64 alphabet characters, then the pad character.
inline constexpr std::string_view kBase64Table =
    "QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm7418529630/+=";

// With lineBreaks, "\r\n" follows every 19th full group (76 characters),
// also at the very end; a short last group is never followed by one.
std::string Base64Encode(std::string_view data, bool lineBreaks);
// Never fails: characters outside the table are skipped where a group would
// start, and a last group of fewer than four characters is dropped.
std::string Base64Decode(std::string_view text);

// The same with another table in place of kBase64Table; it must have 65
// entries like ours.
std::string Base64Encode(std::string_view data, bool lineBreaks, std::string_view table);
std::string Base64Decode(std::string_view text, std::string_view table);

}  // namespace halvorn
