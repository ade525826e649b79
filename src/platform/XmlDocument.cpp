#include "platform/XmlDocument.h"

#include "platform/AnsiCodec.h"
#include "platform/SharedLibrary.h"

#include <array>
#include <climits>
#include <optional>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace halvorn {
namespace {

// Loaded at the first answer parsed the full way, which comes after the
// window is up.
struct XmlApi {
    static constexpr const char* kSoname = "libxml2.so.2";

    decltype(&xmlInitParser) initParser;
    decltype(&xmlNewParserCtxt) newParserCtxt;
    decltype(&xmlFreeParserCtxt) freeParserCtxt;
    decltype(&xmlCtxtReadMemory) ctxtReadMemory;
    decltype(&xmlFreeDoc) freeDoc;
    decltype(&xmlDocGetRootElement) docGetRootElement;
    decltype(&xmlSetGenericErrorFunc) setGenericErrorFunc;
    // What xmlGenericError and xmlGenericErrorContext stand for: this
    // thread's handler and its context.
    decltype(&__xmlGenericError) genericError;
    decltype(&__xmlGenericErrorContext) genericErrorContext;

    void Bind(SharedLibrary& lib) {
        lib.Bind(initParser, "xmlInitParser");
        lib.Bind(newParserCtxt, "xmlNewParserCtxt");
        lib.Bind(freeParserCtxt, "xmlFreeParserCtxt");
        lib.Bind(ctxtReadMemory, "xmlCtxtReadMemory");
        lib.Bind(freeDoc, "xmlFreeDoc");
        lib.Bind(docGetRootElement, "xmlDocGetRootElement");
        lib.Bind(setGenericErrorFunc, "xmlSetGenericErrorFunc");
        lib.Bind(genericError, "__xmlGenericError");
        lib.Bind(genericErrorContext, "__xmlGenericErrorContext");
    }
    bool Start() {
        initParser();
        return true;
    }
};

// Valid only once LoadOnce<XmlApi>() succeeded.
const XmlApi& Xml() { return *LoadOnce<XmlApi>(); }

void IgnoreStructuredError(void*, xmlErrorPtr) {}
void IgnoreError(void*, const char*, ...) {}

// Character-set and I/O errors bypass the parser context and go to libxml2's
// generic handler, which prints to stderr; this thread's handler is swapped
// out for the parse and put back after it.
class QuietGenericErrors {
public:
    QuietGenericErrors() : func_(*Xml().genericError()), context_(*Xml().genericErrorContext()) {
        Xml().setGenericErrorFunc(nullptr, IgnoreError);
    }
    ~QuietGenericErrors() { Xml().setGenericErrorFunc(context_, func_); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc func_;
    void* context_;
};

struct ParserContextFree {
    void operator()(xmlParserCtxt* ctxt) const { Xml().freeParserCtxt(ctxt); }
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

// --- the quick read -----------------------------------------------------------
// Whatever lies outside the plain form, or fails, ends the quick read with
// nullopt and leaves the document to libxml2, which then decides exactly as
// it always did. So the checks below only ever need to be as strict as
// libxml2 or stricter.

constexpr std::size_t kQuickMaxBytes = 1u << 20;  // far below libxml2's own limits
constexpr std::size_t kQuickMaxDepth = 64;
constexpr std::size_t kQuickMaxName = 256;

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsBlank(std::string_view text) {
    for (const char c : text)
        if (!IsXmlSpace(c)) return false;
    return true;
}

bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// The byte length of the character of XML 1.0 at the start of `s` in
// well-formed UTF-8; 0 for anything else.
std::size_t XmlCharLength(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) < 0x80) return (b(0) >= 0x20 || b(0) == '\t' || b(0) == '\n' || b(0) == '\r') ? 1 : 0;
    const std::size_t len = Utf8SequenceLength(s);
    if (len == 3 && b(0) == 0xEF && b(1) == 0xBF && b(2) >= 0xBE) return 0;  // U+FFFE and U+FFFF
    return len;
}

class QuickReader {
public:
    // `gbk`: the document is read as GB18030, so its declaration names one
    // of the GBK family; else it is UTF-8.
    QuickReader(std::string_view bytes, std::string_view wanted, bool gbk) : s_(bytes), wanted_(wanted), gbk_(gbk) {}

    std::optional<std::string> Read() {
        if (!Declaration()) return std::nullopt;
        SkipSpace();
        if (!Element()) return std::nullopt;
        SkipSpace();
        if (at_ != s_.size() || !found_) return std::nullopt;
        // A text of blanks alone is kept or dropped by libxml2's own rules,
        // and a carriage return is turned into a line feed.
        if (!text_.empty() && IsBlank(text_)) return std::nullopt;
        if (text_.find('\r') != std::string::npos) return std::nullopt;
        if (gbk_ && !IsAscii(text_)) return std::nullopt;  // it would need converting
        return std::move(text_);
    }

private:
    bool Take(std::string_view what) {
        if (s_.substr(at_, what.size()) != what) return false;
        at_ += what.size();
        return true;
    }
    bool SkipSpace() {
        const std::size_t from = at_;
        while (at_ < s_.size() && IsXmlSpace(s_[at_])) ++at_;
        return at_ > from;
    }
    bool Equals() {
        SkipSpace();
        if (!Take("=")) return false;
        SkipSpace();
        return true;
    }
    // A quoted encoding name: a letter, then letters, digits, ".", "_" or "-".
    bool EncodingName(std::string_view& value) {
        if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) return false;
        const char quote = s_[at_++];
        const std::size_t from = at_;
        while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
        value = s_.substr(from, at_ - from);
        const bool letter = !value.empty() && IsNameStart(value.front()) && value.front() != '_';
        return letter && Take(std::string_view(&quote, 1));
    }

