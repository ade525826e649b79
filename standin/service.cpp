/*
 * Answers the API's actions from accounts, domains and records held in memory. Call checks the
 * format and the login, then passes the matching account to Run, which picks the handler for the
 * action. The handlers do not lock: they count on Call holding the mutex until they return. In a
 * handler the first check that fails decides the status, and state changes only after its checks
 * have passed. Domains and records draw their ids from one counter.
 */
#include "service.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>

namespace qelvio {
namespace {

constexpr std::array<std::string_view, 6> kLines = {"default", "tel", "cnc", "edu", "cmc", "foreign"};
// Each entry must also stand in kLines, because CheckRecordFields tests that list first and would
// otherwise answer BadLine.
constexpr std::array<std::string_view, 2> kVipLines = {"cmc", "foreign"};
constexpr std::array<std::string_view, 7> kTypes = {"A", "CNAME", "MX", "URL", "NS", "TXT", "AAAA"};

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool HasControl(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters, so UTF-8 text would be refused.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool HasBlankOrControl(std::string_view text) {
    return HasControl(text) || text.find(' ') != std::string_view::npos;
}

bool IsNumberIn(std::string_view text, unsigned long min, unsigned long max) {
    // Nine digits at most fit even a 32-bit unsigned long. Comparing end with the end of the text
    // refuses trailing characters: "12" passes, "12x" does not. Leading zeros are accepted, so
    // "007" counts as 7.
    if (text.empty() || text.size() > 9) return false;
    unsigned long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() && n >= min && n <= max;
}

// Empty text, more than 18 characters, or anything left over after the number gives no id. The
// finders treat that like an id that matches nothing, so a malformed id is answered as an unknown
// one.
std::optional<Id> ParseId(std::string_view text) {
    Id id = 0;
    if (text.empty() || text.size() > 18) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

bool IsDomainName(std::string_view name) {
    if (name.empty() || HasBlankOrControl(name) || name.find('/') != std::string_view::npos) return false;
    size_t dot = name.find('.');
    // At least one dot is needed, neither at an end nor doubled: "example.com" passes, while
    // "localhost", ".com", "example.com." and "a..b" fail. Other characters are not restricted, so
    // non-ASCII names pass.
    return dot != std::string_view::npos && name.front() != '.' && name.back() != '.' &&
           name.find("..") == std::string_view::npos;
}

// Expects the type already in upper case and checked against kTypes, as CheckRecordFields does; an
// unknown type would fall through to the last test.
bool FitsType(const std::string& type, const std::string& value) {
    // HasControl also refuses a NUL byte, which would otherwise make inet_pton see only the part
    // of the value before it.
    if (value.empty() || HasControl(value)) return false;
    unsigned char buf[16];
    if (type == "A") return inet_pton(AF_INET, value.c_str(), buf) == 1;
    if (type == "AAAA") return inet_pton(AF_INET6, value.c_str(), buf) == 1;
    if (type == "TXT") return true;
    // CNAME, MX, URL and NS values are only checked for spaces here; TXT has returned above
    // because it may contain them.
    return value.find(' ') == std::string::npos;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Asks whether the fields are present, not whether they hold text. That is why a record request
// must send mx even though CheckRecordFields accepts an empty one for types other than MX.
bool HasAll(const FormFields& fields, std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return FieldValue(fields, n).has_value(); });
}

// A missing field and an empty one both come back as "", so handlers that must tell them apart
// call HasAll first.
std::string Get(const FormFields& fields, std::string_view name) { return FieldValue(fields, name).value_or(""); }

Outcome Refuse(Status status) { return {status, std::nullopt}; }

}  // namespace

// Members are initialised in the order the class declares them, so seed_ must be declared before
// state_ and nextId_, which read it. If the highest id in the seed is 40, the first new one is 41.
Service::Service(State seed) : seed_(std::move(seed)), state_(seed_), nextId_(seed_.HighestId() + 1) {}

std::string Service::Dump() const {
    std::lock_guard lock(mutex_);
    return FormatSeed(state_);
}

void Service::Reset() {
    std::lock_guard lock(mutex_);
    // nextId_ is left alone, so an id handed out before the reset is not given to something else
    // afterwards. With a seed ending at 40 and one domain created as 41, the next one after a
    // reset is 42.
    state_ = seed_;
}

Outcome Service::Call(Action action, const FormFields& fields) {
    // A missing field is an empty optional, which is unequal to "xml", so it is refused as well.
    if (FieldValue(fields, "format") != "xml") return Refuse(Status::NotXml);
    auto email = FieldValue(fields, "login_email");
    auto password = FieldValue(fields, "login_password");
    // Held until Run returns, since the account reference and the pointers the finders return lead
    // into state_, which Reset replaces.
    std::lock_guard lock(mutex_);
    auto account = std::find_if(state_.accounts.begin(), state_.accounts.end(),
                                [&](const Account& a) { return email && SameNoCase(a.email, *email); });
    // The test for end() must come before account is dereferenced. A missing field, an unknown
    // email and a wrong password all get the same status. The email ignores case, the password
    // does not.
    if (!email || !password || account == state_.accounts.end() || account->password != *password)
        return Refuse(Status::BadLogin);
    return Run(action, *account, fields);
}

Outcome Service::Run(Action action, const Account& account, const FormFields& fields) {
    switch (action) {
        case Action::InfoVersion: {
            XmlNode version{"version", {}, {}};
            version.Add("number", "1.1");
            version.Add("server", "qelvio-standin");
            return {Status::Ok, version};
        }
        case Action::DomainCreate: return CreateDomain(account, fields);
        case Action::DomainList: return ListDomains(account);
        case Action::DomainRemove: return RemoveDomain(account, fields);
        case Action::DomainStatus: return SetDomainStatus(account, fields);
        case Action::RecordCreate: return CreateRecord(account, fields);
        case Action::RecordList: return ListRecords(account, fields);
        case Action::RecordModify: return ModifyRecord(account, fields);
        case Action::RecordRemove: return RemoveRecord(account, fields);
        case Action::RecordStatus: return SetRecordStatus(account, fields);
    }
    // Reached only by a value that matches no case. Leaving out a default label lets compilers
    // warn when a new action is not handled above.
    return Refuse(Status::BadRequest);
}

namespace {
// A domain of another account is as unknown as one that does not exist.
template <class Domains>
auto* FindDomainIn(Domains& domains, const Account& account, const std::string& id) {
    auto parsed = ParseId(id);
    // A typed null, so that each return has the same type and auto* can be deduced for both const
    // and non-const domains. decltype does not evaluate front(), so an empty list is fine.
    decltype(&domains.front()) found = nullptr;
    if (!parsed) return found;
    for (auto& d : domains)
        if (d.id == *parsed && SameNoCase(d.owner, account.email)) return &d;
    return found;
}
}  // namespace

// The result points into state_.domains, so it must not be used after a domain is added or
// removed.
Domain* Service::FindDomain(const Account& account, const std::string& id) {
    return FindDomainIn(state_.domains, account, id);
}

const Domain* Service::FindDomain(const Account& account, const std::string& id) const {
    return FindDomainIn(state_.domains, account, id);
}

// The domain must come from FindDomain, which has checked the owner. A record of another domain is
// not found, even if the same account holds both.
Record* Service::FindRecord(const Domain& domain, const std::string& id) {
    auto parsed = ParseId(id);
    if (!parsed) return nullptr;
    for (auto& r : state_.records)
        if (r.id == *parsed && r.domainId == domain.id) return &r;
    return nullptr;
}

Outcome Service::CreateDomain(const Account& account, const FormFields& fields) {
    if (!HasAll(fields, {"domain"})) return Refuse(Status::MissingParameter);
    std::string name = Get(fields, "domain");
    if (!IsDomainName(name)) return Refuse(Status::BadDomainName);
    // A name is hosted once on the whole service, whoever holds it.
    for (const auto& d : state_.domains)
        if (SameNoCase(d.name, name)) return Refuse(Status::DomainExists);
    // The owner is the email as the account stores it, not as the login spelled it. The name keeps
    // its case, though the duplicate test above ignores it.
    state_.domains.push_back({nextId_++, account.email, name, "enable"});
    XmlNode created{"domain", {}, {}};
    created.Add("id", std::to_string(state_.domains.back().id));
    created.Add("name", name);
    return {Status::Ok, created};
}

Outcome Service::ListDomains(const Account& account) const {
    // An account without domains gets Ok with an empty list, not an error.
    XmlNode list{"domains", {}, {}};
    for (const auto& d : state_.domains) {
        if (!SameNoCase(d.owner, account.email)) continue;
        auto count = std::count_if(state_.records.begin(), state_.records.end(),
                                   [&](const Record& r) { return r.domainId == d.id; });
        XmlNode& item = list.Add("domain");
        item.Add("id", std::to_string(d.id));
        item.Add("name", d.name);
        item.Add("records", std::to_string(count));
        item.Add("status", d.status);
    }
    return {Status::Ok, list};
}

Outcome Service::RemoveDomain(const Account& account, const FormFields& fields) {
    if (!HasAll(fields, {"domain_id"})) return Refuse(Status::MissingParameter);
    Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    // Copied first because erasing shifts the elements, after which the pointer may lead to
    // another domain or past the end. The records go too, so none is left with a domainId that
    // matches no domain.
    Id id = domain->id;
    std::erase_if(state_.records, [&](const Record& r) { return r.domainId == id; });
    std::erase_if(state_.domains, [&](const Domain& d) { return d.id == id; });
    return {Status::Ok, std::nullopt};
}

Outcome Service::SetDomainStatus(const Account& account, const FormFields& fields) {
    if (!HasAll(fields, {"domain_id", "status"})) return Refuse(Status::MissingParameter);
    Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    std::string status = Get(fields, "status");
    if (status != "enable" && status != "disable") return Refuse(Status::BadStatus);
    // Domains store the word itself, whereas records store "1" or "0".
    domain->status = status;
    return {Status::Ok, std::nullopt};
}

// Checks the fields in a fixed order and writes to the record only after the last check, so a
// refusal leaves it as it was. With both a bad type and a bad ttl the answer is BadType. The id,
// domainId and enabled fields are the caller's to set.
Status Service::CheckRecordFields(const Account& account, Record& record, const FormFields& fields) const {
    std::string name = Get(fields, "sub_domain");
    if (name.empty()) name = "@";  // the domain itself
    if (HasBlankOrControl(name) || name.find('/') != std::string::npos) return Status::BadSubDomain;
    // The type is accepted in either case, so "mx" is stored as "MX"; the line below must match
    // exactly.
    std::string type = Upper(Get(fields, "record_type"));
    if (!OneOf(kTypes, type)) return Status::BadType;
    std::string line = Get(fields, "record_line");
    if (!OneOf(kLines, line)) return Status::BadLine;
    if (OneOf(kVipLines, line) && !account.vip) return Status::VipLine;
    std::string value = Get(fields, "value");
    if (!FitsType(type, value)) return Status::BadValue;
    std::string mx = Get(fields, "mx");
    // An MX record needs a number, while other types may leave it empty but not send a bad one: ""
    // is refused for MX and accepted for A, and "70000" is refused for both.
    if (type == "MX" ? !IsNumberIn(mx, 0, 65535) : !(mx.empty() || IsNumberIn(mx, 0, 65535))) return Status::BadMx;
    std::string ttl = Get(fields, "ttl");
    if (!IsNumberIn(ttl, 1, 604800)) return Status::BadTtl;
    record.name = name;
    record.type = type;
    record.line = line;
    record.value = value;
    record.mx = mx;
    record.ttl = ttl;
    return Status::Ok;
}

Outcome Service::CreateRecord(const Account& account, const FormFields& fields) {
    if (!HasAll(fields, {"domain_id", "sub_domain", "record_type", "record_line", "value", "mx", "ttl"}))
        return Refuse(Status::MissingParameter);
    Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    Record record;
    record.domainId = domain->id;
    record.enabled = "1";
    // Checked before an id is drawn, so a refused request uses none up.
    if (Status s = CheckRecordFields(account, record, fields); s != Status::Ok) return Refuse(s);
    record.id = nextId_++;
    state_.records.push_back(record);
    XmlNode created{"record", {}, {}};
    created.Add("id", std::to_string(record.id));
    created.Add("name", record.name);
    // The answer says "enable" for what the record holds, and ListRecords shows, as "1".
    created.Add("status", "enable");
    return {Status::Ok, created};
}

Outcome Service::ListRecords(const Account& account, const FormFields& fields) const {
    if (!HasAll(fields, {"domain_id"})) return Refuse(Status::MissingParameter);
    const Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    XmlNode list{"records", {}, {}};
    for (const auto& r : state_.records) {
        if (r.domainId != domain->id) continue;
        XmlNode& item = list.Add("record");
        item.Add("id", std::to_string(r.id));
        item.Add("name", r.name);
        item.Add("type", r.type);
        item.Add("line", r.line);
        item.Add("value", r.value);
        item.Add("mx", r.mx);
        item.Add("ttl", r.ttl);
        item.Add("enabled", r.enabled);
    }
    return {Status::Ok, list};
}

Outcome Service::ModifyRecord(const Account& account, const FormFields& fields) {
    if (!HasAll(fields,
                {"domain_id", "record_id", "sub_domain", "record_type", "record_line", "value", "mx", "ttl"}))
        return Refuse(Status::MissingParameter);
    Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    Record* record = FindRecord(*domain, Get(fields, "record_id"));
    if (!record) return Refuse(Status::NoSuchRecord);
    // The copy carries over the id, the domain and the enabled flag, which the request cannot
    // change here. The other fields are all replaced: an empty sub_domain becomes "@" rather than
    // keeping the old name.
    Record changed = *record;
    if (Status s = CheckRecordFields(account, changed, fields); s != Status::Ok) return Refuse(s);
    *record = changed;
    return {Status::Ok, std::nullopt};
}

Outcome Service::RemoveRecord(const Account& account, const FormFields& fields) {
    if (!HasAll(fields, {"domain_id", "record_id"})) return Refuse(Status::MissingParameter);
    Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    Record* record = FindRecord(*domain, Get(fields, "record_id"));
    if (!record) return Refuse(Status::NoSuchRecord);
    // Copied for the same reason as in RemoveDomain: the pointer leads into the list being erased
    // from.
    Id id = record->id;
    std::erase_if(state_.records, [&](const Record& r) { return r.id == id; });
    return {Status::Ok, std::nullopt};
}

Outcome Service::SetRecordStatus(const Account& account, const FormFields& fields) {
    if (!HasAll(fields, {"domain_id", "record_id", "status"})) return Refuse(Status::MissingParameter);
    Domain* domain = FindDomain(account, Get(fields, "domain_id"));
    if (!domain) return Refuse(Status::NoSuchDomain);
    Record* record = FindRecord(*domain, Get(fields, "record_id"));
    if (!record) return Refuse(Status::NoSuchRecord);
    std::string status = Get(fields, "status");
    // Tested after both lookups, so an unknown record is reported as such even when the status is
    // bad too.
    if (status != "enable" && status != "disable") return Refuse(Status::BadStatus);
    record->enabled = status == "enable" ? "1" : "0";
    return {Status::Ok, std::nullopt};
}

}  // namespace qelvio
