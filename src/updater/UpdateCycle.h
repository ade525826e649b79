#pragma once
// The update cycle: a count of seconds down to the next look at this
// machine's public address, and the pass that brings every record marked
// "同步更新IP" onto that address and keeps reclist in step with what the
// service still lists. It reports through the busy, status-bar, refresh and
// prompt interfaces, so it runs with no window.
#include <cstdint>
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
#include "service/ApiClient.h"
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
    // One whole pass. A failure of the store ends it with the error report
    // and leaves the cycle ready for the next one.
    void UpdateAll();
    // The records of one domain; what its Record.List answer came to.
    ApiResult UpdateDomainRecords(const std::string& domainId);

    // The count starts over from the period with the timer on.
    void RestartCount();
    // The next tick looks up the address and runs a whole pass, whatever it finds.
    void RequestPass();

    std::string FetchPublicIP();
    std::int32_t Period() const { return period_; }

private:
    void RunPass();

    UpdateCycleParts parts_;
    AddressPage page_;
    PassState& pass_;
    std::int32_t period_;
    bool modifyRejected_ = false;
};

}  // namespace halvorn
