#pragma once
// Faults that tests inject through the control interface, each for the next
// N requests that it matches.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvio {

enum class FaultKind { Refuse, Delay, Http500, HtmlPage, CutXml, NoListNode, UnknownCode, Redirect };

std::optional<FaultKind> FaultKindByName(std::string_view name);
std::string_view FaultKindName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::Refuse;
    int count = 1;
    // Empty: any request; "/..." a path; otherwise an API action name.
    std::string target;
    int delayMs = 0;
};

class FaultQueue {
public:
    void Add(Fault fault);
    void Clear();
    // The first queued fault that matches the request, counted down by one.
    // NoListNode, UnknownCode and Redirect speak the API's answer layout, so
    // only API requests meet them.
    std::optional<Fault> Take(std::string_view path, bool isApi);

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace qelvio
