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

namespace halvorn {

inline constexpr std::int32_t kUpdatePeriodSeconds = 300;

// A dotted-quad IPv4 address exactly: four decimal parts of 0-255, no
// leading zeros, nothing around it.
bool IsIPv4Address(std::string_view text);

// Where the public address is looked up.
struct AddressPage {
    std::string url;
    std::string blockedDomain;
};

// Told what each pass found and did, once the pass is over, whatever ended
// it: the addresses looked up (each `previous` left empty), the records
// rewritten and refused, the listings that failed, whether it completed
// and what panel 0 showed.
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
    HttpTransport& http;  // for the address page
};

class UpdateCycle {
public:
    // `pass` is what the cycle keeps of its passes, written here and nowhere
    // else; `period` is what the count restarts from.
    UpdateCycle(UpdateCycleParts parts, AddressPage page, PassState& pass, std::int32_t period);

    // The one-second tick.
    void Timer1Timer();
    // `ticks` ticks at once, for a front end that sleeps through the ticks
    // that only lower the count: together they lower it, and the panel shows
    // what the last of them shows. At most TicksToZero() are taken.
    void Timer1Timer(std::int32_t ticks);
    // Ticks from now to the one that looks up the address: the count, or one
    // when nothing is left of it (the login command, a pass asked for).
    std::int32_t TicksToZero() const;
    // One whole pass. A failure of the store ends it with the error report
    // and leaves the cycle ready for the next one.
    void UpdateAll();
    // The records of one domain, named by its id (its name is for what the
    // pass reports); what its Record.List answer came to.
    ApiResult UpdateDomainRecords(const DomainToSync& domain);

    // The count starts over from the period with the timer on.
    void RestartCount();
    // The next tick looks up the address and runs a whole pass, whatever it finds.
    void RequestPass();

    std::string FetchPublicIP();
    std::int32_t Period() const { return period_; }

    // Replaces the observer told of each pass; none by default.
    void SetPassObserver(PassObserver observer) { observer_ = std::move(observer); }

private:
    void RunPass();
    // Panel 0 and the entry's message at once.
    void SayState(const std::string& message);
    void EndPass();

    UpdateCycleParts parts_;
    AddressPage page_;
    PassState& pass_;
    std::int32_t period_;
    bool modifyRejected_ = false;
    PassObserver observer_;
    PassEntry entry_;  // of the pass under way
    std::chrono::steady_clock::time_point started_;
};

}  // namespace halvorn
