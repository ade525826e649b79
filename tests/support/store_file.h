#pragma once
// A data.mdb as the program ships it: the shipped schema, plus any rows a
// test adds with its own SQL.
#include <filesystem>
#include <string>

namespace halvorn::test {

// Creates `file` from resources/reclist.sql and runs `extraSql` in it;
// throws std::runtime_error with the driver's text on failure.
void MakeStoreFile(const std::filesystem::path& file, const std::string& extraSql = {});

}  // namespace halvorn::test
