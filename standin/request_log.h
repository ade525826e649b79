#pragma once
// Every request the stand-in served (control requests aside), for tests.
//
// Text form, one request per block, every value hex-encoded so that any
// byte survives:
//   begin
//   method <hex>           version <hex>
//   path <hex>             (percent-decoded, no query)
//   target <hex>           (as sent)
//   remote_port <decimal>
//   remote_addr <hex>      the caller's address: 127.0.0.1 or ::1
//   header <hex name> <hex value>    one per header, pseudo-headers left out
//   body <hex>
//   field <hex name> <hex value>     one per decoded form field (UTF-8)
//   fault <hex kind>                 only when an injected fault met it
//   end
#include "form.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelvio {

struct LoggedRequest {
    std::string method;
    std::string path;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = 0;
    std::string remoteAddr;
    FormFields form;
    std::string fault;
};

class RequestLog {
public:
    void Append(LoggedRequest request);
    void Clear();
    std::string Format() const;

private:
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> requests_;
};

}  // namespace qelvio
