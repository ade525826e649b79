/*
 * Turns a finished pass into at most one desktop notice. After weighs the pass against two flags
 * left by earlier passes, and takes the first case that fits: a new failure, rewritten records, a
 * recovery, a changed address. Passes must therefore arrive in order and each only once, with
 * AddressTrail::Fill run on the addresses beforehand, since the changed ones are told by
 * `previous`.
 */
#include "updater/PassNotices.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace halvorn {
namespace {

// The message of a list answer that succeeded.
constexpr std::string_view kSuccess = "成功";

// The separator depends on the text so far, not on the position, so empty leading parts add none.
std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// "2 条记录已更新为 A", once for each address the records were given, in the
// order the pass met them.
std::string RewrittenText(const PassEntry& pass) {
    // A vector searched in turn keeps the order of first appearance: new values A, B, A give a
    // count of 2 for A, then 1 for B.
    std::vector<std::pair<std::string, std::size_t>> byAddress;
    for (const PassRecord& r : pass.rewritten) {
        auto it = std::find_if(byAddress.begin(), byAddress.end(), [&](const auto& g) { return g.first == r.newValue; });
        if (it == byAddress.end())
            byAddress.emplace_back(r.newValue, 1);
        else
            ++it->second;
    }
    std::vector<std::string> parts;
    for (const auto& [address, count] : byAddress)
        parts.push_back(std::to_string(count) + " 条记录已更新为 " + address);
    return Join(parts, "；");
}

std::string Names(const PassEntry& pass) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pass.rewritten.size() && i < kNoticeNames; ++i) names.push_back(pass.rewritten[i].name);
    std::string text = Join(names, "、");
    // Five rewritten records show three names and this mark; exactly three show no mark.
    if (pass.rewritten.size() > kNoticeNames) text += " 等";
    return text;
}

std::vector<std::string> ChangedAddresses(const PassEntry& pass) {
    std::vector<std::string> changed;
    for (const PassAddress& a : pass.addresses)
        if (a.Changed()) changed.push_back(a.address);
    return changed;
}

// What went wrong, as the status bar and the service said it.
std::vector<std::string> TroubleLines(const PassEntry& pass) {
    std::vector<std::string> lines;
    if (!pass.message.empty() && pass.message != kSuccess) {
        // all_of is true for an empty list, hence the separate check below that addresses were
        // looked up at all.
        const bool noAddress = std::all_of(pass.addresses.begin(), pass.addresses.end(),
                                           [](const PassAddress& a) { return a.address.empty(); });
        lines.push_back(pass.message + (noAddress && !pass.addresses.empty() ? "（获取IP失败）" : ""));
    }
    if (!pass.rejected.empty())
        lines.push_back(std::to_string(pass.rejected.size()) + " 条记录被拒绝：" + pass.rejected.front().message);
    // A listing failure is used only when nothing above spoke, and only the first one, to keep the
    // notice short.
    if (lines.empty()) {
        for (const PassListFailure& f : pass.listFailures) {
            lines.push_back((f.domain.empty() ? std::string() : f.domain + "：") + f.message);
            break;
        }
    }
    return lines;
}

}  // namespace

bool PassFailed(const PassEntry& pass) {
    if (pass.completed) return false;
    const bool noAddress = !pass.addresses.empty() && std::all_of(pass.addresses.begin(), pass.addresses.end(),
                                                                  [](const PassAddress& a) { return a.address.empty(); });
    // An entry without a domain stands for the list of domains itself, as RunPass records it. One
    // domain's failed listing carries a name and leaves the pass merely incomplete.
    const bool noDomains = std::any_of(pass.listFailures.begin(), pass.listFailures.end(),
                                       [](const PassListFailure& f) { return f.domain.empty(); });
    // Covers a pass that stopped without leaving any trace, such as one without a sign-in or one
    // ended early by a store error.
    const bool reachedNone = pass.listFailures.empty() && pass.rejected.empty() && pass.rewritten.empty();
    return noAddress || noDomains || reachedNone;
}

std::optional<PassNotice> PassNotices::After(const PassEntry& pass) {
    const bool bad = !pass.completed;
    // Both flags are read before they are overwritten, because the cases below compare this pass
    // with the one before.
    const bool wasFailing = failing_;
    const bool wasNoticed = failureNoticed_;
    failing_ = bad;
    // A further bad pass leaves this set, so the recovery is still told after a long run of
    // failures.
    if (!bad) failureNoticed_ = false;

    const std::vector<std::string> changed = ChangedAddresses(pass);
    std::optional<PassNotice> notice;
    if (bad && !wasFailing) {
        std::vector<std::string> lines = TroubleLines(pass);
        // This case hides the later ones, so rewritten records or a changed address are mentioned
        // here or not at all.
        if (!pass.rewritten.empty()) lines.push_back(RewrittenText(pass));
        else if (!changed.empty()) lines.push_back("本机IP已变为 " + Join(changed, "，"));
        notice = PassNotice{PassNotice::Kind::Failed, PassFailed(pass) ? "更新失败" : "更新未完成", Join(lines, "\n")};
        // A failure met while notices are off was not seen, so its end is not announced later,
        // even if they are on by then.
        failureNoticed_ = enabled_;
    } else if (!pass.rewritten.empty()) {
        std::vector<std::string> lines = {Names(pass)};
        // Bad here means a repeated failure; the trouble is added to the names because no failure
        // notice is sent for it.
        if (bad)
            for (std::string& line : TroubleLines(pass)) lines.push_back(std::move(line));
        else if (wasNoticed)
            lines.push_back("更新已恢复正常");
        notice = PassNotice{PassNotice::Kind::Rewritten, RewrittenText(pass), Join(lines, "\n"), !bad && wasNoticed};
    } else if (!bad && wasNoticed) {
        std::vector<std::string> lines;
        for (const PassAddress& a : pass.addresses) lines.push_back("本机当前IP：" + a.address);
        notice = PassNotice{PassNotice::Kind::Recovered, "更新已恢复正常", Join(lines, "\n"), true};
    } else if (!changed.empty()) {
        std::vector<std::string> lines;
        if (bad)
            for (std::string& line : TroubleLines(pass)) lines.push_back("更新未完成：" + line);
        else
            lines.push_back("记录无需更新");
        notice = PassNotice{PassNotice::Kind::AddressChanged, "本机IP已变为 " + Join(changed, "，"), Join(lines, "\n")};
    }
    // Checked last, so that the flags follow the passes while notices are off.
    if (!enabled_) return std::nullopt;
    return notice;
}

void AddressTrail::Fill(std::vector<PassAddress>& addresses) {
    for (PassAddress& a : addresses) {
        auto it = std::find_if(known_.begin(), known_.end(), [&](const PassAddress& k) { return k.family == a.family; });
        // Set before the known address is replaced. Passes that find A, nothing, then B get as
        // `previous` the empty text, A and A.
        a.previous = it == known_.end() ? std::string() : it->address;
        if (a.address.empty()) continue;
        if (it == known_.end())
            known_.push_back({a.family, a.address, {}});
        else
            it->address = a.address;
    }
}

}  // namespace halvorn
