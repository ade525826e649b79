/*
 * Decides whether a finished pass is worth running the hook for, and flattens its entry into
 * NAME=value strings. Both functions only read the entry, so it has to be complete, with each
 * address's `previous` filled in, before either is called.
 */
#include "updater/PassHook.h"

#include <algorithm>
#include <ctime>

namespace halvorn {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string UtcTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) ? text : "";
}

// A family name as a variable's suffix: letters and digits only.
std::string Suffix(const std::string& family) {
    std::string out;
    for (const char c : Upper(family))
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    return out;
}

}  // namespace

bool HookDue(const PassEntry& pass) {
    // List failures need no test here: UpdateCycle leaves a pass incomplete when a listing fails.
    return !pass.completed || !pass.rewritten.empty() || !pass.rejected.empty() ||
           std::any_of(pass.addresses.begin(), pass.addresses.end(), [](const PassAddress& a) { return a.Changed(); });
}

std::vector<std::string> HookEnvironment(const PassEntry& pass) {
    const bool changed =
        std::any_of(pass.addresses.begin(), pass.addresses.end(), [](const PassAddress& a) { return a.Changed(); });
    std::vector<std::string> env = {
        "HALVORN_PASS_COMPLETED=" + std::string(pass.completed ? "1" : "0"),
        "HALVORN_PASS_MESSAGE=" + pass.message,
        "HALVORN_PASS_STARTED=" + UtcTime(pass.startedAt),
        "HALVORN_ADDRESS_CHANGED=" + std::string(changed ? "1" : "0"),
        "HALVORN_REWRITTEN=" + std::to_string(pass.rewritten.size()),
        "HALVORN_REJECTED=" + std::to_string(pass.rejected.size()),
        "HALVORN_LIST_FAILURES=" + std::to_string(pass.listFailures.size()),
    };
    for (const PassAddress& a : pass.addresses) {
        const std::string suffix = Suffix(a.family);
        // A family with no ASCII letter or digit would give a variable without a distinguishing
        // name, so it is left out; "IPv6" becomes "IPV6".
        if (suffix.empty()) continue;
        env.push_back("HALVORN_OLD_" + suffix + "=" + a.previous);
        env.push_back("HALVORN_NEW_" + suffix + "=" + a.address);
    }
    std::string names;
    for (const PassRecord& r : pass.rewritten) names += (names.empty() ? "" : " ") + r.name;
    // Set even when nothing was rewritten, with an empty value.
    env.push_back("HALVORN_REWRITTEN_NAMES=" + names);
    return env;
}

}  // namespace halvorn
