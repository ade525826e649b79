#pragma once
// The ids of reclist held in memory for the length of one use of the query:
// a use that looks up many records (an update pass, a long record list)
// reads the table once instead of running a lookup per record. Each id is
// kept once, with its row and its sync flag as read; ids compare as bytes.
// Every row of the table is kept in order too, so that the marks of rows
// that follow one another can be written as one range.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvorn {

class IdIndex {
public:
    // What is known of a row's flag: read with the row, or to be read from
    // the table (a write of the use may have changed it).
    enum class Flag : std::uint8_t { False, True, Unknown };

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Every id added is known to be held by one row only (the table's unique
    // index over id says so): nothing is hashed until a lookup misses the
    // entry after the last one found. Before the first Add.
    void KnownUnique() { unique_ = true; }
    void Reserve(std::size_t ids);
    // Adds the id unless it is there already (then the row added first
    // stays, as the table's lookup finds the lowest row); its position.
    std::size_t Add(std::string_view id, long long row, Flag flag);
    // A row that no id finds (its id is empty).
    void AddRow(long long row);
    // The place of a row among the table's rows, or kNone (also once a row
    // came out of order); and the row at a place.
    std::size_t RankOf(long long row) const;
    long long RowAt(std::size_t rank) const { return rows_[rank]; }
    std::size_t Rows() const { return rows_.size(); }
    // The position of the id, or kNone. A list tends to name its ids in the
    // order the table holds them, so the entry after the last one found is
    // tried before the hash (which reads a slot far from the last).
    std::size_t Find(std::string_view id);
    long long Row(std::size_t at) const { return entries_[at].row; }
    Flag FlagAt(std::size_t at) const { return entries_[at].flag; }
    void SetFlag(std::size_t at, Flag flag) { entries_[at].flag = flag; }
    std::size_t Size() const { return entries_.size(); }

    // What a row held when it was read: visit as the integer 1 or not, and
    // the domain it was recorded under, as a key of the domains read.
    static constexpr std::uint32_t kNoDomain = UINT32_MAX;
    std::uint32_t DomainKey(std::string_view domain);
    std::uint32_t FindDomain(std::string_view domain) const;
    void SetHeld(std::size_t at, bool visitSet, std::uint32_t domain) {
        entries_[at].visitSet = visitSet;
        entries_[at].domain = domain;
    }
    // Whether the row holds visit set and, when one is given, this domain.
    bool Holds(std::size_t at, std::optional<std::uint32_t> domain) const {
        return entries_[at].visitSet && (!domain || entries_[at].domain == *domain);
    }
    // A write of the use has changed what the row holds.
    void Forget(std::size_t at) { SetHeld(at, false, kNoDomain); }

private:
    struct Entry {
        std::size_t offset;
        std::uint32_t length;
        std::uint32_t hash;
        long long row;
        Flag flag;
        bool visitSet = false;
        std::uint32_t domain = kNoDomain;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };
    static std::uint32_t Hash(std::string_view id);
    static std::uint64_t Slot(std::uint32_t hash, std::size_t at);
    std::string_view IdAt(const Entry& e) const { return std::string_view(text_).substr(e.offset, e.length); }
    void Grow();
    void SizeSlots(std::size_t ids);
    void HashAll();
    // The slot that holds the id, or the empty one where it would go.
    std::size_t Probe(std::string_view id, std::uint32_t hash) const;

    std::string text_;                  // every id, back to back
    std::vector<Entry> entries_;        // in the order added
    // 0: empty; otherwise the entry's hash above its position + 1, so that
    // a probe past another id seldom reads that id's entry.
    std::vector<std::uint64_t> slots_;
    std::vector<long long> rows_;       // every row, rising
    bool inOrder_ = true;
    bool unique_ = false;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> domains_;
    std::string lastDomain_;  // the domain of the last DomainKey, and its key
    std::uint32_t lastDomainKey_ = kNoDomain;
    std::size_t next_ = 0;              // the entry after the last found
};

}  // namespace halvorn
