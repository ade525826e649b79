/*
 * Keeps, finds and removes a password in the desktop's keyring through a table of libsecret
 * functions filled at the first call. Store, Lookup and Clear each test LoadSecret() before
 * anything else, since Secret(), and with it the attribute table, the error slot and the deleters,
 * dereferences that table unchecked. Each then builds the same three attributes from the key and
 * makes one blocking call with Schema(). When Lookup or Clear gets neither a result nor an error,
 * DefaultCollectionLocked() tells an absent entry from a locked keyring.
 */
#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/SharedLibrary.h"

namespace halvorn {
namespace {

// libsecret's calls that take the attributes as a table, so that no
// variable argument list is needed, and the few GLib calls that go with
// them, found through libsecret's own handle (GLib is among its libraries).
struct SecretApi {
    static constexpr const char* kSoname = "libsecret-1.so.0";

    // decltype does not evaluate its operand, so these members take their signatures from the
    // headers without a link-time reference to either library.
    decltype(&secret_password_storev_sync) storev_sync;
    decltype(&secret_password_lookupv_sync) lookupv_sync;
    decltype(&secret_password_clearv_sync) clearv_sync;
    decltype(&secret_service_get_sync) service_get_sync;
    decltype(&secret_collection_for_alias_sync) collection_for_alias_sync;
    decltype(&secret_collection_get_locked) collection_get_locked;
    decltype(&secret_password_free) password_free;
    decltype(&g_hash_table_new) hash_table_new;
    decltype(&g_hash_table_insert) hash_table_insert;
    decltype(&g_hash_table_unref) hash_table_unref;
    decltype(&g_str_hash) str_hash;
    decltype(&g_str_equal) str_equal;
    decltype(&g_error_free) error_free;
    decltype(&g_object_unref) object_unref;

    // One name that is not found makes the whole table count as not loaded, so a function added
    // here becomes a requirement for all three operations.
    void Bind(SharedLibrary& lib) {
        lib.Bind(storev_sync, "secret_password_storev_sync");
        lib.Bind(lookupv_sync, "secret_password_lookupv_sync");
        lib.Bind(clearv_sync, "secret_password_clearv_sync");
        lib.Bind(service_get_sync, "secret_service_get_sync");
        lib.Bind(collection_for_alias_sync, "secret_collection_for_alias_sync");
        lib.Bind(collection_get_locked, "secret_collection_get_locked");
        lib.Bind(password_free, "secret_password_free");
        lib.Bind(hash_table_new, "g_hash_table_new");
        lib.Bind(hash_table_insert, "g_hash_table_insert");
        lib.Bind(hash_table_unref, "g_hash_table_unref");
        lib.Bind(str_hash, "g_str_hash");
        lib.Bind(str_equal, "g_str_equal");
        lib.Bind(error_free, "g_error_free");
        lib.Bind(object_unref, "g_object_unref");
    }
};

const SecretApi* LoadSecret() { return LoadOnce<SecretApi>(); }
const SecretApi& Secret() { return *LoadSecret(); }

constexpr const char* kNoLibrary = "libsecret-1.so.0 could not be loaded";

// The zeroed rest of the attribute array ends the list with a null name. With SECRET_SCHEMA_NONE
// libsecret matches the schema name too, so a changed name would no longer find passwords already
// kept.
const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "halvorn-dns.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"apppath", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

struct TableUnref {
    void operator()(GHashTable* table) const { Secret().hash_table_unref(table); }
};
struct PasswordFree {
    void operator()(gchar* password) const { Secret().password_free(password); }  // wipes it first
};

// The attributes of a key; the strings stay the key's.
class Attributes {
public:
    // g_hash_table_new installs no free functions: the table holds bare pointers, and the key must
    // outlive this object unchanged. Hashing and comparing go by the text, not the address.
    explicit Attributes(const SecretKey& key) : table_(Secret().hash_table_new(Secret().str_hash, Secret().str_equal)) {
        // data() is NUL-terminated here only because kApplication views a whole string literal.
        Put("application", SecretStore::kApplication.data());
        Put("account", key.account.c_str());
        Put("apppath", key.appPath.c_str());
    }
    GHashTable* get() const { return table_.get(); }

private:
    void Put(const char* name, const char* value) {
        Secret().hash_table_insert(table_.get(), const_cast<char*>(name), const_cast<char*>(value));
    }
    std::unique_ptr<GHashTable, TableUnref> table_;
};

// Takes the error's text and frees it.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ~ErrorSlot() {
        if (error_ != nullptr) Secret().error_free(error_);
    }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;

