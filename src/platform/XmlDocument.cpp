#include "platform/XmlDocument.h"

#include <climits>
#include <optional>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace halvorn {
namespace {

void InitLibxml() {
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}
void IgnoreError(void*, const char*, ...) {}

// Character-set and I/O errors bypass the parser context and go to libxml2's
// generic handler, which prints to stderr; this thread's handler is swapped
// out for the parse and put back after it.
class QuietGenericErrors {
public:
    QuietGenericErrors() : func_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, IgnoreError);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, func_); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc func_;
    void* context_;
};

struct ParserContextFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

bool IsBlankText(const xmlNode* node) {
    if (node->type != XML_TEXT_NODE) return false;
    if (node->content == nullptr) return true;
    for (const xmlChar* p = node->content; *p; ++p)
        if (!(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) return false;
    return true;
}

// Text and CDATA below the node, in document order. Entity references are
// not followed: their replacement text is never part of what is read.
void AppendText(const xmlNode* node, std::string& out) {
    for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (c->content) out += reinterpret_cast<const char*>(c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            AppendText(c, out);
        }
    }
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding named in the XML declaration, if the document starts with one
// that names it. Looks no further than the declaration's end.
std::optional<std::string_view> DeclaredEncoding(std::string_view bytes) {
    constexpr std::string_view kOpen = "<?xml";
    if (!bytes.starts_with(kOpen) || bytes.size() <= kOpen.size() || !IsXmlSpace(bytes[kOpen.size()]))
        return std::nullopt;
    const std::size_t close = bytes.find("?>");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view decl = bytes.substr(kOpen.size(), close - kOpen.size());
    constexpr std::string_view kName = "encoding";
    const std::size_t at = decl.find(kName);
    if (at == std::string_view::npos) return std::nullopt;
    decl.remove_prefix(at + kName.size());
    const auto skipSpace = [&] {
        while (!decl.empty() && IsXmlSpace(decl.front())) decl.remove_prefix(1);
    };
    skipSpace();
    if (decl.empty() || decl.front() != '=') return std::nullopt;
    decl.remove_prefix(1);
    skipSpace();
    if (decl.empty() || (decl.front() != '"' && decl.front() != '\'')) return std::nullopt;
    const char quote = decl.front();
    decl.remove_prefix(1);
    const std::size_t end = decl.find(quote);
    if (end == std::string_view::npos) return std::nullopt;
    return decl.substr(0, end);
}

// The labels that browsers decode with the GB18030 decoder (the GBK family);
// taking them as GB18030 reads every document they can read, and more.
bool IsGbkFamily(std::string_view label) {
    static constexpr std::string_view kLabels[] = {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312",
                                                   "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"};
    for (const std::string_view known : kLabels) {
        if (known.size() != label.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < known.size() && same; ++i) same = AsciiLower(label[i]) == known[i];
        if (same) return true;
    }
    return false;
}

}  // namespace

void XmlDocument::Free::operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }

XmlDocument::XmlDocument(std::string_view bytes) {
    InitLibxml();
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) throw XmlNotWellFormed("XML 文档格式错误");
    std::unique_ptr<xmlParserCtxt, ParserContextFree> ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax) throw XmlError("XML 解析器无法创建");
    // Errors stay with this context instead of libxml2's default print to stderr.
    ctxt->sax->serror = IgnoreStructuredError;
    ctxt->sax->error = IgnoreError;
    ctxt->sax->warning = IgnoreError;
    ctxt->vctxt.error = IgnoreError;
    ctxt->vctxt.warning = IgnoreError;
    int options = static_cast<int>(XML_PARSE_NONET) | static_cast<int>(XML_PARSE_NOBLANKS);
    const char* encoding = nullptr;
    if (const auto declared = DeclaredEncoding(bytes); declared && IsGbkFamily(*declared)) {
        encoding = "GB18030";
        options |= static_cast<int>(XML_PARSE_IGNORE_ENC);
    }
    const QuietGenericErrors quiet;
    doc_.reset(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options));
    if (!doc_ || !ctxt->wellFormed || xmlDocGetRootElement(doc_.get()) == nullptr)
        throw XmlNotWellFormed("XML 文档格式错误");
}

XmlNode XmlDocument::DocumentElement() const { return XmlNode(xmlDocGetRootElement(doc_.get())); }

std::size_t XmlNode::ChildCount() const {
    std::size_t count = 0;
    for (const xmlNode* c = node_->children; c != nullptr; c = c->next)
        if (!IsBlankText(c)) ++count;
    return count;
}

XmlNode XmlNode::Child(std::size_t index) const {
    for (xmlNode* c = node_->children; c != nullptr; c = c->next) {
        if (IsBlankText(c)) continue;
        if (index == 0) return XmlNode(c);
        --index;
    }
    throw XmlMissingNode("XML 节点不存在");
}

std::vector<XmlNode> XmlNode::Children() const {
    std::vector<XmlNode> children;
    for (xmlNode* c = node_->children; c != nullptr; c = c->next)
        if (!IsBlankText(c)) children.push_back(XmlNode(c));
    return children;
}

std::string XmlNode::ChildText(std::string_view name) const {
    for (const xmlNode* c = node_->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || c->name == nullptr) continue;
        if (std::string_view(reinterpret_cast<const char*>(c->name)) == name) return XmlNode(const_cast<xmlNode*>(c)).Text();
    }
    throw XmlMissingNode("XML 元素不存在: " + std::string(name));
}

std::string XmlNode::Name() const {
    if (node_->type != XML_ELEMENT_NODE || node_->name == nullptr) return {};
    return reinterpret_cast<const char*>(node_->name);
}

std::string XmlNode::Text() const {
    if (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE || node_->type == XML_COMMENT_NODE)
        return node_->content ? reinterpret_cast<const char*>(node_->content) : "";
    std::string out;
    AppendText(node_, out);
    return out;
}

}  // namespace halvorn
