/*
 * Builds the update client from one session and its Config.ini, and ties each finished pass to the
 * follower. The parts are made in order of need: transport, service client, address lookup, cycle,
 * follower. SignInFromSaved fills the session that RequestPass later tests, and MigrateStore is a
 * separate call, so construction does not alter the store.
 */
#include "client/ClientCore.h"

#include <utility>

#include "service/AddressSources.h"
#include "service/LoginSettings.h"

namespace halvorn {

ClientCore::ClientCore(Made, SessionState& session, FrontEnd frontEnd, ClientOptions options)
    : session_(session), settings_(LoadServiceSettings(session.AppPath)), seal_(std::move(options.sealKeyDir)) {
    // The migration waits for MigrateStore: the window runs it once it is on screen.
    store_.SetConnectionString(session_.AppPath + "data.mdb");
    store_.SetQueryText(kSelectAllStatement);

    HttpOptions http;
    http.connectTimeoutMs = settings_.ConnectTimeoutMs;
    http.requestTimeoutMs = settings_.RequestTimeoutMs;
    http.proxy = settings_.Proxy;
    http_ = std::make_unique<HttpTransport>(http);
    // The wrapper must go on before the service client and the lookup are given *http_; replacing
    // the transport later would leave them with the old object.
    if (options.wrapTransport) http_ = options.wrapTransport(std::move(http_));
    api_ = std::make_unique<ApiClient>(*http_, session_, settings_.ApiBaseUrl);
    InterfaceReader* interfaces = options.interfaces;
    if (!interfaces) interfaces = (ownInterfaces_ = std::make_unique<InterfaceReader>()).get();
    lookup_ = std::make_unique<AddressLookup>(*http_, *interfaces, frontEnd.busy,
                                              LoadAddressSources(session_.AppPath, settings_.AddressPageUrl),
                                              settings_.BlockedDomain);
    cycle_ = std::make_unique<UpdateCycle>(
        UpdateCycleParts{*api_, store_, session_, frontEnd.busy, frontEnd.panels, frontEnd.pages, frontEnd.timer,
                         frontEnd.prompt, *lookup_},
        pass_, options.period);
    const FollowerSettings follow = LoadFollowerSettings(session_.AppPath);
    // Without a window both switches are needed: Enabled=1 with Headless=0 gives notices in the
    // window and none here.
    const bool notices = follow.notices && (!options.headless || follow.headlessNotices);
    follower_ = std::make_unique<PassFollower>(session_.AppPath + "data.mdb", follow, notices, std::move(options.follow));
    // Registered before a front end can add its own observer. The lambda holds this, which stays
    // valid because the core can be neither copied nor moved.
    cycle_->AddPassObserver([this](const PassEntry& pass) { follower_->Follow(pass); });
}

ClientCore::~ClientCore() = default;

std::string ClientCore::MigrateStore() {
    try {
        store_.Execute(kMigrationStatement);
    } catch (const StoreError& e) {
        // From the second start on the column is already there, so that error counts as success.
        if (!e.ColumnExists()) return StoreProblem(e);
    }
    return {};
}

SavedSignIn ClientCore::SignInFromSaved() {
    SavedLogin saved = ReadSavedLogin(session_.AppPath + "Config.ini", seal_, &keyring_);
    session_.UserName = saved.UserName;
    session_.UserPwd = saved.UserPwd;
    session_.AutoLogin = saved.AutoLogin;
    session_.IsLogin = !session_.UserName.empty() && !session_.UserPwd.empty();
    return {session_.IsLogin, std::move(saved.SealProblem), std::move(saved.PasswordProblem)};
}

bool ClientCore::RequestPass() {
    if (!session_.IsLogin) return false;
    cycle_->RequestPass();
    return true;
}

std::unique_ptr<ClientCore> MakeClientCore(SessionState& session, AppLocation location, FrontEnd frontEnd,
                                           ClientOptions options) {
    // The reset comes first and the paths next, because the constructor reads session.AppPath to
    // find Config.ini and data.mdb.
    InitVars(session);
    session.ExeName = std::move(location.ExeName);
    session.AppPath = std::move(location.AppPath);
    return std::make_unique<ClientCore>(ClientCore::Made{}, session, frontEnd, std::move(options));
}

}  // namespace halvorn
