#pragma once
// A Secret Service of the test's own: a private D-Bus session bus (with a
// service directory that is empty, so that nothing is started on demand)
// and gnome-keyring-daemon on it, its keyrings under a temporary home. The
// user's own session bus and keyring are never touched.
//
// libsecret keeps one connection to the session bus per process, so a test
// that uses the keyring in its own process does it in a child, one bus each:
// see InChild.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halvorn::test {

class PrivateKeyring {
public:
    enum class Daemon {
        Unlocked,  // the login keyring made or opened with its password: it keeps and gives
        Locked,    // started without the password, once Unlocked has made the login keyring: what it
                   // keeps stays locked, and nobody can unlock it
        None,      // the bus alone: no Secret Service answers
    };

    explicit PrivateKeyring(Daemon daemon = Daemon::Unlocked);
    ~PrivateKeyring();  // ends the daemon, then the bus
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Ends the keyring daemon and starts it again as asked; its keyrings stay.
    void Restart(Daemon daemon);

    const std::string& busAddress() const { return address_; }
    // "DBUS_SESSION_BUS_ADDRESS=...": what a process needs to use this keyring.
    std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    // The same for a bus that is not there.
    std::string NoBusEnv() const;

private:
    void StartDaemon(Daemon daemon);
    void StopDaemon();
    std::string NameHasOwnerCommand() const;
    bool SecretsOwned() const;

    TempDir dir_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t daemon_ = -1;
};

// Runs `body` in a forked child of this process with the environment
// entries NAME=value set (DISPLAY removed, so that no bus is launched for
// it), and gives what it returned: the child's observations, for the test
// to compare. An exception in the child gives "exception: <what>"; a child
// that dies gives "child ended with status N". The calling process must not
// have used D-Bus itself.
std::string InChild(const std::vector<std::string>& env, const std::function<std::string()>& body);

}  // namespace halvorn::test
