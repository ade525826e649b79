#pragma once
// The ten API actions and the status codes the stand-in answers with.
// "1" is success for every action; every other code names one refusal.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace qelvio {

enum class Action {
    InfoVersion,
    DomainCreate,
    DomainList,
    DomainRemove,
    DomainStatus,
    RecordCreate,
    RecordList,
    RecordModify,
    RecordRemove,
    RecordStatus,
};
inline constexpr int kActionCount = 10;

std::string_view ActionName(Action action);
std::optional<Action> ActionByName(std::string_view name);

enum class Status {
    Ok,
    BadLogin,          // e-mail unknown or password wrong (or either missing)
    BadRequest,        // a body that is not a well-formed GB18030 form
    NotXml,            // format=xml missing or another format asked for
    WrongMethod,       // anything but POST on an action
    UnknownAction,     // a path under /API/ that names no action
    MissingParameter,  // a parameter of the action is absent
    DomainExists,      // Domain.Create of a name that is hosted already
    BadDomainName,     // empty or malformed domain name
    NoSuchDomain,      // unknown domain id, or one of another account
    BadStatus,         // status other than "enable" or "disable"
    NoSuchRecord,      // unknown record id, or one of another domain
    BadSubDomain,      // host name with blanks or control characters
    BadType,           // type outside A, CNAME, MX, URL, NS, TXT, AAAA
    BadLine,           // line code outside the six
    VipLine,           // "cmc" or "foreign" for an account that is not VIP
    BadValue,          // value empty or unfit for the type
    BadMx,             // MX priority not a number 0 to 65535 (other types may leave it empty)
    BadTtl,            // TTL not 1 to 604800
};

std::string_view StatusCode(Status status);     // "1", "-1", "2", ...
std::string_view StatusMessage(Status status);  // the stand-in's own wording

// Every status the action can answer with, success first.
std::vector<Status> StatusesOf(Action action);

// True when the status is one the action can answer with.
bool CanReturn(Action action, Status status);

}  // namespace qelvio
