// The desktop's keyring through libsecret, against gnome-keyring-daemon on a
// private session bus. Each use runs in a child process of its own (see
// support/private_keyring.h), which reports what it saw, one line each.
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <string>

#include "support/private_keyring.h"

namespace halvorn {
namespace {

using test::InChild;
using test::PrivateKeyring;

// The second and third keys each differ from kKey in one half only, so a store that ignored the
// account or the path would hand back the wrong password below. They copy from kKey, which must
// therefore stay defined above them.
const SecretKey kKey{"demo@qelvio.example", "/home/demo/.config/halvorn-dns/"};
const SecretKey kOtherAccount{"other@qelvio.example", kKey.appPath};
const SecretKey kOtherAppPath{kKey.account, "/opt/halvorn-portable/"};

// Turns a lookup into one line that can cross from the child process as text. An unreachable
// store's reason is only tested for being there, so the expected text does not depend on its
// wording.
std::string Seen(const SecretLookup& lookup) {
    switch (lookup.state) {
        case SecretLookup::State::Found:
            return "found " + lookup.password + "\n";
        case SecretLookup::State::Missing:
            return "missing\n";
        case SecretLookup::State::Locked:
            return "locked\n";
        case SecretLookup::State::Unreachable:
            return std::string("unreachable") + (lookup.reason.empty() ? " without a reason" : "") + "\n";
    }
    // Reached only for a value outside the four enumerators, so that the function still returns a
    // string then.
    return "?\n";
}

// A reason given along with success gets its own wording, so an expected "ok" also asserts that
// the reason is empty.
std::string Seen(const SecretResult& result) {
    if (result.ok) return result.reason.empty() ? "ok\n" : "ok with a reason\n";
    return "failed: " + (result.reason.empty() ? std::string("no reason") : result.reason) + "\n";
}

TEST(SecretStore, KeepsGivesReplacesAndRemovesByAccountAndAppPath) {
    PrivateKeyring keyring;
    const std::string seen = InChild({keyring.Env()}, [] {
        const SecretStore store;
        std::string s = Seen(store.Lookup(kKey));
        s += Seen(store.Store(kKey, "first", "Halvorn智能DNS (demo@qelvio.example)"));
        // Same label as the entry for kKey and another path: the two must stay separate entries,
        // which the later lookups of both confirm.
        s += Seen(store.Store(kOtherAppPath, "elsewhere", "Halvorn智能DNS (demo@qelvio.example)"));
        s += Seen(store.Lookup(kKey));
        // A second store under the same key replaces "first". The new password mixes markup
        // characters, a space and non-ASCII text, which must come back byte for byte.
        s += Seen(store.Store(kKey, "p&ss=wörd 密码+", "Halvorn智能DNS (demo@qelvio.example)"));
        s += Seen(store.Lookup(kKey));
        s += Seen(store.Lookup(kOtherAccount));
        s += Seen(store.Lookup(kOtherAppPath));
        s += Seen(store.Clear(kKey));
        s += Seen(store.Lookup(kKey));
        s += Seen(store.Lookup(kOtherAppPath));
        // The entry is already gone here, and clearing it again still counts as success.
        s += Seen(store.Clear(kKey));
        return s;
    });
    EXPECT_EQ(seen,
              "missing\n"
              "ok\n"
              "ok\n"
              "found first\n"
              "ok\n"
              "found p&ss=wörd 密码+\n"
              "missing\n"
              "found elsewhere\n"
              "ok\n"
              "missing\n"
              "found elsewhere\n"
              "ok\n");
    // What it keeps outlives the process that kept it.
    EXPECT_EQ(InChild({keyring.Env()}, [] { return Seen(SecretStore().Lookup(kOtherAppPath)); }), "found elsewhere\n");
}

TEST(SecretStore, WithNoSecretServiceEveryCallFailsWithItsReason) {
    PrivateKeyring busOnly(PrivateKeyring::Daemon::None);
    const struct {
        const char* what;
        std::string env;
    } cases[] = {
        {"no session bus", busOnly.NoBusEnv()},
        {"a bus without a Secret Service", busOnly.Env()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string seen = InChild({c.env}, [] {
            const SecretStore store;
            // Only the ok flags and the presence of reasons are reported. The extra line appears
            // if either reason is empty, so its absence from the expected text proves that both
            // calls explained their failure.
            const SecretResult stored = store.Store(kKey, "first", "label");
            const SecretResult cleared = store.Clear(kKey);
            return Seen(store.Lookup(kKey)) + (stored.ok ? "stored\n" : "not stored\n") +
                   (cleared.ok ? "cleared\n" : "not cleared\n") +
                   (stored.reason.empty() || cleared.reason.empty() ? "a failure without a reason\n" : "");
        });
        EXPECT_EQ(seen, "unreachable\nnot stored\nnot cleared\n");
    }
}

// A keyring that stays locked (the login keyring of a session that never
// logged in, with nobody to ask) is not taken for one that keeps nothing,
// and a password it keeps is not reported removed.
TEST(SecretStore, ALockedKeyringIsNotAnEmptyOne) {
    PrivateKeyring keyring;
    // The password must be in place before the restart, otherwise the locked keyring would have
    // nothing to hide and the checks below would prove nothing.
    ASSERT_EQ(InChild({keyring.Env()}, [] { return Seen(SecretStore().Store(kKey, "first", "label")); }), "ok\n");
    keyring.Restart(PrivateKeyring::Daemon::Locked);
    const std::string seen = InChild({keyring.Env()}, [] {
        const SecretStore store;
        // Stored under another account, so that this attempt cannot overwrite "first". The lookup
        // of that account expects "locked" too, although nothing was kept for it.
        const SecretResult stored = store.Store(kOtherAccount, "second", "label");
        return Seen(store.Lookup(kKey)) + Seen(store.Lookup(kOtherAccount)) + Seen(store.Clear(kKey)) +
               (stored.ok ? "stored\n" : "not stored\n");
    });
    EXPECT_EQ(seen, "locked\nlocked\nfailed: the keyring is locked\nnot stored\n");
    // Once unlocked, the same keyring still gives "first", which shows that the refused Clear left
    // the entry alone.
    keyring.Restart(PrivateKeyring::Daemon::Unlocked);
    EXPECT_EQ(InChild({keyring.Env()}, [] { return Seen(SecretStore().Lookup(kKey)); }), "found first\n");
}

}  // namespace
}  // namespace halvorn
