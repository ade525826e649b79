#pragma once
// A list answer read whole as a tree and read as it arrives, in the terms
// both can be compared in: the reader's tests and its fuzz target set the
// two side by side.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/XmlDocument.h"

namespace halvorn::test {

inline const std::vector<std::string> kListFields = {"id", "name", "value"};

using ListFields = std::vector<std::optional<std::string>>;

// What a reading of the list comes to: whether the document is well formed,
// the status code, whether there is a list node, and each item's fields.
// A refused document reads as the empty reading: how many items were handed
// over before the fault depends on where the pieces fall.
struct ListReading {
    bool wellFormed = false;
    std::optional<std::string> status;
    bool hasList = false;
    std::vector<ListFields> items;

    bool operator==(const ListReading&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListReading& r) {
    out << (r.wellFormed ? "well formed" : "refused") << ", status " << (r.status ? *r.status : "(none)")
        << (r.hasList ? ", list" : ", no list") << ", " << r.items.size() << " items:";
    for (const auto& item : r.items) {
        out << " [";
        for (const auto& field : item) out << (field ? "'" + *field + "'" : "-") << " ";
        out << "]";
    }
    return out;
}

// The texts of kListFields in an item (a tree's node or the streaming
// reader's item), none for a field it lacks.
template <class Item>
ListFields FieldsOf(const Item& item) {
    ListFields fields;
    for (const std::string& f : kListFields) {
        try {
            fields.push_back(item.ChildText(f));
        } catch (const XmlMissingNode&) {
            fields.push_back(std::nullopt);
        }
    }
    return fields;
}

// The tree's reading, as the readers read an answer kept whole.
inline ListReading AsTree(const std::string& bytes) {
    ListReading r;
    try {
        const XmlDocument doc(bytes);
        r.wellFormed = true;
        const XmlNode root = doc.DocumentElement();
        try {
            r.status = root.Child(0).ChildText("code");
        } catch (const XmlMissingNode&) {
        }
        r.hasList = root.ChildCount() >= 2;
        if (!r.hasList) return r;
        for (const XmlNode& child : root.Child(1).Children()) r.items.push_back(FieldsOf(child));
    } catch (const XmlNotWellFormed&) {
        return {};
    }
    return r;
}

// The same document fed to XmlListReader `piece` bytes at a time, read
// quick where it can be or by libxml2 alone.
inline ListReading AsStream(const std::string& bytes, std::size_t piece, bool quick = true) {
    ListReading r;
    XmlListReader reader(
        "code", kListFields, [&r](const XmlListItem& item) { r.items.push_back(FieldsOf(item)); },
        XmlListOptions{quick});
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (!reader.Feed(std::string_view(bytes).substr(at, piece))) break;
    if (!reader.Finish()) return {};
    r.wellFormed = true;
    r.status = reader.Status();
    r.hasList = reader.HasList();
    return r;
}

}  // namespace halvorn::test
