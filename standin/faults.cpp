/*
 * Holds the queue of injected faults and decides which one a request meets. A request takes the
 * earliest fault that fits its family, its kind of path and its target, and later ones wait their
 * turn. One mutex covers each queue operation, so concurrent requests cannot both use up the same
 * last count.
 */
#include "faults.h"

#include <array>
#include <utility>

namespace qelvio {
namespace {

constexpr std::array<std::pair<FaultKind, std::string_view>, 16> kNames = {{
    {FaultKind::Refuse, "refuse"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Http500, "http500"},
    {FaultKind::HtmlPage, "html"},
    {FaultKind::CutXml, "cutxml"},
    {FaultKind::NoListNode, "nolist"},
    {FaultKind::UnknownCode, "unknowncode"},
    {FaultKind::Redirect, "redirect"},
    {FaultKind::Reset, "reset"},
    {FaultKind::Stall, "stall"},
    {FaultKind::Http500Xml, "http500xml"},
    {FaultKind::EmptyBody, "empty"},
    {FaultKind::Oversize, "oversize"},
    {FaultKind::Drip, "drip"},
    {FaultKind::RedirectLoop, "loop"},
    {FaultKind::Recode, "recode"},
}};

bool Matches(const Fault& fault, std::string_view path, bool isApi, int family) {
    if (fault.family != 0 && fault.family != family) return false;
    const bool apiShape = fault.kind == FaultKind::NoListNode || fault.kind == FaultKind::UnknownCode ||
                          fault.kind == FaultKind::Redirect || fault.kind == FaultKind::Http500Xml ||
                          fault.kind == FaultKind::Recode;
    if (apiShape && !isApi) return false;
    if (fault.target.empty()) return true;
    if (fault.target.front() == '/') return path == fault.target;
    // isApi guarantees the five-character prefix, so substr cannot throw: "/API/Record.List" is
    // compared as "Record.List". A target with a leading slash was compared with the whole path
    // above.
    return isApi && path.substr(5) == fault.target;  // after "/API/"
}

}  // namespace

std::optional<FaultKind> FaultKindByName(std::string_view name) {
    for (const auto& [kind, text] : kNames)
        if (text == name) return kind;
    return std::nullopt;
}

std::string_view FaultKindName(FaultKind kind) {
    for (const auto& [k, text] : kNames)
        if (k == kind) return text;
    return "?";
}

void FaultQueue::Add(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
}

void FaultQueue::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultQueue::Take(std::string_view path, bool isApi, int family) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!Matches(*it, path, isApi, family)) continue;
        // Copied before the countdown, because erase destroys the element. A fault with count 2
        // serves two matching requests and leaves the queue with the second; the copy carries the
        // count from before the decrement.
        Fault taken = *it;
        if (--it->count <= 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

}  // namespace qelvio
