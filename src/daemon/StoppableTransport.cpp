#include "daemon/StoppableTransport.h"

#include <utility>

namespace halvorn {
namespace {

HttpResult Stopped() { return {false, 0, {}, "stopping"}; }

}  // namespace

StoppableTransport::StoppableTransport(std::unique_ptr<HttpTransport> inner, std::function<bool()> stopping)
    : HttpTransport(inner->options()), inner_(std::move(inner)), stopping_(std::move(stopping)) {}

HttpResult StoppableTransport::PostForm(const std::string& url, std::string_view body) {
    if (stopping_()) return Stopped();
    return inner_->PostForm(url, body);
}

HttpResult StoppableTransport::GetPage(const std::string& url, std::optional<IpFamily> only) {
    if (stopping_()) return Stopped();
    return inner_->GetPage(url, only);
}

}  // namespace halvorn
