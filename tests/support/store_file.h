#pragma once
// A data.mdb behind the program's back, the way another program (or a user)
// sees it: each call opens the file (making it when it is missing), runs its
// SQL and closes it again. The driver's failures throw std::runtime_error
// with its text.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace halvorn::test {

class StoreFile {
public:
    explicit StoreFile(std::filesystem::path file) : file_(std::move(file)) {}
    // The file as the program ships it (resources/reclist.sql), with the rows
    // or changes of `extraSql`.
    static StoreFile Shipped(std::filesystem::path file, const std::string& extraSql = {});

    void Exec(const std::string& sql) const;
    // Each row `sql` gives, its columns as text, NULL as "-".
    std::vector<std::vector<std::string>> Query(const std::string& sql) const;

    // reclist in id order as "id:auto:visit", or "id:auto".
    std::vector<std::string> Rows(bool withVisit = true) const;
    // reclist: id -> Auto as stored ("1", "0", "-" for NULL).
    std::map<std::string, std::string> Flags() const;
    // The columns of reclist in order, and the declared type of one.
    std::vector<std::string> Columns() const;
    std::string ColumnType(const std::string& column) const;
    // "ok" for a sound file.
    std::string IntegrityCheck() const;

private:
    std::filesystem::path file_;
};

// One connection to a data.mdb kept open for its life, to hold a
// transaction (and its lock) while the program works on the file.
class StoreConnection {
public:
    explicit StoreConnection(const std::filesystem::path& file);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    void Exec(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace halvorn::test
