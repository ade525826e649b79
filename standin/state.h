#pragma once
// The stand-in's data, and the seed file it starts from.
//
// Seed format: UTF-8 text, one item per line, fields separated by a single
// tab. Blank lines and lines starting with "#" are ignored. Within a field,
// "\t", "\n", "\r" and "\\" stand for a tab, a line feed, a carriage return
// and a backslash.
//
//   account  <e-mail>  <password>  <vip: 1 or 0>
//   domain   <id>  <owner e-mail>  <name>  <status>
//   record   <id>  <domain id>  <name>  <type>  <line>  <value>  <mx>  <ttl>  <enabled>
//
// Ids are positive decimal numbers; domains and records share one id space,
// so a domain id never names a record. New ids continue above the highest id
// of the seed. The seed checks only structure (known owners and domains,
// unique ids and e-mails, unique domain names): values, types, lines and
// statuses are taken as they stand, so a test can seed what the API would
// refuse (a line code the client does not know, a status other than
// "enable"/"disable").
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qelvio {

using Id = std::uint64_t;

struct Account {
    std::string email;
    std::string password;
    bool vip = false;
};

struct Domain {
    Id id = 0;
    std::string owner;  // e-mail of the account
    std::string name;
    std::string status;  // "enable" or "disable"
};

struct Record {
    Id id = 0;
    Id domainId = 0;
    std::string name;
    std::string type;
    std::string line;
    std::string value;
    std::string mx;
    std::string ttl;
    std::string enabled;  // "1" or "0"
};

// Items in the order they were created; that is the order they are listed in.
struct State {
    std::vector<Account> accounts;
    std::vector<Domain> domains;
    std::vector<Record> records;

    Id HighestId() const;
};

class SeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

State ParseSeed(std::string_view text);  // throws SeedError naming the line
std::string FormatSeed(const State& state);

// ASCII case folding for e-mail addresses and domain names.
bool SameNoCase(std::string_view a, std::string_view b);

}  // namespace qelvio