    bool Declaration() {
        std::optional<std::string_view> encoding;
        if (Take("<?xml")) {
            if (!SkipSpace() || !Take("version") || !Equals()) return false;
            if (at_ >= s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) return false;
            const char quote = s_[at_++];
            if (!Take("1.0") || !Take(std::string_view(&quote, 1))) return false;
            const std::size_t beforeSpace = at_;
            if (SkipSpace() && Take("encoding")) {
                std::string_view name;
                if (!Equals() || !EncodingName(name)) return false;
                encoding = name;
            } else {
                at_ = beforeSpace;
            }
            SkipSpace();
            if (!Take("?>")) return false;
        }
        if (gbk_) return encoding && IsGbkFamily(*encoding);
        return !encoding || SameAscii(*encoding, "UTF-8");
    }

    // The byte length of the character at the start of `s`, 0 when the
    // quick read does not take it. A double-byte GB18030 character is one
    // that libxml2, through iconv, turns into a character of XML (all of
    // them are); a four-byte one is left to it.
    std::size_t CharLength(std::string_view s) const {
        const auto c = static_cast<unsigned char>(s[0]);
        if (!gbk_ || c < 0x80) return XmlCharLength(s);
        if (c < 0x81 || c > 0xFE || s.size() < 2) return 0;
        const auto t = static_cast<unsigned char>(s[1]);
        return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE) ? 2 : 0;
    }

    // Character data up to the next markup, all of it characters of XML.
    bool CharData(std::size_t depth) {
        const std::size_t from = at_;
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '<') break;
            if (c == '&') return false;
            if (c == ']' && s_.substr(at_, 3) == "]]>") return false;
            if (c >= 0x20) {  // plain ASCII, the bulk of an answer
                ++at_;
                continue;
            }
            const std::size_t n = CharLength(s_.substr(at_));
            if (n == 0) return false;
            at_ += n;
        }
        const std::string_view text = s_.substr(from, at_ - from);
        if (depth == 1 && !firstDecided_ && !IsBlank(text)) return false;  // the first child is text
        if (inText_) text_.append(text);
        return true;
    }

    bool Name(std::string_view& name) {
        if (at_ >= s_.size() || !IsNameStart(s_[at_])) return false;
        const std::size_t from = at_;
        while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
        name = s_.substr(from, at_ - from);
        return name.size() <= kQuickMaxName;
    }

    // The document element and everything in it, without recursion.
    bool Element() {
        std::array<std::string_view, kQuickMaxDepth> stack;
        std::size_t depth = 0;
        bool inFirst = false;  // inside the document element's first child
        do {
            if (!Take("<")) return false;
            if (Take("/")) {
                std::string_view name;
                if (!Name(name) || depth == 0 || name != stack[depth - 1]) return false;
                SkipSpace();
                if (!Take(">")) return false;
                --depth;
                if (depth == 2) inText_ = false;
                if (depth == 1) inFirst = false;
            } else {
                std::string_view name;
                if (!Name(name)) return false;
                SkipSpace();
                const bool empty = Take("/>");
                if (!empty && !Take(">")) return false;
                if (depth == 1 && !firstDecided_) {
                    firstDecided_ = true;
                    inFirst = !empty;
                } else if (depth == 2 && inFirst && !found_ && name == wanted_) {
                    found_ = true;
                    inText_ = !empty;
                } else if (inText_) {
                    return false;  // an element inside the text that is read
                }
                if (!empty) {
                    if (depth == stack.size()) return false;
                    stack[depth++] = name;
                }
            }
            if (depth > 0 && !CharData(depth)) return false;
        } while (depth > 0);
        return firstDecided_;
    }

    std::string_view s_;
    std::string_view wanted_;
    bool gbk_;
    std::size_t at_ = 0;
    bool firstDecided_ = false;  // the document element's first child is known
    bool found_ = false;         // the element wanted has been met
    bool inText_ = false;        // inside it
    std::string text_;
};

}  // namespace

void XmlDocument::Free::operator()(xmlDoc* doc) const { Xml().freeDoc(doc); }

XmlDocument::XmlDocument(std::string_view bytes) {
    // Without the parser no answer can be read, as if none were well formed.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) || LoadOnce<XmlApi>() == nullptr)
        throw XmlNotWellFormed("XML 文档格式错误");
    std::unique_ptr<xmlParserCtxt, ParserContextFree> ctxt(Xml().newParserCtxt());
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
    doc_.reset(Xml().ctxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options));
    if (!doc_ || !ctxt->wellFormed || Xml().docGetRootElement(doc_.get()) == nullptr)
        throw XmlNotWellFormed("XML 文档格式错误");
}

XmlNode XmlDocument::DocumentElement() const { return XmlNode(Xml().docGetRootElement(doc_.get())); }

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

std::optional<std::string> QuickFirstChildText(std::string_view bytes, std::string_view name) {
    if (bytes.empty() || bytes.size() > kQuickMaxBytes) return std::nullopt;
    // The character set is chosen as XmlDocument chooses it.
    const auto declared = DeclaredEncoding(bytes);
    return QuickReader(bytes, name, declared && IsGbkFamily(*declared)).Read();
}

}  // namespace halvorn
