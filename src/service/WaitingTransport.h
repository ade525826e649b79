#pragma once
// An HTTP transport whose requests block through a BlockingWait, so that the
// window can keep its busy clip moving meanwhile. The exchange itself is the
// inner transport's, unchanged.
#include <memory>

#include "core/BlockingWait.h"
#include "platform/HttpTransport.h"

namespace halvorn {

class WaitingTransport final : public HttpTransport {
public:
    WaitingTransport(std::unique_ptr<HttpTransport> inner, BlockingWait& wait);

    HttpResult PostForm(const std::string& url, std::string_view body) override;
    HttpResult PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) override;
    HttpResult GetPage(const std::string& url, std::optional<IpFamily> only = std::nullopt) override;

private:
    std::unique_ptr<HttpTransport> inner_;
    BlockingWait& wait_;
};

}  // namespace halvorn
