#include "updater/UpdateCycle.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "service/ApiAnswers.h"
#include "service/ApiParams.h"
#include "updater/GetLinks.h"

namespace halvorn {

bool IsIPv4Address(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

std::string FullRecordName(const std::string& name, const std::string& domain) {
    if (domain.empty()) return name;
    if (name.empty() || name == "@") return domain;
    return name + "." + domain;
}

UpdateCycle::UpdateCycle(UpdateCycleParts parts, AddressPage page, PassState& pass, std::int32_t period)
    : parts_(parts), page_(std::move(page)), pass_(pass), period_(period) {}

std::string UpdateCycle::FetchPublicIP() {
    return halvorn::FetchPublicIP(parts_.http, parts_.busy, page_.url, page_.blockedDomain);
}

void UpdateCycle::RestartCount() {
    pass_.Countdown = period_;
    parts_.timer.Start();
}

void UpdateCycle::RequestPass() {
    pass_.Countdown = 0;
    pass_.IPValid = false;
}

std::int32_t UpdateCycle::TicksToZero() const { return std::max(pass_.Countdown, std::int32_t{1}); }

void UpdateCycle::Timer1Timer() { Timer1Timer(1); }

void UpdateCycle::Timer1Timer(std::int32_t ticks) {
    // Those before the last tick only lower the count.
    pass_.Countdown -= std::clamp(ticks, std::int32_t{1}, TicksToZero()) - 1;
    parts_.panels.SetPanelText(kCountdownPanel, "剩余更新时间：" + SecondsToText(pass_.Countdown));
    --pass_.Countdown;
    if (pass_.Countdown > 0) return;
    parts_.timer.Stop();
    const std::string address = FetchPublicIP();
    if (!pass_.IPValid || address != pass_.CurrentIP) UpdateAll();
    RestartCount();
}

void UpdateCycle::UpdateAll() {
    entry_ = PassEntry{};
    entry_.startedAt = static_cast<std::int64_t>(std::time(nullptr));
    started_ = std::chrono::steady_clock::now();
    pass_.IPValid = true;
    pass_.CurrentIP = FetchPublicIP();
    // Anything else between the brackets (a captive portal, an error page)
    // would be written into every synchronised record.
    if (!IsIPv4Address(pass_.CurrentIP)) pass_.CurrentIP.clear();
    entry_.addresses.push_back({"IPv4", pass_.CurrentIP, {}});
    if (pass_.CurrentIP.empty()) {
        SayState("未连接");
        parts_.panels.SetPanelText(kAddressPanel, "本机当前IP：获取IP失败");
        pass_.IPValid = false;
        EndPass();
        return;
    }
    parts_.panels.SetPanelText(kAddressPanel, "本机当前IP：" + pass_.CurrentIP);
    if (!parts_.session.IsLogin) {
        SayState("未登录");
        pass_.IPValid = false;
        EndPass();
        return;
    }
    parts_.busy.ShowBusy("正在更新数据...");
    parts_.panels.SetPanelText(kStatePanel, "正在获取数据..");
    try {
        RunPass();
    } catch (const std::exception& e) {
        // A failure of the store, or a fault of the program's own: the pass
        // is incomplete, nothing is swept, and the next zero of the count
        // runs a whole pass again.
        pass_.IPValid = false;
        parts_.busy.HideBusy();
        entry_.message = e.what();
        EndPass();
        parts_.prompt.Error(e.what());
        return;
    }
    parts_.busy.HideBusy();
    EndPass();
    parts_.pages.RefreshVisiblePage();
}

void UpdateCycle::SayState(const std::string& message) {
    parts_.panels.SetPanelText(kStatePanel, message);
    entry_.message = message;
}

void UpdateCycle::EndPass() {
    entry_.completed = pass_.IPValid;
    entry_.durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    if (observer_) observer_(entry_);
}

void UpdateCycle::RunPass() {
    RecordStore& store = parts_.store;
    modifyRejected_ = false;
    store.Execute(kResetStatement);
    std::vector<DomainToSync> domains;
    ApiResult listed = ListDomainsToSync(parts_.api, domains);
    std::string message = listed.message;
    if (!listed.ok) {
        pass_.IPValid = false;
        entry_.listFailures.push_back({{}, listed.message});
    } else {
        // Closed on the way out after a failure; closed below otherwise, so
        // that a failed commit is reported.
        const QueryScope query(store);
        for (const DomainToSync& domain : domains) {
            const ApiResult records = UpdateDomainRecords(domain);
            message = records.message;
            if (!records.ok) {
                pass_.IPValid = false;
                entry_.listFailures.push_back({domain.name.empty() ? domain.id : domain.name, records.message});
            }
        }
        store.Close();
    }
    if (pass_.IPValid) store.Execute(kSweepStatement);
    // A rejected rewrite is tried again at the next zero, whatever the address.
    if (modifyRejected_) pass_.IPValid = false;
    SayState(message);
}

ApiResult UpdateCycle::UpdateDomainRecords(const DomainToSync& domain) {
    const std::string& domainId = domain.id;
    RecordStore& store = parts_.store;
    std::vector<RecordItem> records;
    ApiResult listed = ListRecordsToSync(parts_.api, domainId, records);
    if (!listed.ok) {
        pass_.IPValid = false;
        return listed;
    }
    for (const RecordItem& record : records) {
        if (!store.Locate(record.id)) continue;
        store.MarkSeen();
        if (!store.AutoFlag() || record.value == pass_.CurrentIP) continue;
        // A mark the store refuses ends the pass before the service is changed.
        store.WriteMarks();
        const ApiResult rewritten = parts_.api.ModifyRecord(domainId, record.id, record.name, record.type, record.line,
                                                            pass_.CurrentIP, record.mx, record.ttl);
        PassRecord sent{FullRecordName(record.name, domain.name), record.value, pass_.CurrentIP, {}};
        if (rewritten.ok) {
            entry_.rewritten.push_back(std::move(sent));
        } else {
            modifyRejected_ = true;
            sent.message = rewritten.message;
            entry_.rejected.push_back(std::move(sent));
        }
    }
    store.WriteMarks();  // before the next domain is asked for
    return listed;
}

}  // namespace halvorn
