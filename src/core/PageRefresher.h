#pragma once
// Reloads whichever page the window shows: the domain list, or the records
// of the selected domain. An update pass ends with it. Before that, the
// domains the pass has listed may be shown at once, to a page that shows
// none yet; a front end with no such page (the updater with no window)
// wants none.
#include <string>
#include <vector>

namespace halvorn {

// One domain of a Domain.List answer, as the domain page shows it.
struct DomainItem {
    std::string id, name, records, status;
};

class PageRefresher {
public:
    virtual ~PageRefresher() = default;
    virtual void RefreshVisiblePage() = 0;
    // Asked before the pass sends its Domain.List: whether the page in view
    // would show the list the pass reads (only then is all of each item read).
    virtual bool WantsListedDomains() { return false; }
    // The list of a successful Domain.List, before the pass goes on to the
    // records; told only after WantsListedDomains() said yes. It shows the
    // rows and nothing else: no status, no request.
    virtual void ShowListedDomains(const std::vector<DomainItem>&) {}
};

}  // namespace halvorn
