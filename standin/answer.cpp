/*
 * Builds an answer as a tree of nodes, writes the tree out as indented UTF-8 text, and converts
 * that text to the requested encoding as the last step. Text is escaped while it is written, so
 * nodes hold it unescaped.
 */
#include "answer.h"

namespace qelvio {
namespace {

// Names go out as they are, so they must already be valid XML names. A node with children loses
// its own text.
void Write(const XmlNode& node, int depth, std::string& out) {
    out.append(size_t(depth) * 2, ' ');
    if (!node.children.empty()) {
        out += "<" + node.name + ">\n";
        for (const auto& child : node.children) Write(child, depth + 1, out);
        out.append(size_t(depth) * 2, ' ');
        out += "</" + node.name + ">\n";
    } else if (node.text.empty()) {
        // No whitespace inside: an empty list must have no child node at all.
        out += "<" + node.name + "/>\n";
    } else {
        out += "<" + node.name + ">" + EscapeXml(node.text) + "</" + node.name + ">\n";
    }
}

}  // namespace

// The reference points into the children vector: another Add on the same parent may move the nodes
// and leave it dangling.
XmlNode& XmlNode::Add(std::string childName, std::string childText) {
    children.push_back({std::move(childName), std::move(childText), {}});
    return children.back();
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative,
                // and each would be replaced. Byte 0x01 becomes U+FFFD; a tab stays.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += "\xEF\xBF\xBD";
                else
                    out.push_back(c);
        }
    }
    return out;
}

std::string BuildAnswer(std::string_view code, std::string_view message, const std::optional<XmlNode>& data,
                        Encoding encoding) {
    XmlNode root{"qelvio", {}, {}};
    XmlNode& status = root.Add("status");
    status.Add("code", std::string(code));
    status.Add("message", std::string(message));
    // May move the status node, so `status` must not be used from here on.
    if (data) root.children.push_back(*data);
    std::string utf8 = std::string("<?xml version=\"1.0\" encoding=\"") + EncodingName(encoding) + "\"?>\n";
    Write(root, 0, utf8);
    return Utf8ToXmlEncoding(utf8, encoding);
}

std::string BuildAnswer(Status status, const std::optional<XmlNode>& data, Encoding encoding) {
    return BuildAnswer(StatusCode(status), StatusMessage(status), data, encoding);
}

}  // namespace qelvio
