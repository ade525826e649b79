#include "platform/XmlDocument.h"

#include <climits>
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
    const int options = static_cast<int>(XML_PARSE_NONET) | static_cast<int>(XML_PARSE_NOBLANKS);
    const QuietGenericErrors quiet;
    doc_.reset(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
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
