#pragma once
// Reading the data of a successful answer: the second child of the document
// element is the list node (its children are the items) or the created
// record. An answer without the node or an item without an element that is
// read gives kBadAnswerMessage and no items at all; a domain's status is not
// required (without one it reads empty, which lists as paused).
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

struct DomainItem {
    std::string id, name, records, status;
};

struct RecordItem {
    std::string id, name, type, line, value, mx, ttl, enabled;
};

// Each returns kSuccessMessage or kBadAnswerMessage (see ApiClient.h); on
// failure `out` is left empty.
std::string ReadDomains(const std::string& answer, std::vector<DomainItem>& out);
std::string ReadRecords(const std::string& answer, std::vector<RecordItem>& out);
std::string ReadCreatedRecordId(const std::string& answer, std::string& id);

// What an update pass reads, and no more is required: a domain's id (its
// name too, when it has one, for what the pass reports); a record's id,
// name, type, line, value, mx and ttl (`enabled` stays empty).
struct DomainToSync {
    std::string id, name;
};
std::string ReadDomainsToSync(const std::string& answer, std::vector<DomainToSync>& out);
std::string ReadRecordsToSync(const std::string& answer, std::vector<RecordItem>& out);

// The status code of any answer: the text of <code> in the document
// element's first child. False, with `code` empty, when the answer is not
// XML or lacks it.
bool ReadStatusCode(const std::string& answer, std::string& code);

}  // namespace halvorn
