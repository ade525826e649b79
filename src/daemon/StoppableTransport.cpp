/*
 * Wraps another transport and asks a predicate before handing each request on, so a stop takes
 * effect between requests and does not cut one short.
 */
#include "daemon/StoppableTransport.h"

#include <utility>

namespace halvorn {
namespace {

HttpResult Stopped() { return {false, 0, {}, "stopping"}; }

}  // namespace

// The base class is initialised first, so inner->options() is read while `inner` still owns the
// transport; `inner` must not be null.
StoppableTransport::StoppableTransport(std::unique_ptr<HttpTransport> inner, std::function<bool()> stopping)
    : HttpTransport(inner->options()), inner_(std::move(inner)), stopping_(std::move(stopping)) {}

HttpResult StoppableTransport::PostForm(const std::string& url, std::string_view body) {
    if (stopping_()) return Stopped();
    return inner_->PostForm(url, body);
}

HttpResult StoppableTransport::PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) {
    if (stopping_()) return Stopped();
    return inner_->PostFormTo(url, body, sink);
}

HttpResult StoppableTransport::GetPage(const std::string& url, std::optional<IpFamily> only) {
    if (stopping_()) return Stopped();
    return inner_->GetPage(url, only);
}

}  // namespace halvorn
