#pragma once
// The SQLite functions the record store and the pass history call: one
// table, bound from the library once, at the first statement of either.
#include <sqlite3.h>

#include "platform/SharedLibrary.h"

namespace halvorn::store_sql {

// Loaded at the store's first statement, which comes after the window is up.
struct SqliteApi {
    static constexpr const char* kSoname = "libsqlite3.so.0";

    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_close_v2) close_v2;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_free) free;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_prepare_v3) prepare_v3;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_clear_bindings) clear_bindings;
    decltype(&sqlite3_bind_text) bind_text;
    decltype(&sqlite3_bind_int) bind_int;
    decltype(&sqlite3_bind_int64) bind_int64;
    decltype(&sqlite3_bind_null) bind_null;
    decltype(&sqlite3_column_count) column_count;
    decltype(&sqlite3_column_name) column_name;
    decltype(&sqlite3_column_type) column_type;
    decltype(&sqlite3_column_int64) column_int64;
    decltype(&sqlite3_column_double) column_double;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&sqlite3_stricmp) stricmp;

    void Bind(SharedLibrary& lib) {
        lib.Bind(open_v2, "sqlite3_open_v2");
        lib.Bind(close_v2, "sqlite3_close_v2");
        lib.Bind(busy_timeout, "sqlite3_busy_timeout");
        lib.Bind(exec, "sqlite3_exec");
        lib.Bind(free, "sqlite3_free");
        lib.Bind(errmsg, "sqlite3_errmsg");
        lib.Bind(errstr, "sqlite3_errstr");
        lib.Bind(prepare_v3, "sqlite3_prepare_v3");
        lib.Bind(finalize, "sqlite3_finalize");
        lib.Bind(step, "sqlite3_step");
        lib.Bind(reset, "sqlite3_reset");
        lib.Bind(clear_bindings, "sqlite3_clear_bindings");
        lib.Bind(bind_text, "sqlite3_bind_text");
        lib.Bind(bind_int, "sqlite3_bind_int");
        lib.Bind(bind_int64, "sqlite3_bind_int64");
        lib.Bind(bind_null, "sqlite3_bind_null");
        lib.Bind(column_count, "sqlite3_column_count");
        lib.Bind(column_name, "sqlite3_column_name");
        lib.Bind(column_type, "sqlite3_column_type");
        lib.Bind(column_int64, "sqlite3_column_int64");
        lib.Bind(column_double, "sqlite3_column_double");
        lib.Bind(column_text, "sqlite3_column_text");
        lib.Bind(column_bytes, "sqlite3_column_bytes");
        lib.Bind(last_insert_rowid, "sqlite3_last_insert_rowid");
        lib.Bind(stricmp, "sqlite3_stricmp");
    }
};

// Valid only once a connection is open: every call below goes through one.
// Valid only once a connection is open: every call goes through one.
inline const SqliteApi& Sql() { return *LoadOnce<SqliteApi>(); }

}  // namespace halvorn::store_sql
