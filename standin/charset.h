#pragma once
// Conversions at the edges of the stand-in: requests arrive as GB18030 bytes,
// answers leave as GB2312 or UTF-8, or as GBK declared GB2312, the way many
// services send them. Inside, every text is UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace qelvio {

enum class Encoding { Gb2312, Utf8, GbkAsGb2312 };

// Strict: nullopt when the bytes are not valid GB18030.
std::optional<std::string> Gb18030ToUtf8(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Converts a UTF-8 XML document to the answer encoding. A character that
// GB2312 lacks becomes a numeric character reference, so the document stays
// readable by any GB2312 decoder; this is only sound for text content, which
// is the only place non-ASCII text appears in an answer. GbkAsGb2312 writes
// GBK bytes (镕 is E9 46), which a strict GB2312 decoder refuses, and
// references only for what GBK lacks.
std::string Utf8ToXmlEncoding(std::string_view utf8, Encoding encoding);

// The name used in the XML declaration and the Content-Type charset.
const char* EncodingName(Encoding encoding);

}  // namespace qelvio
