#include "updater/UpdateCycle.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "platform/IpAddress.h"
#include "service/ApiAnswers.h"
#include "service/ApiParams.h"
#include "service/RecordTypes.h"

namespace halvorn {

bool IsIPv4Address(std::string_view text) { return IpAddress::ParseIPv4(text).has_value(); }

std::string FullRecordName(const std::string& name, const std::string& domain) {
    if (domain.empty()) return name;
    if (name.empty() || name == "@") return domain;
    return name + "." + domain;
}

namespace {

std::string Text(const FamilyLookup& lookup) { return lookup.address ? lookup.address->ToString() : std::string(); }

bool Followed(const FamilyLookup& lookup) { return lookup.problem != LookupProblem::NotConfigured; }

// Whether a record's value is the address already: the same text for IPv4,
// as it always was compared, and the same address in any spelling for IPv6.
bool HoldsAddress(const std::string& value, const std::string& address, IpFamily family) {
    if (family == IpFamily::V4) return value == address;
    const std::optional<IpAddress> held = IpAddress::ParseIPv6(value);
    return held && held->ToString() == address;
}

}  // namespace

UpdateCycle::UpdateCycle(UpdateCycleParts parts, PassState& pass, std::int32_t period)
    : parts_(parts), pass_(pass), period_(period) {}

void UpdateCycle::RestartCount() {
    pass_.Countdown = period_;
    parts_.timer.Start();
}

void UpdateCycle::RequestPass() {
    pass_.Countdown = 0;
    pass_.IPValid = false;
}

std::int32_t UpdateCycle::TicksToZero() const { return std::max(pass_.Countdown, std::int32_t{1}); }

std::string UpdateCycle::CountTextAfter(std::int32_t ticks) const {
    return "剩余更新时间：" + SecondsToText(pass_.Countdown - (std::clamp(ticks, std::int32_t{1}, TicksToZero()) - 1));
}

void UpdateCycle::Timer1Timer() { Timer1Timer(1); }

void UpdateCycle::Timer1Timer(std::int32_t ticks) {
    parts_.panels.SetPanelText(kCountdownPanel, CountTextAfter(ticks));
    // Those before the last tick only lower the count.
    pass_.Countdown -= std::clamp(ticks, std::int32_t{1}, TicksToZero()) - 1;
    --pass_.Countdown;
    if (pass_.Countdown > 0) return;
    parts_.timer.Stop();
    const AddressLookupResult found = parts_.lookup.LookUpBoth();
    if (!pass_.IPValid || Text(found.ipv4) != pass_.CurrentIP || Text(found.ipv6) != pass_.CurrentIPv6) UpdateAll();
    RestartCount();
}

std::string UpdateCycle::TakeAddresses(const AddressLookupResult& found) {
    pass_.CurrentIP = Text(found.ipv4);
    pass_.CurrentIPv6 = Text(found.ipv6);
    entry_.addresses.push_back({std::string(FamilyName(IpFamily::V4)), pass_.CurrentIP, {}});
    if (Followed(found.ipv6)) entry_.addresses.push_back({std::string(FamilyName(IpFamily::V6)), pass_.CurrentIPv6, {}});
    // One lying or captive page must not steer any record: nothing is
    // written for either family until the sources agree again.
    std::string disagreement;
    for (const FamilyLookup* lookup : {&found.ipv4, &found.ipv6})
        if (lookup->problem == LookupProblem::Disagree)
            disagreement += (disagreement.empty() ? "" : "；") + std::string(FamilyName(lookup->family)) +
                            "地址来源不一致，未更新任何记录（" + Describe(*lookup) + "）";
    return disagreement;
}

std::string UpdateCycle::MissingNote(const AddressLookupResult& found) {
    std::string note;
    const struct {
        const FamilyLookup& lookup;
        bool& shown;
        const char* records;
    } families[] = {{found.ipv4, ipv4MissingShown_, "A"}, {found.ipv6, ipv6MissingShown_, "AAAA"}};
    for (const auto& f : families) {
        if (f.lookup.address || !Followed(f.lookup)) {
            f.shown = false;
            continue;
        }
        if (f.shown) continue;
        f.shown = true;
        note += "；未获取到本机" + std::string(FamilyName(f.lookup.family)) + "地址，" + f.records + "记录未更新（" +
                Describe(f.lookup) + "）";
    }
    return note;
}

void UpdateCycle::ShowAddresses() {
    std::string shown;
    for (const std::string* address : {&pass_.CurrentIP, &pass_.CurrentIPv6})
        if (!address->empty()) shown += (shown.empty() ? "" : " ") + *address;
    parts_.panels.SetPanelText(kAddressPanel, "本机当前IP：" + (shown.empty() ? std::string("获取IP失败") : shown));
}

void UpdateCycle::UpdateAll() {
    entry_ = PassEntry{};
    entry_.startedAt = static_cast<std::int64_t>(std::time(nullptr));
    started_ = std::chrono::steady_clock::now();
    pass_.IPValid = true;
    const AddressLookupResult found = parts_.lookup.LookUpBoth();
    const std::string disagreement = TakeAddresses(found);
    if (!disagreement.empty()) {
        ShowAddresses();
        entry_.reason = disagreement;
        SayState(kIncompletePrefix + disagreement);
        pass_.IPValid = false;
        EndPass();
        return;
    }
    if (pass_.CurrentIP.empty() && pass_.CurrentIPv6.empty()) {
        // Told now; a family that stays missing is not told again.
        ipv4MissingShown_ = Followed(found.ipv4);
        ipv6MissingShown_ = Followed(found.ipv6);
        SayState("未连接");
        entry_.reason = entry_.message;
        ShowAddresses();
        pass_.IPValid = false;
        EndPass();
        return;
    }
    ShowAddresses();
    const std::string note = MissingNote(found);
    if (!parts_.session.IsLogin) {
        SayState("未登录" + note);
        entry_.reason = "未登录";
        pass_.IPValid = false;
        EndPass();
        return;
    }
    parts_.busy.ShowBusy("正在更新数据...");
    parts_.panels.SetPanelText(kStatePanel, "正在获取数据..");
    try {
        RunPass(note);
    } catch (const std::exception& e) {
        // A failure of the store, or a fault of the program's own: the pass
        // is incomplete, nothing is swept, and the next zero of the count
        // runs a whole pass again.
        pass_.IPValid = false;
        parts_.busy.HideBusy();
        entry_.reason = e.what();
        SayState(kIncompletePrefix + entry_.reason);
        EndPass();
        parts_.prompt.Error(e.what());
        return;
    }
    parts_.busy.HideBusy();
    EndPass();
    parts_.pages.RefreshVisiblePage();
    // The domain page's refresh writes its own message; what the pass has to
    // say beyond "成功" stays.
    if (entry_.message != kSuccessMessage && parts_.panels.PanelText(kStatePanel) != entry_.message)
        parts_.panels.SetPanelText(kStatePanel, entry_.message);
}

void UpdateCycle::SayState(const std::string& message) {
    parts_.panels.SetPanelText(kStatePanel, message);
    entry_.message = message;
}

void UpdateCycle::EndPass() {
    entry_.completed = pass_.IPValid;
    entry_.durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    for (const PassObserver& observer : observers_) observer(entry_);
}

void UpdateCycle::AddPassObserver(PassObserver observer) {
    if (observer) observers_.push_back(std::move(observer));
}

void UpdateCycle::Failed(const std::string& what, const std::string& message) {
    if (entry_.reason.empty()) entry_.reason = what + ": " + message;
}

void UpdateCycle::RunPass(const std::string& note) {
    RecordStore& store = parts_.store;
    modifyRejected_ = false;
    // Nothing of the lists is held between passes, however the pass ends.
    struct Release {
        std::vector<RecordItem>& listed;
        ~Release() { std::vector<RecordItem>().swap(listed); }
    } release{listed_};
    // The whole pass is one use of the store, so that the reset, the marks
    // and the sweep go to the file in one commit, after the lists; a failed
    // Domain.List commits the reset alone. Closed on the way out after a
    // failure; closed below otherwise, so that a failed commit is reported.
    QueryScope query(store);
    store.Execute(kResetStatement);
    // A page that shows no domains yet shows these before the records are
    // asked for; all of each item is read only for it.
    const bool show = parts_.pages.WantsListedDomains();
    std::vector<DomainToSync> domains;
    std::vector<DomainItem> shown;
    ApiResult listed = show ? ListDomainsToSync(parts_.api, domains, shown) : ListDomainsToSync(parts_.api, domains);
    std::string message = listed.message;
    if (!listed.ok) {
        pass_.IPValid = false;
        entry_.listFailures.push_back({{}, listed.message});
        entry_.reason = listed.message;
    } else {
        if (show) parts_.pages.ShowListedDomains(shown);
        // Only the domains that hold flags are listed, once the store knows
        // where its rows are. The rows of a domain the account still has but
        // this pass did not list are kept; those of a domain it no longer
        // has go with the sweep, as rows of records the service lost do.
        const std::optional<DomainIds> flagged = store.FlaggedDomains();
        // Every record listed is looked up: the store may read its ids at once.
        std::size_t expected = 0;
        for (const DomainToSync& domain : domains)
            if (!flagged || flagged->contains(domain.id)) expected += domain.records;
        store.ExpectLookups(expected);
        DomainIds unlisted;
        for (const DomainToSync& domain : domains) {
            if (flagged && !flagged->contains(domain.id)) {
                unlisted.insert(domain.id);
                continue;
            }
            const ApiResult records = UpdateDomainRecords(domain);
            message = records.message;
            if (!records.ok) {
                pass_.IPValid = false;
                const std::string& name = domain.name.empty() ? domain.id : domain.name;
                entry_.listFailures.push_back({name, records.message});
                Failed(name, records.message);
            }
        }
        store.MarkSeenUnder(unlisted);
        // The last list answer may be a success while an earlier one, or a
        // rewrite, failed: the pass says what it left undone.
        if (!entry_.reason.empty()) message = kIncompletePrefix + entry_.reason;
    }
    if (pass_.IPValid) store.Execute(kSweepStatement);
    query.Close();
    // A rejected rewrite is tried again at the next zero, whatever the address.
    if (modifyRejected_) pass_.IPValid = false;
    SayState(message + note);
}

ApiResult UpdateCycle::UpdateDomainRecords(const DomainToSync& domain) {
    const std::string& domainId = domain.id;
    RecordStore& store = parts_.store;
    // The room of the domain before, taken back when this one is done.
    std::vector<RecordItem> records = std::move(listed_);
    struct GiveBack {
        std::vector<RecordItem>& to;
        std::vector<RecordItem>& from;
        ~GiveBack() { to = std::move(from); }
    } giveBack{listed_, records};
    ApiResult listed = ListRecordsToSync(parts_.api, domainId, records);
    if (!listed.ok) {
        pass_.IPValid = false;
        return listed;
    }
    store.ListingDomain(domainId);
    for (const RecordItem& record : records) {
        if (!store.Locate(record.id)) continue;
        store.MarkSeen();
        if (!store.AutoFlag()) continue;
        const std::optional<IpFamily> family = AddressFamilyOf(record.type);
        if (!family) {
            // No address ever goes into it: a flag an older program stored
            // for it is dropped, so the list shows "否" from now on.
            store.Edit();
            store.SetAuto(false);
            store.Post();
            continue;
        }
        const std::string& address = *family == IpFamily::V4 ? pass_.CurrentIP : pass_.CurrentIPv6;
        if (address.empty() || HoldsAddress(record.value, address, *family)) continue;
        // A mark the store refuses ends the pass before the service is changed.
        store.WriteMarks();
        const ApiResult rewritten = parts_.api.ModifyRecord(domainId, record.id, record.name, record.type, record.line,
                                                            address, record.mx, record.ttl);
        PassRecord sent{FullRecordName(record.name, domain.name), record.value, address, {}, record.type};
        if (rewritten.ok) {
            entry_.rewritten.push_back(std::move(sent));
        } else {
            modifyRejected_ = true;
            sent.message = rewritten.message;
            Failed(sent.name, rewritten.message);
            entry_.rejected.push_back(std::move(sent));
        }
    }
    store.WriteMarks();  // before the next domain is asked for
    return listed;
}

}  // namespace halvorn
