#pragma once
// Which desktop notice a pass calls for. At most one per pass, and only for
// something the user has not been told: records rewritten, the address
// changed, the first bad pass after a good one, the first good one after
// that. A bad pass is one that did not complete: "更新失败" when it reached
// no record (no address, no sign-in, no list of domains, a store error),
// "更新未完成" when it reached some.
#include <optional>
#include <string>
#include <vector>

#include "store/PassHistory.h"

namespace halvorn {

// What a notice says. `replacesPrevious`: it takes the place of the notice
// shown before it (the failure it reports the end of).
struct PassNotice {
    enum class Kind { Rewritten, AddressChanged, Failed, Recovered };
    Kind kind;
    std::string summary;
    std::string body;
    bool replacesPrevious = false;
};

// At most this many record names are listed in a notice.
inline constexpr std::size_t kNoticeNames = 3;

class PassNotices {
public:
    explicit PassNotices(bool enabled = true) : enabled_(enabled) {}

    // Off, it follows the passes all the same and sends nothing.
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    // The notice after this pass, if any. Each address's `previous` tells
    // whether it changed (see AddressTrail).
    std::optional<PassNotice> After(const PassEntry& pass);

private:
    bool enabled_;
    bool failing_ = false;         // the last pass was bad
    bool failureNoticed_ = false;  // and its failure was shown
};

// The address of each family as the last pass that found one had it: fills
// in `previous` of a pass's addresses, then keeps the new ones. A failed
// lookup keeps what was known; before any, nothing counts as a change.
class AddressTrail {
public:
    void Fill(std::vector<PassAddress>& addresses);

private:
    std::vector<PassAddress> known_;
};

// Whether the pass reached no record at all (as against some).
bool PassFailed(const PassEntry& pass);

}  // namespace halvorn
