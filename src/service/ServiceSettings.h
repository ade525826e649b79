#pragma once
// Where the service lives: section SERVICE of Config.ini, with built-in
// defaults under the reserved .example name, which never resolves.
#include <string>
#include <string_view>

#include "platform/HttpTransport.h"

namespace halvorn {

struct ServiceSettings {
    std::string ApiBaseUrl;
    std::string ServiceSiteUrl;
    std::string AddressPageUrl;
    std::string BlockedDomain;
    long ConnectTimeoutMs = 10'000;
    long RequestTimeoutMs = 30'000;
    ProxyChoice Proxy;  // for the API and the address page alike
};

// The value of Proxy: missing or empty, the proxy variables of the
// environment; "none" in any case, no proxy; anything else names the proxy.
ProxyChoice ParseProxySetting(std::string_view value);

// Reads appPath + "Config.ini"; base URLs come without a trailing "/", and a
// time-out (whole seconds in the file) that is not a positive number falls
// back to its default.
ServiceSettings LoadServiceSettings(const std::string& appPath);

}  // namespace halvorn
