#include "service/WaitingTransport.h"

#include <utility>

namespace halvorn {

WaitingTransport::WaitingTransport(std::unique_ptr<HttpTransport> inner, BlockingWait& wait)
    : HttpTransport(inner->options()), inner_(std::move(inner)), wait_(wait) {}

HttpResult WaitingTransport::PostForm(const std::string& url, std::string_view body) {
    HttpResult result;
    wait_.Wait([&] { result = inner_->PostForm(url, body); });
    return result;
}

HttpResult WaitingTransport::GetPage(const std::string& url, std::optional<IpFamily> only) {
    HttpResult result;
    wait_.Wait([&] { result = inner_->GetPage(url, only); });
    return result;
}

}  // namespace halvorn
