#pragma once
// An HTTP transport that sends nothing more once a stop has been asked for:
// the request under way finishes, and every later one of the pass fails at
// once as an unreachable service would, so that the pass runs to its end
// quickly and, being incomplete, sweeps nothing.
#include <functional>
#include <memory>

#include "platform/HttpTransport.h"

namespace halvorn {

class StoppableTransport final : public HttpTransport {
public:
    StoppableTransport(std::unique_ptr<HttpTransport> inner, std::function<bool()> stopping);

    HttpResult PostForm(const std::string& url, std::string_view body) override;
    HttpResult PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) override;
    HttpResult GetPage(const std::string& url, std::optional<IpFamily> only = std::nullopt) override;

private:
    std::unique_ptr<HttpTransport> inner_;
    std::function<bool()> stopping_;
};

}  // namespace halvorn
