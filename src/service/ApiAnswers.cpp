#include "service/ApiAnswers.h"

#include <optional>
#include <utility>

#include "platform/XmlDocument.h"
#include "service/ApiClient.h"

namespace halvorn {
namespace {

// Calls read(item) for every child of the list node; any missing node or
// element throws, and the caller then keeps nothing.
template <class Item, class ReadItem>
std::string ReadList(const std::string& answer, std::vector<Item>& out, ReadItem read) {
    out.clear();
    try {
        const XmlDocument doc(answer);
        const XmlNode list = doc.DocumentElement().Child(1);
        const std::vector<XmlNode> children = list.Children();
        std::vector<Item> items;
        items.reserve(children.size());
        for (const XmlNode& child : children) items.push_back(read(child));
        out = std::move(items);
        return std::string(kSuccessMessage);
    } catch (const XmlError&) {
        return std::string(kBadAnswerMessage);
    }
}

}  // namespace

namespace {

// A status that is not there is text other than "enable" like any other:
// the domain lists as paused.
std::string StatusText(const XmlNode& item) {
    try {
        return item.ChildText("status");
    } catch (const XmlMissingNode&) {
        return {};
    }
}

}  // namespace

std::string ReadDomains(const std::string& answer, std::vector<DomainItem>& out) {
    return ReadList(answer, out, [](const XmlNode& item) {
        return DomainItem{item.ChildText("id"), item.ChildText("name"), item.ChildText("records"), StatusText(item)};
    });
}

std::string ReadRecords(const std::string& answer, std::vector<RecordItem>& out) {
    return ReadList(answer, out, [](const XmlNode& item) {
        return RecordItem{item.ChildText("id"),    item.ChildText("name"), item.ChildText("type"),
                          item.ChildText("line"),  item.ChildText("value"), item.ChildText("mx"),
                          item.ChildText("ttl"),   item.ChildText("enabled")};
    });
}

std::string ReadDomainsToSync(const std::string& answer, std::vector<DomainToSync>& out) {
    return ReadList(answer, out, [](const XmlNode& item) {
        DomainToSync domain{item.ChildText("id"), {}};
        try {
            domain.name = item.ChildText("name");
        } catch (const XmlMissingNode&) {
            // Only the id is needed to update its records.
        }
        return domain;
    });
}

std::string ReadRecordsToSync(const std::string& answer, std::vector<RecordItem>& out) {
    return ReadList(answer, out, [](const XmlNode& item) {
        return RecordItem{item.ChildText("id"),   item.ChildText("name"),  item.ChildText("type"),
                          item.ChildText("line"), item.ChildText("value"), item.ChildText("mx"),
                          item.ChildText("ttl"),  {}};
    });
}

std::string ReadCreatedRecordId(const std::string& answer, std::string& id) {
    id.clear();
    try {
        const XmlDocument doc(answer);
        id = doc.DocumentElement().Child(1).ChildText("id");
        return std::string(kSuccessMessage);
    } catch (const XmlError&) {
        return std::string(kBadAnswerMessage);
    }
}

bool ReadStatusCode(const std::string& answer, std::string& code) {
    code.clear();
    // Every request reads the code, so a plain answer is not built into a
    // tree for it; anything else, a malformed answer above all, is parsed.
    if (std::optional<std::string> quick = QuickFirstChildText(answer, "code")) {
        code = std::move(*quick);
        return true;
    }
    try {
        const XmlDocument doc(answer);
        code = doc.DocumentElement().Child(0).ChildText("code");
        return true;
    } catch (const XmlError&) {
        return false;
    }
}

}  // namespace halvorn
