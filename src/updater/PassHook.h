#pragma once
// The hook after a pass: when it is due, and the facts it is given, as
// environment variables (documented with the [HOOK] section of Config.ini):
//   HALVORN_PASS_COMPLETED   1 when every list answer succeeded and no rewrite was refused, else 0
//   HALVORN_PASS_MESSAGE     what the status bar showed after the pass
//   HALVORN_PASS_STARTED     the start, UTC, as 2024-05-01T08:00:00Z
//   HALVORN_ADDRESS_CHANGED  1 when an address differs from the last one found, else 0
//   HALVORN_OLD_IPV4, HALVORN_NEW_IPV4 (and _IPV6 where looked up)
//                            the address before and the one found; empty when unknown or not found
//   HALVORN_REWRITTEN, HALVORN_REJECTED, HALVORN_LIST_FAILURES
//                            how many records were rewritten and refused, and how many listings failed
//   HALVORN_REWRITTEN_NAMES  the rewritten records' names, separated by spaces
// Never the password, the sealed value or anything of Config.ini.
#include <string>
#include <vector>

#include "store/PassHistory.h"

namespace halvorn {

// After a pass that changed something (an address, a record) or did not
// complete; never after one that changed nothing and failed nothing.
bool HookDue(const PassEntry& pass);

// NAME=value entries for the hook's environment.
std::vector<std::string> HookEnvironment(const PassEntry& pass);

}  // namespace halvorn
