#pragma once
// The password lives in the program's memory while it runs, so no core file
// may be written of it, and no other process of the user may read that
// memory (a non-dumpable process cannot be traced by its user, and its
// /proc files belong to root). Called first thing in main, before anything
// reads a secret.
namespace halvorn {

// prctl(PR_SET_DUMPABLE, 0) and RLIMIT_CORE 0 (soft and hard); false when
// either was refused.
bool KeepOutOfCoreDumps();

}  // namespace halvorn
