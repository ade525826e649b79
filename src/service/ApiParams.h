#pragma once
// The parameter text of each API action, built from its values in the order
// the service expects. Every value is form-encoded; callers never join
// parameter names themselves.
#include <string>
#include <string_view>

namespace halvorn {

// application/x-www-form-urlencoded over the text's GB18030 bytes: ASCII
// letters, digits and "*-._" stay, a space becomes "+", every other byte
// becomes "%XX" in upper case.
std::string FormEncode(std::string_view utf8);

namespace params {

inline constexpr std::string_view kEnable = "enable";
inline constexpr std::string_view kDisable = "disable";

std::string DomainCreate(std::string_view name);
std::string DomainList();
std::string DomainRemove(std::string_view domainId);
std::string DomainStatus(std::string_view domainId, std::string_view status);
std::string RecordCreate(std::string_view domainId, std::string_view subDomain, std::string_view recordType,
                         std::string_view recordLine, std::string_view value, std::string_view mx, std::string_view ttl);
std::string RecordList(std::string_view domainId);
std::string RecordModify(std::string_view domainId, std::string_view recordId, std::string_view subDomain,
                         std::string_view recordType, std::string_view recordLine, std::string_view value,
                         std::string_view mx, std::string_view ttl);
std::string RecordRemove(std::string_view domainId, std::string_view recordId);
std::string RecordStatus(std::string_view domainId, std::string_view recordId, std::string_view status);

}  // namespace params
}  // namespace halvorn
