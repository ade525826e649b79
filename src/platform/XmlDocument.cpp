#include "platform/XmlDocument.h"

#include "platform/AnsiCodec.h"
#include "platform/SharedLibrary.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
    decltype(&xmlCreatePushParserCtxt) createPushParserCtxt;
    decltype(&xmlParseChunk) parseChunk;
    decltype(&xmlCtxtUseOptions) ctxtUseOptions;
    decltype(&xmlUnlinkNode) unlinkNode;
    decltype(&xmlFreeNode) freeNode;
    decltype(&xmlDictLookup) dictLookup;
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
        lib.Bind(createPushParserCtxt, "xmlCreatePushParserCtxt");
        lib.Bind(parseChunk, "xmlParseChunk");
        lib.Bind(ctxtUseOptions, "xmlCtxtUseOptions");
        lib.Bind(unlinkNode, "xmlUnlinkNode");
        lib.Bind(freeNode, "xmlFreeNode");
        lib.Bind(dictLookup, "xmlDictLookup");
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

// Errors stay with the context instead of libxml2's default print to stderr.
void KeepErrors(xmlParserCtxt& ctxt) {
    ctxt.sax->serror = IgnoreStructuredError;
    ctxt.sax->error = IgnoreError;
    ctxt.sax->warning = IgnoreError;
    ctxt.vctxt.error = IgnoreError;
    ctxt.vctxt.warning = IgnoreError;
}

// Nothing fetched, whitespace between elements dropped.
const int kParseOptions = static_cast<int>(XML_PARSE_NONET) | static_cast<int>(XML_PARSE_NOBLANKS);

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

    // The end of the XML declaration the bytes start with (0 with none), if
    // it is one the quick read takes.
    std::optional<std::size_t> DeclarationEnd() {
        if (!Declaration() || s_.substr(0, at_).find('\r') != std::string_view::npos) return std::nullopt;
        return at_;
    }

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
    KeepErrors(*ctxt);
    int options = kParseOptions;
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

// --- the list read as it arrives ---------------------------------------------

class XmlNodeAccess {
public:
    static XmlNode Wrap(xmlNode* node) { return XmlNode(node); }
};

namespace {

// The bytes fed to the parser at a time, so that whole items are dropped
// often enough to keep what is held small, whatever the caller feeds at once.
constexpr std::size_t kParsePiece = 64u << 10;
// The first bytes are held until the XML declaration, if any, has ended:
// only then is the character set known.
constexpr std::size_t kLongestDeclaration = 64u << 10;
// The bytes before the document element are held, so that a document with
// a DOCTYPE can be read again from its start as a tree. Past this, they are
// let go: a longer prolog reads on, but a DOCTYPE after it is refused.
constexpr std::size_t kLongestProlog = 1u << 20;

struct IconvClose {
    void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

// GB18030 to UTF-8 as the bytes arrive, refusing what libxml2's converter
// refuses: ASCII goes through as it is, and only the runs of multi-byte
// characters go through iconv.
class Gb18030Stream {
public:
    bool Open() {
        const iconv_t cd = ::iconv_open("UTF-8", "GB18030");
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        cd_.reset(cd);
        return true;
    }
    // Appends the UTF-8 of `bytes` to `out`; a character cut off at the end
    // waits for the next bytes, unless these are the last. False for bytes
    // that make no character of GB18030.
    bool Convert(std::string_view bytes, bool last, std::string& out) {
        std::string joined;
        if (!carry_.empty()) {
            joined = std::move(carry_) + std::string(bytes);
            carry_.clear();
            bytes = joined;
        }
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::size_t ascii = AsciiEnd(bytes, i);
            out.append(bytes.substr(i, ascii - i));
            i = ascii;
            if (i == bytes.size()) break;
            // A run of multi-byte characters: a lead byte, then trail bytes.
            std::size_t j = i;
            while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x80) {
                const std::size_t length = SequenceLength(bytes.substr(j));
                if (length == 0) {
                    // What did make characters comes first, as from libxml2's converter.
                    if (j > i) Iconv(bytes.substr(i, j - i), out);
                    return false;
                }
                if (j + length > bytes.size()) break;  // cut off
                j += length;
            }
            if (j > i && !Iconv(bytes.substr(i, j - i), out)) return false;
            i = j;
            if (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80) {
                if (last) return false;
                carry_ = std::string(bytes.substr(i));
                return true;
            }
        }
        return true;
    }

