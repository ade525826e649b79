#include "platform/IdleMemory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace halvorn {
namespace {

struct Mapping {
    unsigned long long start = 0, end = 0;
    bool candidate = false;  // a file mapped read-only or executable
    bool written = false;    // some page of it is the process's own copy
};

// A page this process never wrote reads back the same from the file, so
// dropping it loses nothing; a written page (relocations, data) is kept.
void Drop(const Mapping& m) {
    if (!m.candidate || m.written || m.end <= m.start) return;
    ::madvise(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m.start)), static_cast<std::size_t>(m.end - m.start),
              MADV_DONTNEED);
}

}  // namespace

void ReleaseIdleMemory() {
    ::malloc_trim(0);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping current;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0, inode = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %4s %*s %*s %llu %n", &start, &end, perms, &inode, &pathAt) >= 4 &&
            line.find(':') > line.find(' ')) {
            Drop(current);
            const bool file = inode != 0 && pathAt > 0 && static_cast<std::size_t>(pathAt) < line.size() &&
                              line[static_cast<std::size_t>(pathAt)] == '/';
            // Private and never writable now: text and read-only data.
            current = {start, end, file && perms[1] == '-' && perms[3] == 'p', false};
            continue;
        }
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "Anonymous: %llu kB", &kb) == 1 && kb > 0) current.written = true;
    }
    Drop(current);
}

}  // namespace halvorn
