#pragma once
// The XML answers of the API. The document element is <qelvio>; its first
// child is <status> with <code> and <message>; actions with data add the data
// node as the second child.
#include "charset.h"
#include "codes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvio {

struct XmlNode {
    std::string name;
    std::string text;  // UTF-8; used when there are no children
    std::vector<XmlNode> children;

    XmlNode& Add(std::string childName, std::string childText = {});
};

// code and message are given separately so that a fault can answer with a
// code the stand-in never uses.
std::string BuildAnswer(std::string_view code, std::string_view message, const std::optional<XmlNode>& data,
                        Encoding encoding);
std::string BuildAnswer(Status status, const std::optional<XmlNode>& data, Encoding encoding);

// Escapes text for element content; characters XML cannot carry become U+FFFD.
std::string EscapeXml(std::string_view text);

}  // namespace qelvio
