#pragma once
// A small web site on one loopback address, for the web dialogs: pages and
// redirects by path, and the requests it had. Loopback has the whole of
// 127/8, so a second address (127.0.0.2) stands for another host.
#include <httplib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QTest>

namespace halvorn::test {

class WebHost {
public:
    explicit WebHost(std::string address) : address_(std::move(address)) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            targets_.push_back(request.target);
            const auto page = pages_.find(request.path);
            if (page == pages_.end()) {
                response.status = 404;
                return;
            }
            response.status = page->second.status;
            if (!page->second.location.empty()) response.set_header("Location", page->second.location);
            response.set_content(page->second.body, "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port(address_);
        if (port_ <= 0) throw std::runtime_error("cannot listen on " + address_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        if (!QTest::qWaitFor([this] { return server_.is_running(); }, 5000)) {
            server_.stop();
            thread_.join();
            throw std::runtime_error("no server on " + address_);
        }
    }
    ~WebHost() {
        server_.stop();
        thread_.join();
    }
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    int port() const { return port_; }
    // "http://<name>:<port>", by default under its address.
    std::string Origin(const std::string& name = {}) const {
        return "http://" + (name.empty() ? address_ : name) + ":" + std::to_string(port_);
    }

    void Page(const std::string& path, std::string html) { Set(path, {200, {}, std::move(html)}); }
    void Redirect(const std::string& path, std::string to) { Set(path, {302, std::move(to), {}}); }

    // How many requests it had for `target` (path and query as sent).
    int Gets(const std::string& target) const {
        const std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& t : targets_) n += t == target;
        return n;
    }
    // Whether it answers a plain request of its own.
    bool Answers() const {
        httplib::Client client(address_, port_);
        const auto result = client.Get("/halvorn-ping");
        return result && result->status == 404;
    }

private:
    struct Answer {
        int status;
        std::string location;
        std::string body;
    };
    void Set(const std::string& path, Answer answer) {
        const std::lock_guard lock(mutex_);
        pages_[path] = std::move(answer);
    }

    std::string address_;
    httplib::Server server_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> pages_;
    std::vector<std::string> targets_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace halvorn::test
