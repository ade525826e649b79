#pragma once
// The service behind the API: accounts, their domains and records, and the
// rules of the ten actions. Thread-safe; the HTTP layer calls it from its
// worker threads.
#include "answer.h"
#include "codes.h"
#include "form.h"
#include "state.h"

#include <mutex>
#include <optional>
#include <string>

namespace qelvio {

struct Outcome {
    Status status = Status::Ok;
    std::optional<XmlNode> data;  // the second child of the answer, if any
};

class Service {
public:
    explicit Service(State seed);

    // Runs one action for the decoded form of a POST: format, credentials,
    // parameters, then the action itself.
    Outcome Call(Action action, const FormFields& fields);

    std::string Dump() const;  // the current state in the seed format
    // Back to the seed. Ids already handed out stay used: new ids continue
    // above every id seen, so a client never meets an old id again.
    void Reset();

private:
    Outcome Run(Action action, const Account& account, const FormFields& fields);
    Outcome CreateDomain(const Account& account, const FormFields& fields);
    Outcome ListDomains(const Account& account) const;
    Outcome RemoveDomain(const Account& account, const FormFields& fields);
    Outcome SetDomainStatus(const Account& account, const FormFields& fields);
    Outcome CreateRecord(const Account& account, const FormFields& fields);
    Outcome ListRecords(const Account& account, const FormFields& fields) const;
    Outcome ModifyRecord(const Account& account, const FormFields& fields);
    Outcome RemoveRecord(const Account& account, const FormFields& fields);
    Outcome SetRecordStatus(const Account& account, const FormFields& fields);

    Domain* FindDomain(const Account& account, const std::string& id);
    const Domain* FindDomain(const Account& account, const std::string& id) const;
    Record* FindRecord(const Domain& domain, const std::string& id);
    Status CheckRecordFields(const Account& account, Record& record, const FormFields& fields) const;

    mutable std::mutex mutex_;
    const State seed_;
    State state_;
    Id nextId_;
};

}  // namespace qelvio
