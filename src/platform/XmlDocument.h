#pragma once
// A parsed XML answer. The character set comes from the document's own
// declaration (UTF-8 without one); texts come out as UTF-8. A document
// declared GB2312 or GBK is read as GB18030, their superset, since services
// that declare GB2312 routinely send GBK characters. Nothing is ever
// fetched: no DTD is loaded and no entity is expanded, so a document cannot
// make the parser read a file or the network.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

struct _xmlDoc;
struct _xmlNode;

namespace halvorn {

class XmlError : public Error {
public:
    using Error::Error;
};
// The bytes are not a well-formed document.
class XmlNotWellFormed : public XmlError {
public:
    using XmlError::XmlError;
};
// A child by position or an element by name that is not there.
class XmlMissingNode : public XmlError {
public:
    using XmlError::XmlError;
};

class XmlNodeAccess;

// A node inside an XmlDocument; valid only as long as that document lives.
// Children are counted the way the service's clients always counted them:
// whitespace between elements is not a child, comments and text are.
class XmlNode {
public:
    std::size_t ChildCount() const;
    // Walks from the first child: for a list use Children(), which is linear.
    XmlNode Child(std::size_t index) const;  // throws XmlMissingNode
    // All children in document order, in one walk: a reader of a long list
    // uses this rather than Child(i), which walks from the first child.
    std::vector<XmlNode> Children() const;
    // The text of the first child element of that name (throws XmlMissingNode).
    std::string ChildText(std::string_view name) const;
    // The node's name (empty for text), and its text content.
    std::string Name() const;
    std::string Text() const;

private:
    friend class XmlDocument;
    friend class XmlNodeAccess;
    explicit XmlNode(_xmlNode* node) : node_(node) {}
    _xmlNode* node_;
};

class XmlDocument {
public:
    explicit XmlDocument(std::string_view bytes);  // throws XmlNotWellFormed
    XmlNode DocumentElement() const;

private:
    struct Free {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, Free> doc_;
};

class XmlListItem;

// How an XmlListReader reads.
struct XmlListOptions {
    // A document of the plain form (below) is read by the reader itself, not
    // by libxml2; the result is the same, only cheaper. Off, libxml2 reads
    // every document.
    bool quick = true;
};

// A document of the answer layout read as its bytes arrive, in pieces: the
// text of one element of the document element's first child (the status
// code), and, one by one, the items that are the children of its second
// child (the list node), each handed over once it is whole and then
// dropped, so that a list of any length is read in bounded memory. It makes
// the parse XmlDocument makes, with the same parser, options and character
// sets, and comes to the same verdict: every document XmlDocument refuses is
// refused here too, wherever its fault lies; children are counted, and texts
// read, as XmlDocument's nodes count and read them. Feed the bytes in order,
// then call Finish(); only after a true Finish() do the items handed over
// belong to a document at all.
//
// The plain form is what the service sends: an XML declaration of version
// and encoding (UTF-8 or the GBK family) or none, elements without
// attributes or namespaces, whitespace alone between elements, and text
// without references, CDATA, comments, processing instructions, carriage
// returns or "]]>". The reader reads as much of a document as is of that
// form; at the first thing that is not, libxml2 takes over from the start
// of the text or tag it is in, given the declaration and the elements open
// there, so every document is still decided as libxml2 decides it.
// A document declared in a character set that libxml2 converts itself
// (neither UTF-8 nor the GBK family) is held whole and read at the end, as
// XmlDocument reads it.
class XmlListReader {
public:
    using ItemHandler = std::function<void(const XmlListItem& item)>;

    // `status`: the element read in the first child; `fields`: the elements
    // read in each item; `onItem`: told of each item in
    // document order, whitespace between elements not counted.
    XmlListReader(std::string status, std::vector<std::string> fields, ItemHandler onItem,
                  XmlListOptions options = {});
    ~XmlListReader();
    XmlListReader(const XmlListReader&) = delete;
    XmlListReader& operator=(const XmlListReader&) = delete;

    // False once the bytes so far cannot start a well-formed document;
    // nothing more need be fed then.
    bool Feed(std::string_view bytes);
    // The end of the document: whether it is well formed, as XmlDocument
    // would have it.
    bool Finish();
    // After a true Finish(): the text of the status element, as
    // DocumentElement().Child(0).ChildText(status); nullopt where that
    // throws.
    const std::optional<std::string>& Status() const { return status_; }
    // After a true Finish(): whether the document element has a second child
    // (the list node; it may hold no item).
    bool HasList() const { return hasList_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::optional<std::string> status_;
    bool hasList_ = false;
};

// One item of a list read by XmlListReader: the texts of the elements the
// reader was asked for, as XmlNode::ChildText gives them.
class XmlListItem {
public:
    // The text of the item's first child element of that name, which must
    // be one of the reader's fields; throws XmlMissingNode when there is none
    // (an item that is not an element has none).
    const std::string& ChildText(std::string_view name) const;
    // The same for the reader's field at that position in its list.
    const std::string& FieldText(std::size_t field) const;

private:
    friend struct XmlListReader::Impl;
    const std::vector<std::string>* names_ = nullptr;
    std::vector<std::string> texts_;
    std::vector<unsigned char> found_;
};

// XmlDocument(bytes).DocumentElement().Child(0).ChildText(name), read in one
// pass without building the tree, for the one value every answer is asked
// for before anything else. It decides only documents of a plain form that
// it checks in full: an XML declaration of version and encoding (UTF-8 or
// the GBK family), elements without attributes or namespaces, character data
// without references, CDATA, comments or processing instructions, at most
// 1 MiB. For those it gives what XmlDocument would; nullopt leaves the
// document to XmlDocument, and so does every document that XmlDocument
// rejects or whose read would throw.
std::optional<std::string> QuickFirstChildText(std::string_view bytes, std::string_view name);

}  // namespace halvorn
