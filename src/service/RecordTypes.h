#pragma once
// Which records can follow this machine's address: an A record takes an
// IPv4 address and an AAAA record an IPv6 address; no other type ever takes
// one, so none is ever flagged "同步更新IP".
#include <optional>
#include <string_view>

#include "platform/IpAddress.h"

namespace halvorn {

// The family a record of this type holds, in any letter case (the service
// has been seen to list "a"); nothing for every other type.
std::optional<IpFamily> AddressFamilyOf(std::string_view recordType);

}  // namespace halvorn
