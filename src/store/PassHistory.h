#pragma once
// The history of update passes, kept in data.mdb beside reclist in tables of
// its own (created when missing): what each pass found and did, newest
// last, the last kPassHistoryLimit passes only. An entry is written in one
// transaction with the trimming of old ones, so a kill leaves either the
// whole entry or none of it. Reading opens the file read-only and waits out
// a writer, so it works beside a running program.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/RecordStore.h"

struct sqlite3;

namespace halvorn {

inline constexpr std::size_t kPassHistoryLimit = 1000;

// One address family's lookup: the address found (empty when the lookup
// failed) and the one the last pass that found one had (empty when none did).
struct PassAddress {
    std::string family;  // "IPv4", "IPv6"
    std::string address;
    std::string previous;

    bool Changed() const { return !address.empty() && !previous.empty() && address != previous; }
};

// A record the pass sent to the service: its full name, its value before,
// the value it was given, for a rejected one the service's message, and its
// type ("A", "AAAA").
struct PassRecord {
    std::string name;
    std::string oldValue;
    std::string newValue;
    std::string message;
    std::string type = {};
};

// A listing request that failed: the domain (empty for the list of domains)
// and its message.
struct PassListFailure {
    std::string domain;
    std::string message;
};

// The hook run after the pass: its exit status (128 + the signal when one
// ended it, -1 when it could not be started), whether the time limit killed
// it, and its standard error (cut to what the runner kept).
struct PassHook {
    int status = 0;
    bool timedOut = false;
    std::string errorText;
};

struct PassEntry {
    std::int64_t id = 0;          // given by Append; the newest is the highest
    std::int64_t startedAt = 0;   // Unix time, seconds
    std::int64_t durationMs = 0;
    std::vector<PassAddress> addresses;
    std::vector<PassRecord> rewritten;
    std::vector<PassRecord> rejected;
    std::vector<PassListFailure> listFailures;
    bool completed = false;
    std::string message;  // what panel 0 showed after the pass
    // Why it did not complete, as panel 0 says it after "更新未完成：" (the
    // first failure, with the record or domain it concerns), or the whole
    // message when that is the reason; empty when it completed.
    std::string reason = {};
    std::optional<PassHook> hook;
};

class PassHistory {
public:
    // `databasePath` is data.mdb; like the record store, the connection opens
    // at the first use, never creates the file, and tries again after a
    // failed open.
    explicit PassHistory(std::string databasePath, std::size_t limit = kPassHistoryLimit);
    ~PassHistory();
    PassHistory(const PassHistory&) = delete;
    PassHistory& operator=(const PassHistory&) = delete;

    // Writes the entry and drops the oldest beyond the limit, all or nothing;
    // gives the entry's id. Raises StoreError with the driver's text. Call it
    // outside a use of the record store's query, which holds the file for
    // writing while it is open.
    std::int64_t Append(const PassEntry& entry);
    // Fills in the hook's outcome of an entry written before; an entry since
    // trimmed away is no error.
    void SetHook(std::int64_t id, const PassHook& hook);

private:
    sqlite3* Connection();

    std::string path_;
    std::size_t limit_;
    sqlite3* db_ = nullptr;
};

// The last `count` entries, newest first, read from a connection of its own
// opened read-only. A file without the history reads as none; a missing or
// unreadable file raises StoreError.
std::vector<PassEntry> ReadPassHistory(const std::string& databasePath, std::size_t count);

// The entries as plain text, one block per pass in the order given, times in
// the local time zone.
std::string PassHistoryText(const std::vector<PassEntry>& entries);

// Prints the last `count` passes of `databasePath` to `out`, newest first;
// the reason it could not to `err`. 0 when printed, 1 when not.
int PrintPassHistory(const std::string& databasePath, std::size_t count, std::FILE* out, std::FILE* err);

}  // namespace halvorn