    // GLib expects the slot to be null when a call starts, so each call gets an ErrorSlot of its
    // own.
    GError** out() { return &error_; }
    bool set() const { return error_ != nullptr; }
    std::string text() const {
        return error_ != nullptr && error_->message != nullptr ? error_->message : "no answer from the Secret Service";
    }

private:
    GError* error_ = nullptr;
};

SecretResult Failed(std::string reason) { return {false, std::move(reason)}; }

// Whether the collection that new passwords go to is locked. A locked
// keyring matches no search by attributes, so this is all there is to tell
// "none kept" from "kept behind the lock".
bool DefaultCollectionLocked() {
    ErrorSlot serviceError;
    SecretService* service = Secret().service_get_sync(SECRET_SERVICE_NONE, nullptr, serviceError.out());
    // With no service or no default collection the answer is "not locked", and the error met here
    // is not passed on.
    if (service == nullptr) return false;
    ErrorSlot error;
    SecretCollection* collection =
        Secret().collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out());
    const bool locked = collection != nullptr && Secret().collection_get_locked(collection);
    // Both objects are references owned here, released only after the lock state has been read.
    if (collection != nullptr) Secret().object_unref(collection);
    Secret().object_unref(service);
    return locked;
}

}  // namespace

SecretResult SecretStore::Store(const SecretKey& key, std::string_view password, std::string_view label) const {
    if (LoadSecret() == nullptr) return Failed(kNoLibrary);
    const Attributes attributes(key);
    const std::string labelText(label);
    const std::string passwordText(password);  // libsecret wants it NUL-terminated
    ErrorSlot error;
    const gboolean stored = Secret().storev_sync(&Schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                 labelText.c_str(), passwordText.c_str(), nullptr, error.out());
    // The fallback in text() gives a reason even when the call returns false without setting an
    // error.
    if (!stored || error.set()) return Failed(error.text());
    return {true, {}};
}

SecretLookup SecretStore::Lookup(const SecretKey& key) const {
    SecretLookup result;
    if (LoadSecret() == nullptr) {
        result.reason = kNoLibrary;
        return result;
    }
    const Attributes attributes(key);
    ErrorSlot error;
    const std::unique_ptr<gchar, PasswordFree> password(
        Secret().lookupv_sync(&Schema(), attributes.get(), nullptr, error.out()));
    // A null password comes back both for an error and for no match, so the error is tested first;
    // state then keeps its initial Unreachable.
    if (error.set()) {
        result.reason = error.text();
        return result;
    }
    // The test is on the pointer, not the text: a kept empty password is Found with an empty
    // string.
    if (password) {
        result.state = SecretLookup::State::Found;
        result.password = password.get();
        return result;
    }
    // No password and no error: none kept, or the keyring stayed locked.
    result.state = DefaultCollectionLocked() ? SecretLookup::State::Locked : SecretLookup::State::Missing;
    return result;
}

SecretResult SecretStore::Clear(const SecretKey& key) const {
    if (LoadSecret() == nullptr) return Failed(kNoLibrary);
    const Attributes attributes(key);
    ErrorSlot error;
    // True means something was removed; false with no error set means nothing matched.
    if (Secret().clearv_sync(&Schema(), attributes.get(), nullptr, error.out())) return {true, {}};
    if (error.set()) return Failed(error.text());
    // Nothing removed: none was kept, or one may stay behind the lock.
    if (DefaultCollectionLocked()) return Failed("the keyring is locked");
    return {true, {}};
}

}  // namespace halvorn
