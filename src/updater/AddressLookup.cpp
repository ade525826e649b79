/*
 * Finds the machine's public address for each family by asking the configured sources one after
 * another. LookUpBoth and LookUp raise the busy panel and hand over to Family, which walks the
 * list, has Ask send each source to AskPage or AskInterfaces, and counts the reports that carry an
 * address. A page that fails becomes a report instead of an exception, so the next source still
 * gets its turn. No result is kept between calls; the two Describe functions turn a finished
 * lookup into text.
 */
#include "updater/AddressLookup.h"

#include <exception>

#include "updater/GetLinks.h"

namespace halvorn {
namespace {

constexpr const char* kLookingUp = "正在获取本机IP...";
constexpr std::size_t kShownBytes = 64;

// Hides the panel on every way out, an exception included. It holds a reference, so the indicator
// has to outlive the scope.
class BusyScope {
public:
    explicit BusyScope(BusyIndicator& busy) : busy_(busy) { busy_.ShowBusy(kLookingUp); }
    ~BusyScope() { busy_.HideBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyIndicator& busy_;
};

// What a page said, safe to put on one line of a log.
std::string Shown(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xE6 would be negative, fall
        // below 0x20 and turn into '?'.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    // A text of 70 bytes shows its first 64 and the dots; one of exactly 64 is shown whole.
    if (text.size() > kShownBytes) out += "...";
    return "'" + out + "'";
}

// Leaves the address unset, which keeps the source from counting: Family tests the address, not
// the outcome.
SourceReport Report(std::string source, SourceOutcome outcome, std::string detail = {}) {
    return {std::move(source), outcome, std::move(detail), std::nullopt};
}

SourceReport Found(std::string source, const IpAddress& address) {
    return {std::move(source), SourceOutcome::Address, address.ToString(), address};
}

}  // namespace

std::string Describe(const SourceReport& report) {
    // A page's URL may carry a token or credentials: never shown.
    SourceReport r = report;
    r.source = ShownUrl(r.source);
    switch (r.outcome) {
        case SourceOutcome::Address: return r.source + " said " + r.detail;
        case SourceOutcome::Blocked: return r.source + ": refused, it names the blocked domain";
        case SourceOutcome::NoAnswer: return r.source + ": no answer (" + r.detail + ")";
        case SourceOutcome::NoBrackets: return r.source + ": no bracketed address in the page (HTTP " + r.detail + ")";
        case SourceOutcome::NotAnAddress: return r.source + ": not an address: " + Shown(r.detail);
        case SourceOutcome::NotGlobal: return r.source + ": " + r.detail + " is not a global address";
        case SourceOutcome::NoInterfaceAddress: return r.source + ": no usable global IPv6 address";
        case SourceOutcome::InterfaceUnreadable: return r.source + ": cannot be read (" + r.detail + ")";
        case SourceOutcome::WrongFamily: return r.source + ": gives IPv6 addresses only";
    }
    // Reached only with a value outside the enumeration, since each enumerator returns above.
    return r.source;
}

std::string Describe(const FamilyLookup& lookup) {
    const std::string family(FamilyName(lookup.family));
    std::string said;
    for (const SourceReport& r : lookup.sources) said += (said.empty() ? "" : "; ") + Describe(r);
    switch (lookup.problem) {
        // None requires an address: it is dereferenced unchecked here, and Family sets the two
        // together.
        case LookupProblem::None: return family + " " + lookup.address->ToString() + " (" + said + ")";
        case LookupProblem::NotConfigured: return family + ": no source is configured";
        case LookupProblem::NoSourceAnswered: return family + ": no source gave an address: " + said;
        case LookupProblem::OnlyOneAnswered: return family + ": two sources must agree, only one gave an address: " + said;
        case LookupProblem::Disagree: return family + ": the sources disagree: " + said;
    }
    return family;
}

AddressLookup::AddressLookup(HttpTransport& http, InterfaceReader& interfaces, BusyIndicator& busy,
                             AddressSources sources, std::string blockedDomain)
    : http_(http),
      interfaces_(interfaces),
      busy_(busy),
      sources_(std::move(sources)),
      blockedDomain_(std::move(blockedDomain)) {}

AddressLookupResult AddressLookup::LookUpBoth() {
    // One scope spans both families, so the panel stays up between them; Family itself leaves the
    // panel to its callers.
    const BusyScope shown(busy_);
    AddressLookupResult result;
    result.ipv4 = Family(IpFamily::V4);
    result.ipv6 = Family(IpFamily::V6);
    return result;
}

FamilyLookup AddressLookup::LookUp(IpFamily family) {
    const BusyScope shown(busy_);
    return Family(family);
}

FamilyLookup AddressLookup::Family(IpFamily family) {
    FamilyLookup lookup;
    lookup.family = family;
    const std::vector<AddressSource>& list = family == IpFamily::V4 ? sources_.ipv4 : sources_.ipv6;
    // The fresh lookup already says NotConfigured, which UpdateCycle takes as a family not
    // followed rather than one gone missing.
    if (list.empty()) return lookup;
    const std::size_t needed = sources_.sourcesMustAgree ? 2 : 1;
    std::vector<IpAddress> found;
    for (const AddressSource& source : list) {
        SourceReport report = Ask(source, family);
        if (report.address) found.push_back(*report.address);
        lookup.sources.push_back(std::move(report));
        // Later sources are not asked and leave no report. With two needed, the answers none, A, A
        // take three sources, while A, B stops at the second as Disagree, even if a third would
        // have said A.
        if (found.size() == needed) break;
    }
    if (found.empty()) {
        lookup.problem = LookupProblem::NoSourceAnswered;
    } else if (found.size() < needed) {
        lookup.problem = LookupProblem::OnlyOneAnswered;
    } else if (needed == 2 && found[0] != found[1]) {
        // When two are needed, exactly two answers are held by now, so both indexes exist.
        lookup.problem = LookupProblem::Disagree;
    } else {
        lookup.problem = LookupProblem::None;
        lookup.address = found[0];
    }
    return lookup;
}

SourceReport AddressLookup::Ask(const AddressSource& source, IpFamily family) {
    if (source.kind == AddressSource::Kind::Page) return AskPage(source.url, family);
    // The interfaces are read for IPv6 only, so an IPv4 request is answered without touching them.
    if (family == IpFamily::V4) return Report(source.Name(), SourceOutcome::WrongFamily);
    return AskInterfaces();
}

SourceReport AddressLookup::AskPage(const std::string& url, IpFamily family) {
    try {
        DeleteUrlCache(url);
        const PageFetch fetch = FetchPage(http_, url, blockedDomain_, family);
        // Tested before answered(), which is false for a refused URL too and would have it
        // reported as NoAnswer.
        if (fetch.blocked) return Report(url, SourceOutcome::Blocked);
        if (!fetch.answered()) return Report(url, SourceOutcome::NoAnswer, fetch.result.reason);
        const std::string text = BracketedText(fetch.result.body);
        // An empty pair of brackets lands here as well. The status goes into the detail because
        // the body of an error page is searched like any other.
        if (text.empty()) return Report(url, SourceOutcome::NoBrackets, std::to_string(fetch.result.status));
        const std::optional<IpAddress> address = IpAddress::Parse(text, family);
        if (!address) return Report(url, SourceOutcome::NotAnAddress, text);
        if (family == IpFamily::V6 && !address->IsGlobalIPv6())
            return Report(url, SourceOutcome::NotGlobal, address->ToString());
        return Found(url, *address);
    } catch (const std::exception& e) {
        // An exception ends this source only; Family records the report and goes on to the next.
        return Report(url, SourceOutcome::NoAnswer, e.what());
    }
}

SourceReport AddressLookup::AskInterfaces() {
    const InterfaceRead read = interfaces_.ReadIPv6();
    if (!read.ok) return Report(kInterfaceSource, SourceOutcome::InterfaceUnreadable, read.reason);
    const std::optional<IpAddress> chosen = ChoosePublicIPv6(read.addresses);
    if (!chosen) return Report(kInterfaceSource, SourceOutcome::NoInterfaceAddress);
    return Found(kInterfaceSource, *chosen);
}

}  // namespace halvorn
