#pragma once
// Reading the data of a successful answer: the second child of the document
// element is the list node (its children are the items) or the created
// record. An answer without the node or an item without an element that is
// read gives kBadAnswerMessage and no items at all; a domain's status is not
// required (without one it reads empty, which lists as paused). A list is
// read as it comes, item by item: from the answer kept whole by Read*(), or
// from the answer still arriving by List*() (ApiClient::ApiList), which
// keeps no more of it than the items read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/PageRefresher.h"
#include "platform/XmlDocument.h"
#include "service/ApiClient.h"

namespace halvorn {

// DomainItem (core/PageRefresher.h): a domain as the domain page reads it.

struct RecordItem {
    std::string id, name, type, line, value, mx, ttl, enabled;
};

// Each returns kSuccessMessage or kBadAnswerMessage (see ApiClient.h); on
// failure `out` is left empty.
std::string ReadDomains(const std::string& answer, std::vector<DomainItem>& out);
std::string ReadRecords(const std::string& answer, std::vector<RecordItem>& out);
std::string ReadCreatedRecordId(const std::string& answer, std::string& id);

// What an update pass reads, and no more is required: a domain's id (its
// name too, when it has one, for what the pass reports; and the count of
// its records the list gives, 0 where it gives none that reads as one); a
// record's id, name, type, line, value, mx and ttl (`enabled` stays empty).
struct DomainToSync {
    std::string id, name;
    std::size_t records = 0;
};
std::string ReadDomainsToSync(const std::string& answer, std::vector<DomainToSync>& out);
// The same, and the domains as the page reads them (see ListDomainsToSync below).
std::string ReadDomainsToSync(const std::string& answer, std::vector<DomainToSync>& out,
                              std::vector<DomainItem>& shown);
std::string ReadRecordsToSync(const std::string& answer, std::vector<RecordItem>& out);

// The status code of any answer: the text of <code> in the document
// element's first child. False, with `code` empty, when the answer is not
// XML or lacks it.
bool ReadStatusCode(const std::string& answer, std::string& code);

// The reading of a list's items as they come, into a vector.
class ListReading {
public:
    virtual ~ListReading() = default;
    // The elements read of each item.
    virtual const std::vector<std::string>& Fields() const = 0;
    virtual void Item(const XmlListItem& item) = 0;
    // Once the answer is read whole: kSuccessMessage when it had the list
    // node and every item what is read of it; kBadAnswerMessage, with
    // nothing kept, otherwise.
    virtual std::string Result(bool hasList) = 0;
};

// The elements each list reads of an item, and the item read from them;
// throws XmlMissingNode for an item that lacks what is read.
extern const std::vector<std::string> kDomainFields;
extern const std::vector<std::string> kRecordFields;
extern const std::vector<std::string> kDomainSyncFields;
extern const std::vector<std::string> kRecordSyncFields;
DomainItem DomainFrom(const XmlListItem& item);
RecordItem RecordFrom(const XmlListItem& item);
DomainToSync DomainToSyncFrom(const XmlListItem& item);
RecordItem RecordToSyncFrom(const XmlListItem& item);

template <class T>
class ListOf final : public ListReading {
public:
    using Read = T (*)(const XmlListItem&);
    ListOf(std::vector<T>& out, const std::vector<std::string>& fields, Read read)
        : out_(out), fields_(fields), read_(read) {
        out_.clear();
    }
    const std::vector<std::string>& Fields() const override { return fields_; }
    void Item(const XmlListItem& item) override {
        if (bad_) return;
        try {
            out_.push_back(read_(item));
        } catch (const XmlError&) {
            bad_ = true;
            out_.clear();
        }
    }
    std::string Result(bool hasList) override {
        if (!bad_ && hasList) return std::string(kSuccessMessage);
        out_.clear();
        return std::string(kBadAnswerMessage);
    }

private:
    std::vector<T>& out_;
    const std::vector<std::string>& fields_;
    Read read_;
    bool bad_ = false;
};

// The lists of the window's pages, read as they arrive.
ApiResult ListDomains(ApiClient& api, std::vector<DomainItem>& out);
ApiResult ListRecords(ApiClient& api, const std::string& domainId, std::vector<RecordItem>& out);
// The lists of an update pass, read as they arrive.
ApiResult ListDomainsToSync(ApiClient& api, std::vector<DomainToSync>& out);
// The same, and, in `shown`, the domains as the page reads them: all of each
// item is read then. The pass's list and result are those of the call
// above; `shown` holds the list only when the page's own read would have
// taken it too (an item without `name` or `records` leaves it empty).
ApiResult ListDomainsToSync(ApiClient& api, std::vector<DomainToSync>& out, std::vector<DomainItem>& shown);
ApiResult ListRecordsToSync(ApiClient& api, const std::string& domainId, std::vector<RecordItem>& out);

}  // namespace halvorn
