/*
 * Keeps the fixed tables that tie actions to their names and statuses to their code and message,
 * and works out which statuses each action may answer with. Name lookups go through array
 * positions, whereas status lookups search for the matching row. The permitted list starts from a
 * part common to all actions and grows by a switch; the membership test is built on that same
 * list, so the two cannot disagree.
 */
#include "codes.h"

#include <algorithm>

namespace qelvio {
namespace {

// Entries must stand in the order of the Action enumerators, since the position is the
// enumerator's value in both directions: "Record.Create" is at index 5, as is
// Action::RecordCreate.
constexpr std::array<std::string_view, kActionCount> kNames = {
    "Info.Version", "Domain.Create", "Domain.List",   "Domain.Remove", "Domain.Status",
    "Record.Create", "Record.List",  "Record.Modify", "Record.Remove", "Record.Status",
};

struct StatusText {
    Status status;
    std::string_view code;
    std::string_view message;
};

// Codes -1 to -4 belong to the checks common to all actions, and -5 to a path without an action.
// The positive refusals, from 2 up, depend on the action.
constexpr StatusText kStatuses[] = {
    {Status::Ok, "1", "Action completed successfully"},
    {Status::BadLogin, "-1", "Login failed"},
    {Status::BadRequest, "-2", "Malformed request body"},
    {Status::NotXml, "-3", "Only format=xml is supported"},
    {Status::WrongMethod, "-4", "Actions must be POSTed"},
    {Status::UnknownAction, "-5", "Unknown action"},
    {Status::MissingParameter, "2", "Missing parameter"},
    {Status::DomainExists, "3", "Domain already exists"},
    {Status::BadDomainName, "4", "Invalid domain name"},
    {Status::NoSuchDomain, "5", "Domain not found"},
    {Status::BadStatus, "6", "Invalid status"},
    {Status::NoSuchRecord, "7", "Record not found"},
    {Status::BadSubDomain, "8", "Invalid sub domain"},
    {Status::BadType, "9", "Invalid record type"},
    {Status::BadLine, "10", "Invalid record line"},
    {Status::VipLine, "11", "Record line is for VIP accounts only"},
    {Status::BadValue, "12", "Invalid record value"},
    {Status::BadMx, "13", "Invalid MX priority"},
    {Status::BadTtl, "14", "Invalid TTL"},
};

// The search result is dereferenced without a test for the end, so every Status value needs a row
// in kStatuses; add both together.
const StatusText& Find(Status status) {
    return *std::find_if(std::begin(kStatuses), std::end(kStatuses),
                         [&](const StatusText& s) { return s.status == status; });
}

}  // namespace

std::string_view ActionName(Action action) { return kNames[static_cast<size_t>(action)]; }

// The comparison is exact, including case and the dot. An empty or unknown name gives nullopt.
std::optional<Action> ActionByName(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<Action>(i);
    return std::nullopt;
}

std::string_view StatusCode(Status status) { return Find(status).code; }
std::string_view StatusMessage(Status status) { return Find(status).message; }

// UnknownAction is in no list, because it is answered when there is no Action to ask about.
std::vector<Status> StatusesOf(Action action) {
    // Checked on every request before the action runs.
    std::vector<Status> list = {Status::Ok, Status::BadLogin, Status::BadRequest, Status::NotXml, Status::WrongMethod};
    auto add = [&](std::initializer_list<Status> more) { list.insert(list.end(), more); };
    // Shared by the two actions that take record fields: RecordCreate ends with 5 + 2 + 7 = 14
    // statuses, and RecordModify with 15, since it can also miss the record.
    const std::initializer_list<Status> recordFields = {Status::BadSubDomain, Status::BadType, Status::BadLine,
                                                        Status::VipLine,      Status::BadValue, Status::BadMx,
                                                        Status::BadTtl};
    switch (action) {
        case Action::InfoVersion:
        case Action::DomainList:
            break;
        case Action::DomainCreate:
            add({Status::MissingParameter, Status::DomainExists, Status::BadDomainName});
            break;
        case Action::DomainRemove:
        case Action::RecordList:
            add({Status::MissingParameter, Status::NoSuchDomain});
            break;
        case Action::DomainStatus:
            add({Status::MissingParameter, Status::NoSuchDomain, Status::BadStatus});
            break;
        case Action::RecordCreate:
            add({Status::MissingParameter, Status::NoSuchDomain});
            add(recordFields);
            break;
        case Action::RecordModify:
            add({Status::MissingParameter, Status::NoSuchDomain, Status::NoSuchRecord});
            add(recordFields);
            break;
        case Action::RecordRemove:
            add({Status::MissingParameter, Status::NoSuchDomain, Status::NoSuchRecord});
            break;
        case Action::RecordStatus:
            add({Status::MissingParameter, Status::NoSuchDomain, Status::NoSuchRecord, Status::BadStatus});
            break;
    }
    return list;
}

bool CanReturn(Action action, Status status) {
    auto list = StatusesOf(action);
    return std::find(list.begin(), list.end(), status) != list.end();
}

}  // namespace qelvio
