#pragma once
// This machine's public addresses, one per family, from the sources the
// settings list: each family's sources are asked in order until one gives a
// valid address, or, when two must agree, until two have. What each source
// said or why it failed is kept, so the caller can tell a family that is
// missing from one that is wrong, and say which source did what.
//
// A page source is fetched over its own family only, so that a dual-stack
// machine does not echo its IPv6 address on an IPv4 page, and falls under
// the blocked-domain rule; its address is the text between the first "["
// and the next "]", unchanged. Valid is, for IPv4, a dotted quad (any, as
// the one page has always been taken) and, for IPv6, a global address
// (IpAddress::IsGlobalIPv6), written in its canonical form.
#include <optional>
#include <string>
#include <vector>

#include "core/BusyIndicator.h"
#include "platform/HttpTransport.h"
#include "platform/InterfaceAddress.h"
#include "platform/IpAddress.h"
#include "service/AddressSources.h"

namespace halvorn {

enum class SourceOutcome {
    Address,              // a valid address; detail: its canonical form
    Blocked,              // the URL names the blocked domain; nothing was sent
    NoAnswer,             // no answer came; detail: why
    NoBrackets,           // the page holds no bracketed text; detail: the HTTP status
    NotAnAddress,         // the bracketed text is no address of the family; detail: the text
    NotGlobal,            // an IPv6 address that cannot stand for this machine; detail: it
    NoInterfaceAddress,   // no interface holds a usable global IPv6 address
    InterfaceUnreadable,  // detail: why
    WrongFamily,          // the interface source asked for IPv4
};

struct SourceReport {
    std::string source;  // AddressSource::Name()
    SourceOutcome outcome = SourceOutcome::NoAnswer;
    std::string detail;
    std::optional<IpAddress> address;  // with Address
    friend bool operator==(const SourceReport&, const SourceReport&) = default;
};

enum class LookupProblem {
    None,             // `address` holds the address
    NotConfigured,    // the family has no source (IPv6 unless configured)
    NoSourceAnswered, // no source gave a valid address
    OnlyOneAnswered,  // two must agree, and only one source gave a valid address
    Disagree,         // two must agree, and the first two valid answers differ
};

struct FamilyLookup {
    IpFamily family = IpFamily::V4;
    std::optional<IpAddress> address;
    LookupProblem problem = LookupProblem::NotConfigured;
    std::vector<SourceReport> sources;  // every source asked, in order
};

struct AddressLookupResult {
    FamilyLookup ipv4;
    FamilyLookup ipv6;
};

// One line for a log or a status text: the address and its source, or what
// went wrong and what each source said. Text a page gave is shown with its
// control bytes replaced and cut to a few dozen bytes.
std::string Describe(const SourceReport& report);
std::string Describe(const FamilyLookup& lookup);

class AddressLookup {
public:
    // Every collaborator outlives the lookup.
    AddressLookup(HttpTransport& http, InterfaceReader& interfaces, BusyIndicator& busy, AddressSources sources,
                  std::string blockedDomain);

    // Both families; the busy panel shows "正在获取本机IP..." meanwhile.
    AddressLookupResult LookUpBoth();
    // One family, with the busy panel as above.
    FamilyLookup LookUp(IpFamily family);

    const AddressSources& sources() const { return sources_; }

private:
    FamilyLookup Family(IpFamily family);
    SourceReport Ask(const AddressSource& source, IpFamily family);
    SourceReport AskPage(const std::string& url, IpFamily family);
    SourceReport AskInterfaces();

    HttpTransport& http_;
    InterfaceReader& interfaces_;
    BusyIndicator& busy_;
    AddressSources sources_;
    std::string blockedDomain_;
};

}  // namespace halvorn
