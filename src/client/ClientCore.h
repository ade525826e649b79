#pragma once
// The client under both front ends, the window and the window-less updater:
// the service settings of Config.ini, the seal of the saved password, the
// record store over data.mdb, the transport, the service client, the update
// cycle, what the cycle keeps of its passes and what follows each pass (the
// history, the notice, the hook: client/PassFollower.h). One factory makes it from
// AppPath; a front end adds only what is its own (its busy panel, status bar,
// page refresh, timer and boxes, and a wrapper round the transport).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/AppLocation.h"
#include "client/PassFollower.h"
#include "core/BusyIndicator.h"
#include "core/ComVar.h"
#include "core/PageRefresher.h"
#include "core/PassState.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"
#include "core/Timer.h"
#include "platform/HttpTransport.h"
#include "platform/InterfaceAddress.h"
#include "platform/Seal.h"
#include "platform/SecretStore.h"
#include "service/ApiClient.h"
#include "service/ServiceSettings.h"
#include "store/RecordStore.h"
#include "updater/AddressLookup.h"
#include "updater/UpdateCycle.h"

namespace halvorn {

struct SavedSignIn {
    bool IsLogin = false;
    std::string SealProblem;      // the seal key cannot be used: which file and why
    std::string PasswordProblem;  // the keyring cannot give the password, and what to do

    explicit operator bool() const { return IsLogin; }
};

// What a pass reports through; every one outlives the core.
struct FrontEnd {
    BusyIndicator& busy;
    StatusPanels& panels;
    PageRefresher& pages;
    Timer& timer;
    Prompt& prompt;  // the top-level error report, for a failure of the store
};

// Takes the transport made from Config.ini's time-outs and gives the one
// every request of the core goes through.
using TransportWrapper = std::function<std::unique_ptr<HttpTransport>(std::unique_ptr<HttpTransport>)>;

struct ClientOptions {
    std::filesystem::path sealKeyDir = DefaultSealKeyDir();
    TransportWrapper wrapTransport;  // none: the transport as it is made
    std::int32_t period = kUpdatePeriodSeconds;
    // This machine's interfaces for the IPv6 source "interface"; none: the
    // kernel's. Outlives the core.
    InterfaceReader* interfaces = nullptr;
    FollowerReports follow = {};  // what the pass follower tells the front end
    // The updater with no window: desktop notices only when [NOTICES]
    // Headless asks for them.
    bool headless = false;
};

class ClientCore {
    struct Made {
        explicit Made() = default;
    };

public:
    // Through MakeClientCore only.
    ClientCore(Made, SessionState& session, FrontEnd frontEnd, ClientOptions options);
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;
    ~ClientCore();

    const ServiceSettings& Settings() const { return settings_; }
    const Seal& seal() const { return seal_; }
    // The desktop's keyring, asked only when a password goes there or comes from there.
    const SecretStore& Keyring() const { return keyring_; }
    RecordStore& Store() { return store_; }
    HttpTransport& Http() { return *http_; }
    ApiClient& Api() { return *api_; }
    AddressLookup& Lookup() { return *lookup_; }
    UpdateCycle& Cycle() { return *cycle_; }
    // Written by the cycle alone.
    const PassState& Pass() const { return pass_; }

    // Adds the seen-mark column to data.mdb. That the column is there from
    // an earlier start is no failure; any other (the file is missing, not a
    // database, read-only, the disk full) does not stop the start either,
    // and comes back as what to tell the user: the reason and the file.
    // Empty when there is nothing to tell.
    std::string MigrateStore();
    // The session from the remembered sign-in (section LOGIN of Config.ini):
    // UserName, UserPwd and AutoLogin, and IsLogin when both the name and
    // the password are there; with IsLogin, why a remembered password could
    // not be had.
    SavedSignIn SignInFromSaved();
    // What follows every pass: the history, the notices, the hook.
    PassFollower& Follower() { return *follower_; }
    // Told of each pass once it is over and the follower has taken it (see
    // PassObserver).
    void AddPassObserver(PassObserver observer) { cycle_->AddPassObserver(std::move(observer)); }
    // When somebody is signed in: the next tick looks up the address and
    // runs a whole pass whatever it finds. False, changing nothing, otherwise.
    bool RequestPass();

private:
    friend std::unique_ptr<ClientCore> MakeClientCore(SessionState&, AppLocation, FrontEnd, ClientOptions);

    SessionState& session_;
    ServiceSettings settings_;
    Seal seal_;
    SecretStore keyring_;
    RecordStore store_;
    std::unique_ptr<HttpTransport> http_;
    std::unique_ptr<ApiClient> api_;
    std::unique_ptr<InterfaceReader> ownInterfaces_;
    std::unique_ptr<AddressLookup> lookup_;
    PassState pass_;
    std::unique_ptr<PassFollower> follower_;
    std::unique_ptr<UpdateCycle> cycle_;
};

// Starts the session over as a run does (InitVars), records where the
// program runs from in it, and makes the core for AppPath. Touches no file
// but Config.ini, which it reads.
std::unique_ptr<ClientCore> MakeClientCore(SessionState& session, AppLocation location, FrontEnd frontEnd,
                                           ClientOptions options = {});

}  // namespace halvorn
