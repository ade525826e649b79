#pragma once
// The update cycle: a count of seconds down to the next look at this
// machine's public address, and the pass that brings every record marked
// "同步更新IP" onto that address and keeps reclist in step with what the
// service still lists. It reports through the busy, status-bar, refresh and
// prompt interfaces, so it runs with no window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BusyIndicator.h"
#include "core/ComVar.h"
#include "core/PageRefresher.h"
#include "core/PassState.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"
#include "core/Timer.h"
#include "platform/HttpTransport.h"
#include "service/ApiAnswers.h"
#include "service/ApiClient.h"
#include "store/PassHistory.h"
#include "store/RecordStore.h"
#include "updater/AddressLookup.h"

namespace halvorn {

inline constexpr std::int32_t kUpdatePeriodSeconds = 300;

// A dotted-quad IPv4 address exactly: four decimal parts of 0-255, no
// leading zeros, nothing around it.
bool IsIPv4Address(std::string_view text);

// Told what each pass found and did, once the pass is over, whatever ended
// it: the addresses looked up (IPv4 always, IPv6 when it is followed; each
// `previous` left empty), the records rewritten and refused, the listings
// that failed, whether it completed, why not, and what panel 0 showed.
using PassObserver = std::function<void(const PassEntry&)>;

// A record's full name as a user knows it: the domain itself for "@" or no
// name, else the name before the domain.
std::string FullRecordName(const std::string& name, const std::string& domain);

// What the cycle works with; every one outlives it.
struct UpdateCycleParts {
    ApiClient& api;
    RecordStore& store;
    SessionState& session;
    BusyIndicator& busy;
    StatusPanels& panels;
    PageRefresher& pages;
    Timer& timer;
    Prompt& prompt;     // the top-level error report, for a failure of the store
    AddressLookup& lookup;
};

// What panel 0 says of a pass that left work undone, before its reason.
inline constexpr const char* kIncompletePrefix = "更新未完成：";

class UpdateCycle {
public:
    // `pass` is what the cycle keeps of its passes, written here and nowhere
    // else; `period` is what the count restarts from.
    UpdateCycle(UpdateCycleParts parts, PassState& pass, std::int32_t period);

    // The one-second tick. At zero it looks up both addresses and runs a
    // pass when either differs from the last pass's or that pass did not
    // complete.
    void Timer1Timer();
    // `ticks` ticks at once, for a front end that sleeps through the ticks
    // that only lower the count: together they lower it, and the panel shows
    // what the last of them shows. At most TicksToZero() are taken.
    void Timer1Timer(std::int32_t ticks);
    // Ticks from now to the one that looks up the address: the count, or one
    // when nothing is left of it (the login command, a pass asked for).
    std::int32_t TicksToZero() const;
    // What panel 1 shows after `ticks` more ticks (1 to TicksToZero()), for
    // a front end that draws the count ahead of the ticks it hands in.
    std::string CountTextAfter(std::int32_t ticks) const;
    // One whole pass. It lists the records of the domains that hold flags
    // (of every domain while the store cannot tell which those are). Flagged
    // A records go onto the IPv4 address and flagged AAAA records onto the
    // IPv6 address; a family that is not known leaves
    // its records alone, and a flag on a record of any other type is
    // cleared. Sources that must agree and do not stop the pass before any
    // request. A pass that left work undone says so in panel 0, with its
    // first failure, also after the closing refresh. A failure of the store
    // ends it with the error report and leaves the cycle ready for the next
    // one.
    void UpdateAll();
    // The records of one domain, named by its id (its name is for what the
    // pass reports); what its Record.List answer came to.
    ApiResult UpdateDomainRecords(const DomainToSync& domain);

    // The count starts over from the period with the timer on.
    void RestartCount();
    // The next tick looks up the address and runs a whole pass, whatever it finds.
    void RequestPass();

    std::int32_t Period() const { return period_; }

    // One more observer of the passes, told after those before it; none by default.
    void AddPassObserver(PassObserver observer);

private:
    // The addresses the lookup found, into the pass state and the entry;
    // the disagreement that stops the pass, if any.
    std::string TakeAddresses(const AddressLookupResult& found);
    // What panel 0 adds the first time a followed family goes missing.
    std::string MissingNote(const AddressLookupResult& found);
    void ShowAddresses();
    void RunPass(const std::string& note);
    // A failure of the pass, in the order met: the first one is its reason.
    void Failed(const std::string& what, const std::string& message);
    // Panel 0 and the entry's message at once.
    void SayState(const std::string& message);
    void EndPass();

    UpdateCycleParts parts_;
    PassState& pass_;
    std::int32_t period_;
    bool modifyRejected_ = false;
    // A followed family whose absence was shown already; not again until
    // it has come back.
    bool ipv4MissingShown_ = false;
    bool ipv6MissingShown_ = false;
    std::vector<PassObserver> observers_;
    PassEntry entry_;  // of the pass under way
    // One domain's listed records at a time; its room is kept from one
    // domain to the next.
    std::vector<RecordItem> listed_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace halvorn
