#pragma once
// Faults that tests inject through the control interface, each for the next
// N requests that it matches.
#include "charset.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvio {

enum class FaultKind {
    Refuse,
    Delay,
    Http500,
    HtmlPage,
    CutXml,
    NoListNode,
    UnknownCode,
    Redirect,
    Reset,         // the usual answer, the connection reset after half of its body
    Stall,         // no answer at all; the connection is dropped after delayMs
    Http500Xml,    // HTTP 500 whose body is a well-formed success answer
    EmptyBody,     // HTTP 200 with nothing in the body
    Oversize,      // the usual answer behind more than 16 MiB of padding, no length given
    Drip,          // the usual answer a few bytes at a time, spread over delayMs
    RedirectLoop,  // HTTP 302 to a place that redirects to itself, for ever
    Recode,        // the usual answer in another character set
};

std::optional<FaultKind> FaultKindByName(std::string_view name);
std::string_view FaultKindName(FaultKind kind);

struct Fault {
    FaultKind kind = FaultKind::Refuse;
    int count = 1;
    // Empty: any request; "/..." a path; otherwise an API action name.
    std::string target;
    int delayMs = 0;
    Encoding encoding = Encoding::Utf8;  // for Recode
    int family = 0;                      // 4 or 6: requests over that family only; 0: either
};

class FaultQueue {
public:
    void Add(Fault fault);
    void Clear();
    // The first queued fault that matches the request, counted down by one.
    // NoListNode, UnknownCode, Redirect, Http500Xml and Recode speak the
    // API's answer layout, so only API requests meet them.
    // `family` is the request's, 4 or 6.
    std::optional<Fault> Take(std::string_view path, bool isApi, int family);

private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
};

}  // namespace qelvio
