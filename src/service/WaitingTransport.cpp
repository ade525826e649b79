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

// The answer's reader runs where the exchange runs, so it must not touch the window either.
HttpResult WaitingTransport::PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) {
    HttpResult result;
    wait_.Wait([&] { result = inner_->PostFormTo(url, body, sink); });
    return result;
}

HttpResult WaitingTransport::GetPage(const std::string& url, std::optional<IpFamily> only) {
    HttpResult result;
    wait_.Wait([&] { result = inner_->GetPage(url, only); });
    return result;
}

}  // namespace halvorn
