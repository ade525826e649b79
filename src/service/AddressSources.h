#pragma once
// Where this machine's public addresses are looked up: section SERVICE of
// Config.ini.
//
//   IPv4Sources       the IPv4 sources in the order they are asked, separated
//                     by spaces: echo page URLs. Missing or empty: the one
//                     page AddressPageUrl, as always.
//   IPv6Sources       the IPv6 sources in order: echo page URLs, and the word
//                     "interface" for this machine's own interfaces. Missing
//                     or empty: IPv6 is not followed.
//   SourcesMustAgree  1: two sources of a family must give the same address
//                     before that address is used. Default 0.
//
// An entry listed twice is asked once. A value is read up to
// IniFile::kMaxValueLength characters.
#include <string>
#include <vector>

namespace halvorn {

struct AddressSource {
    enum class Kind { Page, Interface };
    Kind kind = Kind::Page;
    std::string url;  // a page's address, as written

    // The URL, or "interface".
    std::string Name() const;
    friend bool operator==(const AddressSource&, const AddressSource&) = default;
};

struct AddressSources {
    std::vector<AddressSource> ipv4;
    std::vector<AddressSource> ipv6;  // empty: IPv6 is not followed
    bool sourcesMustAgree = false;
};

// The word that names the interface source.
inline constexpr const char* kInterfaceSource = "interface";

// Reads appPath + "Config.ini"; `addressPageUrl` is the IPv4 source when the
// file names none (ServiceSettings::AddressPageUrl).
AddressSources LoadAddressSources(const std::string& appPath, const std::string& addressPageUrl);

// A list as IPv4Sources and IPv6Sources hold it.
std::vector<AddressSource> ParseSourceList(const std::string& text);

}  // namespace halvorn
