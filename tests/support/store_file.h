#pragma once
// A data.mdb as the program ships it: the shipped schema, plus any rows a
// test adds with its own SQL.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace halvorn::test {

// Creates `file` from resources/reclist.sql and runs `extraSql` in it;
// throws std::runtime_error with the driver's text on failure.
void MakeStoreFile(const std::filesystem::path& file, const std::string& extraSql = {});

// Runs `sql` in an existing `file`, behind the program's back; throws
// std::runtime_error with the driver's text on failure.
void RunSql(const std::filesystem::path& file, const std::string& sql);

// reclist as it stands in `file`: id -> Auto.
std::map<std::string, int> SyncFlags(const std::filesystem::path& file);

// The column names of reclist in `file`, in order.
std::vector<std::string> StoreColumns(const std::filesystem::path& file);

}  // namespace halvorn::test
