#include "service/ApiAnswers.h"

#include <charconv>
#include <optional>
#include <utility>

#include "platform/XmlDocument.h"
#include "service/ApiClient.h"
#include "service/ApiParams.h"

namespace halvorn {

const std::vector<std::string> kDomainFields = {"id", "name", "records", "status"};
const std::vector<std::string> kRecordFields = {"id", "name", "type", "line", "value", "mx", "ttl", "enabled"};
// What a pass reads of each: nothing else is converted or kept.
const std::vector<std::string> kDomainSyncFields = {"id", "name", "records"};
const std::vector<std::string> kRecordSyncFields = {"id", "name", "type", "line", "value", "mx", "ttl"};

namespace {

// The answer kept whole, read the way one that is still arriving is.
std::string ReadList(const std::string& answer, ListReading& reading) {
    XmlListReader reader("code", reading.Fields(), [&reading](const XmlListItem& item) { reading.Item(item); });
    reader.Feed(answer);
    const bool read = reader.Finish();
    return reading.Result(read && reader.HasList());
}

// A status that is not there is text other than "enable" like any other:
// the domain lists as paused.
std::string StatusText(const XmlListItem& item) {
    try {
        return item.ChildText("status");
    } catch (const XmlMissingNode&) {
        return {};
    }
}

// The pass's list and the page's from one read of all of each item: each
// keeps or refuses what it would have from a read of its own.
class DomainsToSyncAndShow final : public ListReading {
public:
    DomainsToSyncAndShow(std::vector<DomainToSync>& out, std::vector<DomainItem>& shown)
        : pass_(out, kDomainFields, &DomainToSyncFrom), page_(shown, kDomainFields, &DomainFrom) {}
    const std::vector<std::string>& Fields() const override { return kDomainFields; }
    void Item(const XmlListItem& item) override {
        pass_.Item(item);
        page_.Item(item);
    }
    std::string Result(bool hasList) override {
        std::string result = pass_.Result(hasList);
        page_.Result(hasList && result == kSuccessMessage);
        return result;
    }

private:
    ListOf<DomainToSync> pass_;
    ListOf<DomainItem> page_;
};

}  // namespace

DomainItem DomainFrom(const XmlListItem& item) {
    return DomainItem{item.ChildText("id"), item.ChildText("name"), item.ChildText("records"), StatusText(item)};
}

RecordItem RecordFrom(const XmlListItem& item) {
    return RecordItem{item.ChildText("id"),   item.ChildText("name"),  item.ChildText("type"),
                      item.ChildText("line"), item.ChildText("value"), item.ChildText("mx"),
                      item.ChildText("ttl"),  item.ChildText("enabled")};
}

DomainToSync DomainToSyncFrom(const XmlListItem& item) {
    DomainToSync domain{item.ChildText("id"), {}};
    try {
        domain.name = item.ChildText("name");
    } catch (const XmlMissingNode&) {
        // Only the id is needed to update its records.
    }
    try {
        // Only a guess at the lookups to come: anything but a count is none.
        const std::string& count = item.ChildText("records");
        std::size_t records = 0;
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), records);
        if (error == std::errc() && end == count.data() + count.size()) domain.records = records;
    } catch (const XmlMissingNode&) {
    }
    return domain;
}

RecordItem RecordToSyncFrom(const XmlListItem& item) {
    // Every listed record of a pass: by position in kRecordSyncFields, not by name.
    return RecordItem{item.FieldText(0), item.FieldText(1), item.FieldText(2), item.FieldText(3),
                      item.FieldText(4), item.FieldText(5), item.FieldText(6), {}};
}

std::string ReadDomains(const std::string& answer, std::vector<DomainItem>& out) {
    ListOf<DomainItem> reading(out, kDomainFields, &DomainFrom);
    return ReadList(answer, reading);
}

std::string ReadRecords(const std::string& answer, std::vector<RecordItem>& out) {
    ListOf<RecordItem> reading(out, kRecordFields, &RecordFrom);
    return ReadList(answer, reading);
}

std::string ReadDomainsToSync(const std::string& answer, std::vector<DomainToSync>& out) {
    ListOf<DomainToSync> reading(out, kDomainSyncFields, &DomainToSyncFrom);
    return ReadList(answer, reading);
}

std::string ReadDomainsToSync(const std::string& answer, std::vector<DomainToSync>& out,
                              std::vector<DomainItem>& shown) {
    DomainsToSyncAndShow reading(out, shown);
    return ReadList(answer, reading);
}

std::string ReadRecordsToSync(const std::string& answer, std::vector<RecordItem>& out) {
    ListOf<RecordItem> reading(out, kRecordSyncFields, &RecordToSyncFrom);
    return ReadList(answer, reading);
}

ApiResult ListDomainsToSync(ApiClient& api, std::vector<DomainToSync>& out) {
    ListOf<DomainToSync> reading(out, kDomainSyncFields, &DomainToSyncFrom);
    return api.ApiList(kDomainList, params::DomainList(), reading);
}

ApiResult ListDomainsToSync(ApiClient& api, std::vector<DomainToSync>& out, std::vector<DomainItem>& shown) {
    DomainsToSyncAndShow reading(out, shown);
    return api.ApiList(kDomainList, params::DomainList(), reading);
}

ApiResult ListDomains(ApiClient& api, std::vector<DomainItem>& out) {
    ListOf<DomainItem> reading(out, kDomainFields, &DomainFrom);
    return api.ApiList(kDomainList, params::DomainList(), reading);
}

ApiResult ListRecords(ApiClient& api, const std::string& domainId, std::vector<RecordItem>& out) {
    ListOf<RecordItem> reading(out, kRecordFields, &RecordFrom);
    return api.ApiList(kRecordList, params::RecordList(domainId), reading);
}

ApiResult ListRecordsToSync(ApiClient& api, const std::string& domainId, std::vector<RecordItem>& out) {
    ListOf<RecordItem> reading(out, kRecordSyncFields, &RecordToSyncFrom);
    return api.ApiList(kRecordList, params::RecordList(domainId), reading);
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
