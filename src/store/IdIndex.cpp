/*
 * Maps ids to positions in entries_ through an open-addressing hash table, with the id texts
 * packed into one string. Add fills it and Find reads it, trying the entry after the last hit
 * before hashing. When the ids are known to be unique, Add leaves slots_ empty and the first Find
 * that misses that guess hashes everything at once. rows_ runs beside this and also takes rows
 * without an id, so a rank in rows_ is not a position in entries_.
 */
#include "store/IdIndex.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace halvorn {

std::uint32_t IdIndex::Hash(std::string_view id) {
    const std::size_t h = std::hash<std::string_view>{}(id);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void IdIndex::Reserve(std::size_t ids) {
    entries_.reserve(ids);
    rows_.reserve(ids);
    // In the unique case the table is left empty, since an empty slots_ is what tells Add and Find
    // that nothing is hashed yet.
    if (!unique_ || !slots_.empty()) SizeSlots(ids);
}

void IdIndex::HashAll() {
    for (Entry& e : entries_) e.hash = Hash(IdAt(e));
    SizeSlots(entries_.size());
}

void IdIndex::SizeSlots(std::size_t ids) {
    // The size stays a power of two because Probe wraps with a mask, and at least twice the ids:
    // for 20 ids it goes 16, 32, 64.
    std::size_t slots = 16;
    while (slots < 2 * ids) slots *= 2;
    if (slots > slots_.size()) {
        slots_.assign(slots, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            slots_[Probe(IdAt(entries_[i]), entries_[i].hash)] = Slot(entries_[i].hash, i);
    }
}

std::uint64_t IdIndex::Slot(std::uint32_t hash, std::size_t at) {
    // Position 0 with hash 0 would read as an empty slot, hence the + 1: hash 5 at position 0 is
    // stored as 0x0000000500000001.
    return (static_cast<std::uint64_t>(hash) << 32) | static_cast<std::uint64_t>(at + 1);
}

std::size_t IdIndex::Probe(std::string_view id, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // Ends only because a free slot exists, which the half-full limit in Add and the sizing in
    // SizeSlots guarantee. slots_ must not be empty here, or the mask would be meaningless.
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const std::uint64_t slot = slots_[s];
        if (slot == 0) return s;
        if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
        if (IdAt(entries_[static_cast<std::uint32_t>(slot) - 1]) == id) return s;
    }
}

void IdIndex::Grow() { SizeSlots(entries_.empty() ? 8 : entries_.size() * 2); }

void IdIndex::AddRow(long long row) {
    // One row out of order turns RankOf off for good, as its binary search needs rising rows.
    if (!rows_.empty() && row <= rows_.back()) inOrder_ = false;
    rows_.push_back(row);
}

std::size_t IdIndex::RankOf(long long row) const {
    if (!inOrder_) return kNone;
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), row);
    return it != rows_.end() && *it == row ? static_cast<std::size_t>(it - rows_.begin()) : kNone;
}

std::size_t IdIndex::Add(std::string_view id, long long row, Flag flag) {
    AddRow(row);
    if (entries_.size() >= UINT32_MAX - 1 || id.size() > UINT32_MAX) throw std::length_error("reclist: too many ids");
    if (unique_ && slots_.empty()) {  // hashed when a lookup first needs it
        entries_.push_back(Entry{text_.size(), static_cast<std::uint32_t>(id.size()), 0, row, flag});
        text_.append(id);
        return entries_.size() - 1;
    }
    // At most half the slots are taken, so that a probe stays short.
    if (2 * (entries_.size() + 1) > slots_.size()) Grow();
    const std::uint32_t hash = Hash(id);
    const std::size_t s = Probe(id, hash);
    // The id is there already: its first entry stays, though the new row has been counted in rows_
    // above.
    if (slots_[s] != 0) return static_cast<std::uint32_t>(slots_[s]) - 1;
    entries_.push_back(Entry{text_.size(), static_cast<std::uint32_t>(id.size()), hash, row, flag});
    text_.append(id);
    slots_[s] = Slot(hash, entries_.size() - 1);
    return entries_.size() - 1;
}

std::size_t IdIndex::Find(std::string_view id) {
    if (entries_.empty()) return kNone;
    // Each id is held once, so the entry that holds it is the one the hash finds.
    if (next_ < entries_.size() && entries_[next_].length == id.size() && IdAt(entries_[next_]) == id) return next_++;
    if (slots_.empty()) HashAll();
    const auto at = static_cast<std::uint32_t>(slots_[Probe(id, Hash(id))]);
    if (at == 0) return kNone;
    // The slot holds the position + 1, which is just the entry to try next: a hit at position 4
    // reads 5, sets next_ to 5 and returns 4.
    next_ = at;
    return at - 1;
}

std::size_t IdIndex::TextHash::operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }

std::uint32_t IdIndex::DomainKey(std::string_view domain) {
    // Rows of one domain tend to follow one another.
    if (lastDomainKey_ != kNoDomain && domain == lastDomain_) return lastDomainKey_;
    auto it = domains_.find(domain);
    if (it == domains_.end()) {
        // Keys count up from 0 and must not reach kNoDomain, which means no key.
        if (domains_.size() >= kNoDomain - 1) return kNoDomain;
        it = domains_.emplace(std::string(domain), static_cast<std::uint32_t>(domains_.size())).first;
    }
    lastDomain_.assign(domain);
    lastDomainKey_ = it->second;
    return it->second;
}

std::uint32_t IdIndex::FindDomain(std::string_view domain) const {
    const auto it = domains_.find(domain);
    return it == domains_.end() ? kNoDomain : it->second;
}

}  // namespace halvorn