    // Whether bytes go through as they are: ASCII, with nothing cut off before them.
    bool PassesAsIs(std::string_view bytes) const { return carry_.empty() && AsciiEnd(bytes, 0) == bytes.size(); }

private:
    // The end of the run of ASCII from `at`, read eight bytes at a time.
    static std::size_t AsciiEnd(std::string_view bytes, std::size_t at) {
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        while (at + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            if ((word & kHigh) != 0) break;
            at += 8;
        }
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
        return at;
    }
    // The length of the character that starts `s`, told by its first two
    // bytes; 0 when they start none.
    static std::size_t SequenceLength(std::string_view s) {
        const auto lead = static_cast<unsigned char>(s[0]);
        if (lead < 0x81 || lead > 0xFE) return 0;
        if (s.size() < 2) return 2;
        const auto trail = static_cast<unsigned char>(s[1]);
        if (trail >= 0x30 && trail <= 0x39) return 4;
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE)) return 2;
        return 0;
    }
    bool Iconv(std::string_view run, std::string& out) {
        auto* src = const_cast<char*>(run.data());  // iconv's signature; the input is not written
        std::size_t left = run.size();
        char buffer[4096];
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t rc = ::iconv(static_cast<iconv_t>(cd_.get()), &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

    std::unique_ptr<void, IconvClose> cd_;
    std::string carry_;
};

bool IsAncestorOrSelf(const xmlNode* node, const xmlNode* of) {
    for (; of != nullptr; of = of->parent)
        if (of == node) return true;
    return false;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool AllBlank(std::string_view text) {
    for (const char c : text)
        if (!IsBlankChar(c)) return false;
    return true;
}

}  // namespace

const std::string& XmlListItem::ChildText(std::string_view name) const {
    for (std::size_t i = 0; names_ != nullptr && i < names_->size(); ++i)
        if ((*names_)[i] == name) {
            if (!found_[i]) break;
            return texts_[i];
        }
    throw XmlMissingNode("XML 元素不存在: " + std::string(name));
}

const std::string& XmlListItem::FieldText(std::size_t field) const {
    if (names_ == nullptr || field >= names_->size()) throw XmlMissingNode("XML 元素不存在");
    if (!found_[field]) throw XmlMissingNode("XML 元素不存在: " + (*names_)[field]);
    return texts_[field];
}

struct XmlListReader::Impl {
    // The parse of one way of reading: its context, and the bytes turned
    // into what it is fed.
    struct ContextFree {
        void operator()(xmlParserCtxt* ctxt) const {
            if (ctxt->myDoc) Xml().freeDoc(ctxt->myDoc);
            Xml().freeParserCtxt(ctxt);
        }
    };
    using Context = std::unique_ptr<xmlParserCtxt, ContextFree>;

    // What is open on the way from the document element down, as the tree
    // would have it: what the element's children are so far (to tell which
    // whitespace the tree keeps), its xml:space, and what it is to the list.
    enum class Role { Root, Status, List, Item, Field, StatusField, Other };
    struct Open {
        Role role;
        int space;  // libxml2's: -1 undecided, -2 text seen, 0 default, 1 preserve
        bool hasChildren = false, firstIsText = false, lastIsText = false, lastIsCdata = false;
        bool textNonBlank = false;  // of the text node that is the last child, while it grows
        int field = -1;             // Role::Field: which
    };

    Impl(XmlListReader& owner, std::string status, std::vector<std::string> fields, ItemHandler onItem,
         XmlListOptions options)
        : owner(owner),
          statusName(std::move(status)),
          fields(std::move(fields)),
          onItem(std::move(onItem)),
          quickWanted(options.quick) {
        item.names_ = &this->fields;
        item.texts_.resize(this->fields.size());
        item.found_.assign(this->fields.size(), false);
    }

    XmlListReader& owner;
    std::string statusName;
    std::vector<std::string> fields;
    ItemHandler onItem;
    bool quickWanted;

    std::string head;  // the first bytes, until the character set is known
    // A document in a character set that libxml2 converts itself is held
    // whole and read at the end as XmlDocument reads it: that converter
    // reads a document in pieces otherwise than whole.
    bool readWhole = false;
    std::string whole;
    bool started = false;
    bool failed = false;
    Context ctxt;
    bool gbk = false;
    Gb18030Stream gb18030;
    std::string converted;

    // Read as a tree (a document with a DOCTYPE), or with no tree at all.
    bool tree = false;
    std::string prolog;  // the bytes so far, until the document element starts
    bool rootStarted = false;
    bool doctype = false;
    bool prologDropped = false;

    // The reading with no tree.
    std::vector<Open> open;
    int rootChildren = 0;
    int statusDepth = -1;  // the depth of the status field while it is read
    std::string statusText;
    bool statusRead = false;
    XmlListItem item;
    int captureDepth = -1;  // the depth of the field being read
    std::string* capture = nullptr;

    // The reading as a tree.
    xmlNode* first = nullptr;
    xmlNode* list = nullptr;
    bool listRead = false;

    bool Feed(std::string_view bytes) {
        if (failed) return false;
        if (!started) {
            head.append(bytes);
            constexpr std::string_view kOpen = "<?xml";
            const bool mayDeclare = std::string_view(head).substr(0, kOpen.size()) ==
                                    kOpen.substr(0, std::min(head.size(), kOpen.size()));
            if (mayDeclare && head.find("?>") == std::string::npos) {
                if (head.size() > kLongestDeclaration) failed = true;
                return !failed;
            }
            std::string first = std::move(head);
            head.clear();
            return Start(first);
        }
        if (readWhole) {
            whole.append(bytes);
            return true;
        }
        return Parse(bytes, false);
    }

    bool Finish() {
        if (!failed && !started) {
            std::string first = std::move(head);
            head.clear();
            if (!Start(first)) return false;
        }
        if (readWhole) return !failed && ReadWhole();
        if (failed || !Parse({}, true)) return false;
        if (quick.on) {  // the quick read took the document whole
            owner.hasList_ = rootChildren >= 2;
            if (statusRead) owner.status_ = std::move(statusText);
            return true;
        }
        // A parser that stopped (a character set it does not have, among
        // others) keeps its wellFormed but no longer reads: it refused.
        const bool whole = tree ? ctxt->myDoc != nullptr && Xml().docGetRootElement(ctxt->myDoc) != nullptr
                                : rootStarted && open.empty();
        if (!ctxt->wellFormed || ctxt->disableSAX != 0 || !whole) {
            failed = true;
            return false;
        }
        if (tree) {
            owner.hasList_ = list != nullptr;
            if (first != nullptr) {
                try {
                    owner.status_ = XmlNodeAccess::Wrap(first).ChildText(statusName);
                } catch (const XmlMissingNode&) {
                }
            }
        } else {
            owner.hasList_ = rootChildren >= 2;
            if (statusRead) owner.status_ = std::move(statusText);
        }
        return true;
    }

    bool Start(std::string_view firstBytes) {
        started = true;
        // Without the parser no answer can be read, as if none were well formed.
        if (firstBytes.empty() || LoadOnce<XmlApi>() == nullptr) {
            failed = true;
            return false;
        }
        // The character set is chosen as XmlDocument chooses it.
        const auto declared = DeclaredEncoding(firstBytes);
        gbk = declared && IsGbkFamily(*declared);
        if (gbk && !gb18030.Open()) {
            failed = true;
            return false;
        }
        readWhole = declared && !gbk && !SameAscii(*declared, "UTF-8") && !SameAscii(*declared, "UTF8");
        if (readWhole) {
            whole.assign(firstBytes);
            return true;
        }
        quick.on = quickWanted;
        if (!quick.on && !MakeContext()) return false;
        return Parse(firstBytes, false);
    }

    bool MakeContext() {
        int options = kParseOptions;
        if (gbk) options |= static_cast<int>(XML_PARSE_IGNORE_ENC);  // fed as UTF-8, converted here
        if (tree) {
            ctxt.reset(Xml().createPushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
        } else {
            xmlSAXHandler sax{};
            sax.initialized = XML_SAX2_MAGIC;
            sax.startElementNs = &Impl::StartElement;
            sax.endElementNs = &Impl::EndElement;
            sax.characters = &Impl::Characters;
            sax.cdataBlock = &Impl::Cdata;
            sax.comment = &Impl::Comment;
            sax.processingInstruction = &Impl::Instruction;
            sax.reference = &Impl::Reference;
            sax.internalSubset = &Impl::Doctype;
            ctxt.reset(Xml().createPushParserCtxt(&sax, nullptr, nullptr, 0, nullptr));
        }
        if (!ctxt || !ctxt->sax) {
            failed = true;
            return false;
        }
        ctxt->_private = this;
        KeepErrors(*ctxt);
        fieldNames.clear();
        if (!tree && ctxt->dict != nullptr)
            for (const std::string& field : fields)
                fieldNames.push_back(Xml().dictLookup(ctxt->dict, reinterpret_cast<const xmlChar*>(field.c_str()),
                                                      static_cast<int>(field.size())));
        Xml().ctxtUseOptions(ctxt.get(), options);
        return true;
    }

    // The tree's parse reads up to the first NUL byte after the document
    // element has ended, and not on: what follows it is left unread here too.
    bool ended = false;

    bool Parse(std::string_view bytes, bool last) {
        if (ended) return last ? ParsePieces({}, true) : true;
        const std::size_t nul = bytes.find('\0');
        if (nul == std::string_view::npos) return ParsePieces(bytes, last);
        if (!ParsePieces(bytes.substr(0, nul), false, true)) return false;
        // Bytes that make no character before the NUL may have ended it already.
        if (ended || ctxt->instate == XML_PARSER_EPILOG) {
            ended = true;
            return last ? ParsePieces({}, true) : true;
        }
        return ParsePieces(bytes.substr(nul), last);
    }

    // `handOver`: libxml2 is to have read all of the bytes at the end, if the
    // quick read was reading them.
    bool ParsePieces(std::string_view bytes, bool last, bool handOver = false) {
        const QuietGenericErrors quiet;
        std::string_view rest = bytes;
        do {
            std::string_view piece = rest.substr(0, kParsePiece);
            rest.remove_prefix(piece.size());
            const bool final = last && rest.empty();
            if (!tree && !rootStarted && !prologDropped) {
                prolog.append(piece);
                if (prolog.size() > kLongestProlog) {
                    std::string().swap(prolog);
                    prologDropped = true;
                }
            }
            std::string_view fed = piece;
            if (gbk && !gb18030.PassesAsIs(piece)) {
                converted.clear();
                if (!gb18030.Convert(piece, final, converted)) {
                    // After the document element the tree's parse ends where
                    // the bytes stop making characters, as at a NUL byte:
                    // what did make characters is read first.
                    Push(converted, false, true);
                    if (failed) return false;
                    if (doctype && !tree && !prologDropped) return ReadAsTree(rest, last);
                    if (ctxt->instate != XML_PARSER_EPILOG || !ctxt->wellFormed || ctxt->disableSAX != 0) {
                        failed = true;
                        return false;
                    }
                    ended = true;
                    Xml().parseChunk(ctxt.get(), nullptr, 0, 1);
                    if (!ctxt->wellFormed || ctxt->disableSAX != 0) failed = true;
                    return !failed;
                }
                fed = converted;
            }
            Push(fed, final, handOver && rest.empty());
            // Whatever followed the DOCTYPE in this piece is the tree's to read.
            if (doctype && !tree) {
                if (prologDropped) {
                    failed = true;
                    return false;
                }
                return ReadAsTree(rest, last);
            }
            if (failed || (!quick.on && (!ctxt->wellFormed || ctxt->disableSAX != 0))) {
                failed = true;
                return false;
            }
            if (rootStarted && !prolog.empty()) std::string().swap(prolog);
            if (tree) Prune(final);
        } while (!rest.empty());
        return true;
    }

    // An item of a tree: its fields as the tree's nodes read them.
    void HandOverItem(const XmlNode& node) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            try {
                item.texts_[i] = node.ChildText(fields[i]);
                item.found_[i] = true;
            } catch (const XmlMissingNode&) {
                item.found_[i] = false;
            }
        }
        onItem(item);
    }

    // A document held whole is read as the tree it makes.
    bool ReadWhole() {
        readWhole = false;
        const std::string bytes = std::move(whole);
        try {
            const XmlDocument doc(bytes);
            const XmlNode root = doc.DocumentElement();
            try {
                owner.status_ = root.Child(0).ChildText(statusName);
            } catch (const XmlMissingNode&) {
            }
            owner.hasList_ = root.ChildCount() >= 2;
            if (!owner.hasList_) return true;
            for (const XmlNode& child : root.Child(1).Children()) HandOverItem(child);
            return true;
        } catch (const XmlError&) {
            owner.status_.reset();
            owner.hasList_ = false;
            failed = true;
            return false;
        }
    }

    // --- the quick read of the plain form ---

    // Where the quick read is: before, in or after the document element.
    enum class Where { Prolog, Content, Epilog };
    struct Quick {
        bool on = false;
        Where where = Where::Prolog;
        // From the start of the text or tag being read; before the document
        // element, from the first byte.
        std::string held;
        std::size_t scanned = 0;  // of the text being read, checked already
        bool nonBlank = false;    // and something in it not a blank
        std::string head;         // the bytes before the document element
        std::string rootName;
        std::string names;                 // of the open elements, one after another
        std::vector<std::size_t> starts;   // where each starts in `names`
        std::vector<unsigned char> withElements;  // whether an element was in it
    };
    Quick quick;
    // The elements libxml2 is told of again when it takes over: their
    // callbacks came from the quick read already.
    int skipStarts = 0;
    int skipEnds = 0;

    // The bytes of a piece, to the quick read or to libxml2. `handOver`:
    // libxml2 is to have read them all, whoever was reading.
    void Push(std::string_view fed, bool final, bool handOver) {
        if (!quick.on) {
            Xml().parseChunk(ctxt.get(), fed.data(), static_cast<int>(fed.size()), final ? 1 : 0);
            return;
        }
        quick.held.append(fed);
        if (QuickRead(final) && !handOver) return;
        HandOver(final);
    }

    // libxml2 reads on from where the quick read stopped, given first what
    // stands for what was read: the bytes before the document element (the
    // declaration and blanks), then the elements open, without attributes
    // as they were (or the document element, whole, once it has ended).
    // That leaves libxml2 as it would have been there: in the same state,
    // with the same elements open, nothing declared, nothing refused; all
    // that went before was of a form it takes and it keeps nothing else of
    // it that bears on what follows (no text is kept, and blanks are told
    // apart here, not by the parser).
    void HandOver(bool final) {
        Quick q = std::move(quick);
        quick = Quick();
        if (!MakeContext()) return;
        std::string replay = std::move(q.head);
        if (q.where == Where::Epilog) {
            replay += "<" + q.rootName + "/>";
            skipStarts = 1;
            skipEnds = 1;
        } else if (q.where == Where::Content) {
            for (std::size_t i = 0; i < q.starts.size(); ++i) {
                const std::size_t end = i + 1 < q.starts.size() ? q.starts[i + 1] : q.names.size();
                replay += '<';
                replay.append(q.names, q.starts[i], end - q.starts[i]);
                replay += '>';
            }
            skipStarts = static_cast<int>(q.starts.size());
        }
        replay.append(q.held);
        std::string().swap(q.held);
        Xml().parseChunk(ctxt.get(), replay.data(), static_cast<int>(replay.size()), final ? 1 : 0);
    }

    // Reads what is whole of quick.held: false when the quick read declines
    // (quick.held then starts where it stopped) and, for the last bytes,
    // when the document is not read whole.
    bool QuickRead(bool final) {
        std::size_t at = 0;
        const bool read = QuickSteps(quick.held, at);
        quick.held.erase(0, at);
        if (!read) return false;
        return !final || (quick.where == Where::Epilog && quick.held.empty());
    }

    // Bytes held without a whole text and tag: past this the quick read
    // declines, so that what it holds stays small.
    static constexpr std::size_t kQuickHold = 64u << 10;

    static bool IsPlainBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

    // A tag of the plain form at `lt`: an element's start (perhaps empty) or
    // end, with a name of ASCII letters, digits, "_", "-" and "." and blanks
    // before its ">". `Need`: it may still become one.
    struct Tag {
        enum Kind { Need, No, Start, Empty, End } kind = No;
        std::string_view name;
        std::size_t end = 0;
    };
    static Tag ReadTag(std::string_view s, std::size_t lt) {
        Tag tag;
        std::size_t i = lt + 1;
        if (i >= s.size()) return Tag{Tag::Need, {}, 0};
        const bool end = s[i] == '/';
        if (end) ++i;
        if (i >= s.size()) return Tag{Tag::Need, {}, 0};
        if (!IsNameStart(s[i])) return tag;
        const std::size_t from = i;
        while (i < s.size() && IsNameChar(s[i])) ++i;
        if (i - from > kQuickMaxName) return tag;
        if (i == s.size()) return Tag{Tag::Need, {}, 0};
        tag.name = s.substr(from, i - from);
        // Names from "xml" on are reserved.
        if (tag.name.size() >= 3 && SameAscii(tag.name.substr(0, 3), "xml")) return tag;
        while (i < s.size() && IsPlainBlank(s[i])) ++i;
        if (i == s.size()) return Tag{Tag::Need, {}, 0};
        if (s[i] == '>') {
            tag.kind = end ? Tag::End : Tag::Start;
            tag.end = i + 1;
        } else if (!end && s[i] == '/') {
            if (i + 1 == s.size()) return Tag{Tag::Need, {}, 0};
            if (s[i + 1] == '>') {
                tag.kind = Tag::Empty;
                tag.end = i + 2;
            }
        }
        return tag;
    }

    // What a byte of character data is to the quick read.
    enum TextByte : unsigned char { kPlain, kBlank, kLess, kGreater, kHigh, kNo };
    static constexpr std::array<unsigned char, 256> kTextBytes = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = c < 0x20 ? kNo : c >= 0x80 ? kHigh : kPlain;
        t[' '] = t['\t'] = t['\n'] = kBlank;
        t['<'] = kLess;
        t['>'] = kGreater;
        t['&'] = kNo;  // references, '\r' and the other control characters are left to libxml2
        return t;
    }();

    void QuickOpen(std::string_view name) {
        if (!quick.withElements.empty()) quick.withElements.back() = 1;
        quick.starts.push_back(quick.names.size());
        quick.names.append(name);
        quick.withElements.push_back(0);
        OnStart(name, nullptr, 0, nullptr);
    }
    void QuickClose() {
        OnEnd();
        quick.names.resize(quick.starts.back());
        quick.starts.pop_back();
        quick.withElements.pop_back();
        if (quick.starts.empty()) quick.where = Where::Epilog;
    }

    // The steps of the read: the document element's start (with what comes
    // before it), then each text with the tag after it, then the blanks
    // after the document element. A step is told to the callbacks only once
    // it is whole and of the plain form, so a decline leaves nothing of it
    // told. `at`: the start of the step not read.
    bool QuickSteps(std::string_view s, std::size_t& at) {
        Quick& q = quick;
        for (;;) {
            if (q.where == Where::Prolog) {
                std::size_t i = 0;
                if (s.starts_with("<?")) {
                    const auto end = QuickReader(s, {}, gbk).DeclarationEnd();
                    if (!end) return false;
                    i = *end;
                }
                while (i < s.size() && IsPlainBlank(s[i])) ++i;
                if (i == s.size()) return s.size() <= kQuickHold;
                if (s[i] != '<') return false;
                const Tag tag = ReadTag(s, i);
                if (tag.kind == Tag::Need) return s.size() <= kQuickHold;
                if (tag.kind != Tag::Start && tag.kind != Tag::Empty) return false;
                q.head.assign(s.substr(0, i));
                q.rootName.assign(tag.name);
                q.where = Where::Content;
                QuickOpen(tag.name);
                if (tag.kind == Tag::Empty) QuickClose();
                at = tag.end;
                continue;
            }
            if (q.where == Where::Epilog) {
                while (at < s.size() && IsPlainBlank(s[at])) ++at;
                return at == s.size();
            }
            // The text up to the next tag: characters of XML, none of them
            // a reference, a carriage return or the end of a CDATA section.
            std::size_t i = at + q.scanned;
            bool nonBlank = q.nonBlank;
            for (;;) {
                if (i == s.size()) {
                    q.scanned = i - at;
                    q.nonBlank = nonBlank;
                    return s.size() - at <= kQuickHold;
                }
                const auto c = static_cast<unsigned char>(s[i]);
                const unsigned char kind = kTextBytes[c];
                if (kind == kPlain) {
                    nonBlank = true;
                    ++i;
                    while (i < s.size() && kTextBytes[static_cast<unsigned char>(s[i])] == kPlain) ++i;
                } else if (kind == kBlank) {
                    ++i;
                } else if (kind == kLess) {
                    break;
                } else if (kind == kGreater) {
                    if (i >= at + 2 && s[i - 1] == ']' && s[i - 2] == ']') return false;
                    nonBlank = true;
                    ++i;
                } else if (kind == kHigh) {
                    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                    if (s.size() - i < need) {  // cut off here: wait for the rest
                        q.scanned = i - at;
                        q.nonBlank = nonBlank;
                        return s.size() - at <= kQuickHold;
                    }
                    const std::size_t length = XmlCharLength(s.substr(i, need));
                    if (length == 0) return false;
                    nonBlank = true;
                    i += length;
                } else {
                    return false;
                }
            }
            const std::size_t lt = i;
            const Tag tag = ReadTag(s, lt);
            if (tag.kind == Tag::Need) {
                q.scanned = lt - at;
                q.nonBlank = nonBlank;
                return s.size() - at <= kQuickHold;
            }
            if (tag.kind == Tag::No) return false;
            // Text and elements in one element are left to libxml2; blanks
            // between elements are dropped as the tree drops them.
            const bool withElements = q.withElements.back() != 0;
            if (tag.kind == Tag::End) {
                const std::string_view open = std::string_view(q.names).substr(q.starts.back());
                if (tag.name != open || (nonBlank && withElements)) return false;
                if (lt > at && !withElements) OnText(s.substr(at, lt - at));
                QuickClose();
            } else {
                if (nonBlank || q.starts.size() >= kQuickMaxDepth) return false;
                QuickOpen(tag.name);
                if (tag.kind == Tag::Empty) QuickClose();
            }
            at = tag.end;
            q.scanned = 0;
            q.nonBlank = false;
        }
    }

    // A DTD can give the elements and entities of the document, which the
    // tree takes in: read the document again from its first byte as one.
    bool ReadAsTree(std::string_view rest, bool last) {
        std::string again = std::move(prolog);
        again.append(rest);
        prolog.clear();
        tree = true;
        ctxt.reset();
        gb18030 = Gb18030Stream();
        if (gbk && !gb18030.Open()) {
            failed = true;
            return false;
        }
        if (!MakeContext()) return false;
        return Parse(again, last);
    }

    // --- no tree: the callbacks of the parse ---

    static Impl& Of(void* ctx) { return *static_cast<Impl*>(static_cast<xmlParserCtxt*>(ctx)->_private); }
    // After a DOCTYPE the parse goes on to the end of its piece, but the
    // document is read again as a tree: nothing of it counts here.
    static Impl* Reading(void* ctx) {
        Impl& r = Of(ctx);
        return r.doctype ? nullptr : &r;
    }

    // A text node of the element on top, or the end of one, as the tree has
    // it; `child` is what comes next in it.
    void EndText(Open& e, bool endTag = false) {
        Resolve(e, endTag);
        if (!e.lastIsText) return;
        e.lastIsText = false;
        if (e.textNonBlank) Child(e, false);
        e.textNonBlank = false;
    }

    // A child that counts (not whitespace) of the element on top: the
    // status and the list of the document element, the items of the list.
    void Child(Open& parent, bool element) {
        if (parent.role == Role::Root) {
            ++rootChildren;
        } else if (parent.role == Role::List && !element) {
            // A text, a comment or another node that is not an element is an
            // item with none of the fields.
            EndItem(false);
        }
    }

    void NewChild(Open& e, bool text, bool cdata) {
        if (!e.hasChildren) e.firstIsText = text;
        e.hasChildren = true;
        e.lastIsText = text;
        e.lastIsCdata = cdata;
    }

    void EndItem(bool element) {
        if (!element) std::fill(item.found_.begin(), item.found_.end(), false);
        onItem(item);
        std::fill(item.found_.begin(), item.found_.end(), false);
    }

    // The parser's names are its dictionary's: a name met is first looked
    // for among the fields' own entries there, by address, and only when
    // none is that name, by its bytes.
    std::vector<const xmlChar*> fieldNames;

    // `entry`: the name's entry in the parser's dictionary, null when the
    // quick read met it.
    int FieldNamed(std::string_view name, const xmlChar* entry) const {
        for (std::size_t i = 0; i < fieldNames.size() && entry != nullptr; ++i)
            if (fieldNames[i] == entry && !item.found_[i]) return static_cast<int>(i);
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!item.found_[i] && fields[i] == name) return static_cast<int>(i);
        return -1;
    }

    static void StartElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                             int attributes, int, const xmlChar** values) {
        if (Reading(ctx) == nullptr) return;
        Impl& r = Of(ctx);
        if (r.skipStarts > 0) {  // an element the quick read opened before
            --r.skipStarts;
            return;
        }
        r.OnStart(reinterpret_cast<const char*>(localname), localname, attributes, values);
    }

    void OnStart(std::string_view localname, const xmlChar* entry, int attributes, const xmlChar** values) {
        Impl& r = *this;
        int space = -1;
        Role role = Role::Other;
        int field = -1;
        if (r.open.empty()) {
            r.rootStarted = true;
            role = Role::Root;
        } else {
            Open& parent = r.open.back();
            r.EndText(parent);
            parent.lastIsCdata = false;
            r.NewChild(parent, false, false);
            space = parent.space == -2 ? -1 : parent.space;
            if (parent.role == Role::Root) {
                if (r.rootChildren == 0) role = Role::Status;
                if (r.rootChildren == 1) role = Role::List;
                r.Child(parent, true);
            } else if (parent.role == Role::Status && !r.statusRead && r.statusDepth < 0 && localname == r.statusName) {
                role = Role::StatusField;
                r.statusDepth = static_cast<int>(r.open.size());
                r.capture = &r.statusText;
                r.captureDepth = r.statusDepth;
            } else if (parent.role == Role::List) {
                role = Role::Item;
            } else if (parent.role == Role::Item && r.captureDepth < 0) {
                field = r.FieldNamed(localname, entry);
                if (field >= 0) {
                    const auto i = static_cast<std::size_t>(field);
                    role = Role::Field;
                    r.item.texts_[i].clear();
                    r.capture = &r.item.texts_[i];
                    r.captureDepth = static_cast<int>(r.open.size());
                }
            }
        }
        // xml:space, as the parser itself keeps it.
        for (int a = 0; a < attributes; ++a) {
            const xmlChar* const* attribute = values + 5 * a;
            const auto* prefix = reinterpret_cast<const char*>(attribute[1]);
            if (prefix == nullptr || std::string_view(prefix) != "xml" ||
                std::string_view(reinterpret_cast<const char*>(attribute[0])) != "space")
                continue;
            const std::string_view value(reinterpret_cast<const char*>(attribute[3]),
                                         static_cast<std::size_t>(attribute[4] - attribute[3]));
            if (value == "default") space = 0;
            if (value == "preserve") space = 1;
        }
        Open opened{role, space};
        opened.field = field;
        r.open.push_back(opened);
    }

    static void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        if (Reading(ctx) == nullptr) return;
        Impl& r = Of(ctx);
        if (r.skipEnds > 0) {
            --r.skipEnds;
            return;
        }
        r.OnEnd();
    }

    void OnEnd() {
        Impl& r = *this;
        Open& e = r.open.back();
        r.EndText(e, true);
        const int depth = static_cast<int>(r.open.size()) - 1;
        if (depth == r.captureDepth) {
            r.capture = nullptr;
            r.captureDepth = -1;
            if (e.role == Role::Field) r.item.found_[static_cast<std::size_t>(e.field)] = true;
            if (e.role == Role::StatusField) r.statusRead = true;
        }
        const Role role = e.role;
        r.open.pop_back();
        if (role == Role::Item) r.EndItem(true);
    }

    // Whitespace that would start a text node waits for what follows it:
    // the tree drops it (libxml2's areBlanks, for a document with no DTD)
    // only before markup, in an element whose children so far are not text,
    // and never when it is all an element holds. Deciding on what comes
    // next, not on the bytes after it, holds wherever the pieces fall.
    std::string pending;

    void Resolve(Open& e, bool endTag) {
        if (pending.empty()) return;
        const bool dropped = e.hasChildren ? !e.firstIsText : !endTag;
        if (dropped)
            pending.clear();
        else
            KeepPending(e);
    }

    void KeepPending(Open& e) {
        std::string text = std::move(pending);
        pending.clear();
        if (e.space == -1) e.space = -2;  // it starts with a blank
        AddText(e, text);
    }

    void AddText(Open& e, std::string_view text) {
        if (!e.lastIsText) {
            e.lastIsCdata = false;
            NewChild(e, true, false);
        }
        if (!AllBlank(text)) e.textNonBlank = true;
        if (capture) capture->append(text);
    }

    static void Characters(void* ctx, const xmlChar* bytes, int length) {
        Impl* reading = Reading(ctx);
        if (reading == nullptr || reading->open.empty()) return;
        reading->OnText(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }

    void OnText(std::string_view text) {
        Impl& r = *this;
        Open& e = r.open.back();
        if (!r.pending.empty()) {
            r.pending.append(text);
            if (!AllBlank(r.pending)) r.KeepPending(e);
            return;
        }
        if (!e.lastIsText && e.space != 1 && e.space != -2 && !text.empty() && AllBlank(text)) {
            r.pending.assign(text);
            return;
        }
        // The parser marks an element whose whitespace it kept, for the
        // whitespace after it.
        if (e.space == -1) {
            bool weighed = !text.empty() && IsBlankChar(text.front());
            for (std::size_t i = 0; i < text.size() && !weighed; ++i)
                weighed = static_cast<unsigned char>(text[i]) >= 0x80 || text[i] == '\r';
            if (weighed) e.space = -2;
        }
        r.AddText(e, text);
    }

    static void Cdata(void* ctx, const xmlChar* bytes, int length) {
        if (Reading(ctx) == nullptr) return;
        Impl& r = Of(ctx);
        Open& e = r.open.back();
        r.EndText(e);
        // One section after another makes one node.
        if (!e.lastIsCdata) {
            r.NewChild(e, false, true);
            r.Child(e, false);
        }
        if (r.capture) r.capture->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }

    void Other() {
        if (open.empty()) return;  // before or after the document element
        Open& e = open.back();
        EndText(e);
        NewChild(e, false, false);
        Child(e, false);
    }
    static void Comment(void* ctx, const xmlChar*) {
        if (Impl* r = Reading(ctx)) r->Other();
    }
    static void Instruction(void* ctx, const xmlChar*, const xmlChar*) {
        if (Impl* r = Reading(ctx)) r->Other();
    }
    static void Reference(void* ctx, const xmlChar*) {
        if (Impl* r = Reading(ctx)) r->Other();
    }
    static void Doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { Of(ctx).doctype = true; }

    // --- as a tree: hands over and drops the children of the list node that
    // are whole; a node still open, and a text at the end of a node still
    // open (more of it may come), wait for the next bytes.
    void Prune(bool finished) {
        xmlNode* root = ctxt->myDoc ? Xml().docGetRootElement(ctxt->myDoc) : nullptr;
        if (root == nullptr) return;
        const xmlNode* openNode = finished ? nullptr : ctxt->node;
        const auto whole = [&](const xmlNode* node) {
            if (IsAncestorOrSelf(node, openNode)) return false;
            return !(node->type == XML_TEXT_NODE && node->next == nullptr && IsAncestorOrSelf(node->parent, openNode));
        };
        if (list == nullptr) {
            first = nullptr;
            int index = 0;
            for (xmlNode* c = root->children; c != nullptr && list == nullptr; c = c->next) {
                if (c->type == XML_TEXT_NODE && !whole(c)) return;  // a text still growing
                if (IsBlankText(c)) continue;
                if (index++ == 0)
                    first = c;
                else
                    list = c;
            }
            if (list == nullptr) return;
        }
        const auto handOver = [&](const xmlNode* c) {
            if (IsBlankText(c)) return;
            HandOverItem(XmlNodeAccess::Wrap(const_cast<xmlNode*>(c)));
        };
        if (list->type != XML_ELEMENT_NODE) {
            // An entity reference: its children are the entity's own, shared
            // with its declaration; they are read once, at the end, and kept.
            if (finished && !listRead)
                for (const xmlNode* c = list->children; c != nullptr; c = c->next) handOver(c);
            listRead = finished;
        } else {
            for (xmlNode* c = list->children; c != nullptr;) {
                xmlNode* next = c->next;
                if (!whole(c)) break;
                handOver(c);
                Xml().unlinkNode(c);
                Xml().freeNode(c);
                c = next;
            }
        }
        // What follows the list is never read. Behind a list node that is
        // not an element it stays: freeing the node after a text would make
        // that text the last child again, which the parser may still append to.
        if (list->type != XML_ELEMENT_NODE) return;
        for (xmlNode* c = list->next; c != nullptr;) {
            xmlNode* next = c->next;
            if (!whole(c)) break;
            Xml().unlinkNode(c);
            Xml().freeNode(c);
            c = next;
        }
    }
};

XmlListReader::XmlListReader(std::string status, std::vector<std::string> fields, ItemHandler onItem,
                             XmlListOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(status), std::move(fields), std::move(onItem), options)) {}

XmlListReader::~XmlListReader() = default;

bool XmlListReader::Feed(std::string_view bytes) { return impl_->Feed(bytes); }

bool XmlListReader::Finish() {
    status_.reset();
    hasList_ = false;
    return impl_->Finish();
}

std::optional<std::string> QuickFirstChildText(std::string_view bytes, std::string_view name) {
    if (bytes.empty() || bytes.size() > kQuickMaxBytes) return std::nullopt;
    // The character set is chosen as XmlDocument chooses it.
    const auto declared = DeclaredEncoding(bytes);
    return QuickReader(bytes, name, declared && IsGbkFamily(*declared)).Read();
}

}  // namespace halvorn
