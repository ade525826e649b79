#pragma once
// Reloads whichever page the window shows: the domain list, or the records
// of the selected domain. An update pass ends with it.
namespace halvorn {

class PageRefresher {
public:
    virtual ~PageRefresher() = default;
    virtual void RefreshVisiblePage() = 0;
};

}  // namespace halvorn
