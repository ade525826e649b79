/*
 * Serves the HTTP side: control requests set up echo pages, faults, the log and the service state,
 * and everything else passes through one handler. That handler decodes an API form, takes a
 * matching fault, logs the request, and then either answers with the fault or routes the request
 * and perhaps spoils the finished reply on its way out. Echo settings and the stop flag share one
 * mutex, and timed waits sleep on a condition variable tied to it. Content providers run after the
 * handler returns, so they own their data, but some also use the Frontend, which must outlive
 * them.
 */
#include "frontend.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qelvio {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

constexpr const char* kSignUpPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>注册帐号 - Qelvio</title></head>
<body>
<h1>注册 Qelvio 帐号</h1>
<p>免费注册，即可使用智能DNS解析服务，域名与记录数量不受限制。</p>
<form action="/SignUp/" method="post">
<p>电子邮件：<input type="text" name="email"></p>
<p>密码：<input type="password" name="password"></p>
<p>确认密码：<input type="password" name="password2"></p>
<p><input type="submit" value="注册"></p>
</form>
<p><a href="javascript:parent.myLightWindow.deactivate();">关闭</a></p>
</body>
</html>
)";

constexpr const char* kForgotPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>忘记密码 - Qelvio</title></head>
<body>
<h1>找回密码</h1>
<p>请输入注册时使用的电子邮件地址，我们会把重设密码的链接发送到您的邮箱。</p>
<form action="/Login/Forgot" method="post">
<p>电子邮件：<input type="text" name="email"></p>
<p><input type="submit" value="发送"></p>
</form>
</body>
</html>
)";

// Deliberately not well-formed XML: an unclosed <br>, an HTML-only entity.
constexpr const char* kMaintenancePage =
    "<html><head><title>系统维护</title></head><body><p>服务器正在维护，请稍后再试。<br>&nbsp;</body></html>\n";

constexpr const char* kServerErrorPage =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1></body></html>\n";

// cpp-httplib itself puts these entries among the request headers to describe the connection. The
// log leaves them out so that it shows what the client sent.
bool IsPseudoHeader(const std::string& name) {
    return name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT";
}

// Ports are stored in network byte order, hence ntohs. Another address family, such as a Unix
// socket, gives -1, which is no real port.
int PortOf(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return -1;
}

// cpp-httplib hands a handler no socket, so find the connection among our
// descriptors by its two ports. httplib still owns and closes the descriptor.
int FindConnection(int localPort, int remotePort) {
    // With ec, a directory that cannot be opened gives an empty loop and the result -1 instead of
    // an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::string name = entry.path().filename().string();
        int fd = -1;
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (err != std::errc() || end != name.data() + name.size()) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // Every descriptor of the process is tried, so failures are normal here: files are not
        // sockets, and a listening socket has no peer.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
        // The local port alone is shared by all connections to the server; the remote port tells
        // them apart.
        if (PortOf(local) == localPort && PortOf(peer) == remotePort) return fd;
    }
    return -1;
}

// Shuts the connection down: the client sees it end before any byte of an answer.
bool DropConnection(int localPort, int remotePort) {
    // The connection is shut down, not closed, because httplib still owns the descriptor. Closing
    // it here would let httplib later close a number that may have been reused.
    const int fd = FindConnection(localPort, remotePort);
    if (fd < 0) return false;
    ::shutdown(fd, SHUT_RDWR);
    return true;
}

// Resets the connection (an RST, not an orderly end). Connecting a TCP
// socket to AF_UNSPEC dissolves it that way and leaves the descriptor open
// for httplib to close.
bool ResetConnection(int localPort, int remotePort) {
    const int fd = FindConnection(localPort, remotePort);
    if (fd < 0) return false;
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    ::connect(fd, &unspec, sizeof unspec);
    return true;
}

// Just over the client's 16 MiB cap on an answer.
constexpr std::size_t kOversizePadding = (16u << 20) + (64u << 10);
constexpr std::size_t kOversizeChunk = 64u << 10;
// Serves both as the pause between the pieces of SendSlowly and as the wait before the reset in
// SendThenReset.
constexpr int kDripStepMs = 50;
// Marks a request that a RedirectLoop sent round again.
constexpr const char* kLoopParam = "halvorn_loop";

// The body behind padding of small comments (one too large would be a
// document no parser takes without special leave): after the XML
// declaration, or in front of a page, so that the answer stays what it was
// to a reader that takes all of it.
std::string Padded(const std::string& body) {
    // Nothing may stand before an XML declaration, so padding starts after its "?>"; a body
    // without one is padded from position 0.
    std::size_t at = 0;
    if (body.rfind("<?xml", 0) == 0) {
        const std::size_t end = body.find("?>");
        if (end != std::string::npos) at = end + 2;
    }
    // One line is 5 + 1016 + 3 = 1024 bytes, so a body without a declaration gets 16448 of them.
    // The filler is dots because "--" is not allowed inside an XML comment.
    const std::string line = "\n<!--" + std::string(1016, '.') + "-->";
    std::string out;
    out.reserve(body.size() + kOversizePadding + line.size());
    out.append(body, 0, at);
    while (out.size() < kOversizePadding) out.append(line);
    out.append(body, at, std::string::npos);
    return out;
}

void Set(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType);
}

Reply Redirected(Reply reply) {
    reply.status = 302;
    return reply;
}

// "/ip/" alone has size 4 and is not an echo page; at least one more character must follow.
bool IsEchoPath(const std::string& path) {
    return path == "/ip2city.asp" || (path.rfind("/ip/", 0) == 0 && path.size() > 4);
}

// 6 for a caller over IPv6, 4 otherwise.
int FamilyOf(const httplib::Request& req) { return req.remote_addr.find(':') != std::string::npos ? 6 : 4; }

// "", "4" or "6" as 0, 4 or 6; -1 for anything else.
int ReadFamily(const std::string& text) {
    if (text.empty()) return 0;
    if (text == "4") return 4;
    if (text == "6") return 6;
    return -1;
}

// The most particular setting for this page and family, or nullptr.
template <typename Settings>
const std::string* Particular(const Settings& settings, const std::string& path, int family) {
    // Tried from narrow to broad, and the page counts for more than the family: a setting for this
    // page and either family beats one for all pages and this family. The result points into the
    // map, so the caller must hold the lock while using it.
    for (const auto& key : {std::pair(path, family), std::pair(path, 0), std::pair(std::string(), family),
                            std::pair(std::string(), 0)}) {
        const auto it = settings.find(key);
        if (it != settings.end()) return &it->second;
    }
    return nullptr;
}

void Ok(httplib::Response& res, const std::string& body = "ok\n") { res.set_content(body, "text/plain; charset=utf-8"); }

void Bad(httplib::Response& res, const std::string& why) {
    res.status = 400;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

}  // namespace

Frontend::Frontend(Service& service, Encoding encoding) : service_(service), encoding_(encoding) {}

void Frontend::Shutdown() {
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the notification
        // and then sleep for its full time. It is never cleared here, so later waits return at
        // once.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

// Sleeps for ms or until Shutdown, whichever comes first. The mutex is released during the sleep,
// so echo requests go on, and the predicate guards against spurious wake-ups.
void Frontend::Wait(int ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// httplib tries patterns in the order they were registered, so the exact control paths must come
// first, then the control catch-alls, then the general handler. In another order a catch-all would
// swallow the requests meant for the others.
void Frontend::Mount(httplib::Server& server) {
    server.Post("/_control/echo",
                [this](const httplib::Request& req, httplib::Response& res) { SetEcho(req, res, false); });
    server.Post("/_control/echo-page",
                [this](const httplib::Request& req, httplib::Response& res) { SetEcho(req, res, true); });
    server.Get("/_control/log", [this](const httplib::Request&, httplib::Response& res) { Ok(res, log_.Format()); });
    server.Post("/_control/log/clear", [this](const httplib::Request&, httplib::Response& res) {
        log_.Clear();
        Ok(res);
    });
    server.Post("/_control/fault", [this](const httplib::Request& req, httplib::Response& res) { AddFault(req, res); });
    server.Post("/_control/faults/clear", [this](const httplib::Request&, httplib::Response& res) {
        faults_.Clear();
        Ok(res);
    });
    server.Get("/_control/state", [this](const httplib::Request&, httplib::Response& res) { Ok(res, service_.Dump()); });
    server.Post("/_control/reset", [this](const httplib::Request&, httplib::Response& res) {
        service_.Reset();
        Ok(res);
    });
    // Answers a mistyped control path with 404, so that a GET or POST there neither enters the log
    // nor uses up a fault.
    auto unknownControl = [](const httplib::Request&, httplib::Response& res) { res.status = 404; };
    server.Get("/_control/[\\s\\S]*", unknownControl);
    server.Post("/_control/[\\s\\S]*", unknownControl);

    auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    // "[\s\S]" also matches line breaks, which "." does not in this regex grammar, so a path with
    // an escaped newline is still served.
    const std::string any = "[\\s\\S]*";
    server.Get(any, serve);
    server.Post(any, serve);
    server.Put(any, serve);
    server.Patch(any, serve);
    server.Delete(any, serve);
    server.Options(any, serve);
}

void Frontend::SetEcho(const httplib::Request& req, httplib::Response& res, bool wholePage) {
    const std::string path = req.get_param_value("path");
    // An empty path stands for all echo pages; any other must be one that IsEchoPath accepts.
    if (!path.empty() && !IsEchoPath(path)) return Bad(res, "'" + path + "' is not an echo page");
    const int family = ReadFamily(req.get_param_value("family"));
    if (family < 0) return Bad(res, "family must be 4, 6 or empty");
    std::lock_guard lock(mutex_);
    EchoSettings& settings = wholePage ? echoPages_ : echoAddresses_;
    // An empty body removes only the setting under this exact pair. Broader ones stay and take
    // effect again: without ("/ip2city.asp", 6), a setting for ("", 0) can show through.
    if (req.body.empty()) settings.erase({path, family});
    else settings[{path, family}] = req.body;
    Ok(res);
}

void Frontend::AddFault(const httplib::Request& req, httplib::Response& res) {
    auto kind = FaultKindByName(req.get_param_value("kind"));
    if (!kind) return Bad(res, "unknown fault kind '" + req.get_param_value("kind") + "'");
    // Reads a whole decimal number, or the fallback when the parameter is missing or empty. "5x"
    // stores 5 in out but still fails, because the end of the text was not reached.
    auto number = [&](const char* name, int fallback, int& out) {
        std::string text = req.get_param_value(name);
        if (text.empty()) {
            out = fallback;
            return true;
        }
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size();
    };
    Fault fault;
    fault.kind = *kind;
    fault.target = req.get_param_value("action");
    if (!number("count", 1, fault.count) || fault.count < 1) return Bad(res, "count must be a number of at least 1");
    if (!number("delay_ms", 0, fault.delayMs) || fault.delayMs < 0) return Bad(res, "delay_ms must be a number >= 0");
    const std::string encoding = req.get_param_value("encoding");
    if (encoding == "gb2312") fault.encoding = Encoding::Gb2312;
    else if (encoding == "utf-8" || encoding.empty()) fault.encoding = Encoding::Utf8;
    else if (encoding == "gbk-as-gb2312") fault.encoding = Encoding::GbkAsGb2312;
    else return Bad(res, "encoding must be gb2312, utf-8 or gbk-as-gb2312");
    fault.family = ReadFamily(req.get_param_value("family"));
    if (fault.family < 0) return Bad(res, "family must be 4, 6 or empty");
    // Queued only once every parameter has passed, so a refused control request leaves the queue
    // as it was.
    faults_.Add(std::move(fault));
    Ok(res);
}

void Frontend::Serve(const httplib::Request& req, httplib::Response& res) {
    const bool isApi = req.path.rfind("/API/", 0) == 0;
    std::optional<FormFields> form;
    // Left without a value for other methods and for pages, as well as for a body that does not
    // decode. Api checks the method first, so there a missing form means a bad body.
    if (isApi && req.method == "POST") form = DecodeForm(req.body);
    // A request that a redirect loop sent round again goes round once more.
    const bool looping = req.has_param(kLoopParam);
    // A looping request takes nothing from the queue, so a loop with count 1 goes on for ever
    // without using up faults meant for other requests.
    std::optional<Fault> fault = looping ? std::optional<Fault>() : faults_.Take(req.path, isApi, FamilyOf(req));

    LoggedRequest entry{req.method, req.path, req.target, req.version, {}, req.body, req.remote_port, req.remote_addr,
                        {}, {}};
    for (const auto& [name, value] : req.headers)
        if (!IsPseudoHeader(name)) entry.headers.emplace_back(name, value);
    if (form) entry.form = *form;
    if (fault) entry.fault = std::string(FaultKindName(fault->kind));
    if (looping) entry.fault = std::string(FaultKindName(FaultKind::RedirectLoop));
    // Logged before any answer or wait, so requests whose connection is dropped or stalled appear
    // too.
    log_.Append(std::move(entry));

    if (looping || (fault && fault->kind == FaultKind::RedirectLoop)) {
        // The page itself comes with every hop, so a client that takes the
        // body of a redirect it gave up on would find an address in it.
        Reply reply = isApi ? Xml(BuildAnswer(Status::Ok, std::nullopt, encoding_), encoding_)
                            : Route(req, form, encoding_);
        // Points back to the same path with the marker as its whole query, for example
        // "/ip2city.asp?halvorn_loop=1". The marker is what makes the next hop loop again.
        res.set_header("Location", req.path + "?" + kLoopParam + "=1");
        return Set(res, Redirected(std::move(reply)));
    }
    // Faults that return from this switch never reach Route, so the service is not called for
    // them. Those that break out do reach it, and an API action may then take effect even though
    // the client gets a late or damaged answer.
    if (fault) {
        switch (fault->kind) {
            case FaultKind::Refuse:
                // If no connection is found, the client receives the 500 set below instead of a
                // dropped connection.
                if (!DropConnection(req.local_port, req.remote_port))
                    std::cerr << "qelvio-standin: could not find the connection to drop\n";
                res.status = 500;
                return;
            case FaultKind::Stall:
                // Blocks the thread that handles this request, but Shutdown cuts the wait short.
                Wait(fault->delayMs);
                DropConnection(req.local_port, req.remote_port);
                res.status = 500;
                return;
            case FaultKind::Delay:
                Wait(fault->delayMs);
                break;
            case FaultKind::Http500:
                return Set(res, {500, kHtml, kServerErrorPage});
            case FaultKind::Http500Xml:
                // Xml is called with an empty body just for its content type, since it fixes the
                // status at 200.
                return Set(res, Reply{500, Xml({}, encoding_).contentType,
                                      BuildAnswer(Status::Ok, std::nullopt, encoding_)});
            case FaultKind::HtmlPage:
                return Set(res, {200, kHtml, kMaintenancePage});
            case FaultKind::EmptyBody:
                return Set(res, {200, isApi ? Xml({}, encoding_).contentType : std::string(kHtml), {}});
            case FaultKind::NoListNode:
                return Set(res, Xml(BuildAnswer(Status::Ok, std::nullopt, encoding_), encoding_));
            case FaultKind::UnknownCode:
                return Set(res, Xml(BuildAnswer("999", "Unexpected status", std::nullopt, encoding_), encoding_));
            case FaultKind::Redirect:
                // A success body that a client must not take: it came with a redirect.
                res.set_header("Location", "/moved" + req.path);
                return Set(res, Redirected(Xml(BuildAnswer(Status::Ok, std::nullopt, encoding_), encoding_)));
            // These act on the real reply or its encoding, so they wait for Route below.
            // RedirectLoop has already returned above and is listed to name every kind; with no
            // default, a compiler can warn about a new one.
            case FaultKind::CutXml:
            case FaultKind::Reset:
            case FaultKind::Oversize:
            case FaultKind::Drip:
            case FaultKind::Recode:
            case FaultKind::RedirectLoop:
                break;
        }
    }
    // Chosen before routing, because the answer is encoded while it is built and the content type
    // must name the same encoding.
    const Encoding encoding = fault && fault->kind == FaultKind::Recode ? fault->encoding : encoding_;
    Reply reply = Route(req, form, encoding);
    if (!fault) return Set(res, reply);
    switch (fault->kind) {
        case FaultKind::CutXml:
            // A body of 301 bytes keeps 150. The length is set from the shortened body afterwards,
            // so the HTTP message is complete and only its content is cut.
            reply.body.resize(reply.body.size() / 2);
            break;
        case FaultKind::Reset:
            return SendThenReset(req, res, std::move(reply));
        case FaultKind::Oversize:
            return SendWithoutLength(res, Reply{reply.status, reply.contentType, Padded(reply.body)});
        case FaultKind::Drip:
            return SendSlowly(res, std::move(reply), fault->delayMs);
        default:
            break;
    }
    Set(res, reply);
}

void Frontend::SendThenReset(const httplib::Request& req, httplib::Response& res, Reply reply) {
    // The provider runs after this method has returned and must be copyable, so it holds the body
    // through a shared_ptr and the ports by value.
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    const int local = req.local_port;
    const int remote = req.remote_port;
    res.status = reply.status;
    // The full length is announced but only half is written, so the client can tell that the
    // answer is incomplete.
    res.set_content_provider(body->size(), reply.contentType,
                             [this, body, local, remote](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), body->size() / 2);
                                 Wait(kDripStepMs);  // the client takes what came before the reset
                                 if (!ResetConnection(local, remote))
                                     std::cerr << "qelvio-standin: could not find the connection to reset\n";
                                 // Returning false tells httplib to give up on the response
                                 // instead of asking for the rest.
                                 return false;
                             });
}

void Frontend::SendWithoutLength(httplib::Response& res, Reply reply) {
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    res.status = reply.status;
    res.set_content_provider(reply.contentType, [body](std::size_t offset, httplib::DataSink& sink) {
        // offset counts the bytes already sent. Without a known length httplib cannot tell when
        // the body is finished, so done() has to say so.
        if (offset >= body->size()) {
            sink.done();
            return true;
        }
        return sink.write(body->data() + offset, std::min(kOversizeChunk, body->size() - offset));
    });
}

void Frontend::SendSlowly(httplib::Response& res, Reply reply, int totalMs) {
    auto body = std::make_shared<const std::string>(std::move(reply.body));
    // A totalMs of 1000 gives 20 steps, and anything under 100 gives one. A body of 450 bytes is
    // then cut into chunks of 23 bytes, sent in 20 writes with 19 pauses, about 950 ms.
    const std::size_t steps = static_cast<std::size_t>(std::max(1, totalMs / kDripStepMs));
    // Rounding up keeps the writes within the steps. A body shorter than the steps goes out byte
    // by byte and finishes early.
    const std::size_t chunk = std::max<std::size_t>(1, (body->size() + steps - 1) / steps);
    res.status = reply.status;
    res.set_content_provider(body->size(), reply.contentType,
                             [this, body, chunk](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // The first piece goes out at once; only later ones wait.
                                 if (offset > 0) Wait(kDripStepMs);
                                 // length is what remains, so the last piece does not run past the
                                 // body.
                                 return sink.write(body->data() + offset, std::min(chunk, length));
                             });
}

// The body must already be in the encoding passed here, which only labels it. HTTP status 200 is
// used for refusals too; the outcome is inside the XML.
Reply Frontend::Xml(std::string body, Encoding encoding) const {
    return {200, std::string("text/xml; charset=") + EncodingName(encoding), std::move(body)};
}

Reply Frontend::Route(const httplib::Request& req, const std::optional<FormFields>& form, Encoding encoding) {
    if (req.path.rfind("/API/", 0) == 0) return Api(req, form, encoding);
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool echo = IsEchoPath(req.path);
    const bool known = echo || req.path == "/SignUp/" || req.path == "/Login/Forgot";
    // The path is judged before the method: PUT on an unknown path gives 404, while POST to
    // "/SignUp/" gives 405.
    if (!known) return {404, kHtml, "<html><body>Not Found</body></html>\n"};
    if (!get) return {405, kHtml, "<html><body>Method Not Allowed</body></html>\n"};
    if (echo) return EchoPage(req);
    return {200, kHtml, req.path == "/SignUp/" ? kSignUpPage : kForgotPage};
}

Reply Frontend::Api(const httplib::Request& req, const std::optional<FormFields>& form, Encoding encoding) {
    // Route has checked the "/API/" prefix, so substr is in range. A bare "/API/" leaves an empty
    // name, which is an unknown action.
    auto action = ActionByName(std::string_view(req.path).substr(5));
    if (!action) return Xml(BuildAnswer(Status::UnknownAction, std::nullopt, encoding), encoding);
    if (req.method != "POST") return Xml(BuildAnswer(Status::WrongMethod, std::nullopt, encoding), encoding);
    if (!form) return Xml(BuildAnswer(Status::BadRequest, std::nullopt, encoding), encoding);
    Outcome outcome = service_.Call(*action, *form);
    return Xml(BuildAnswer(outcome.status, outcome.data, encoding), encoding);
}

Reply Frontend::EchoPage(const httplib::Request& req) {
    // Held until the reply is built, because Particular returns pointers into the maps that
    // SetEcho may change.
    std::lock_guard lock(mutex_);
    const int family = FamilyOf(req);
    // A whole page set by a test wins over an address, even when the address setting is the more
    // particular one.
    if (const std::string* page = Particular(echoPages_, req.path, family)) return {200, kHtml, *page};
    // A test's address goes in as it stands, brackets and all.
    const std::string* set = Particular(echoAddresses_, req.path, family);
    // Without a setting, the page shows the caller's own address and a different place name.
    bool own = set == nullptr;
    std::string address = own ? req.remote_addr : *set;
    std::string place = own ? "本机" : "测试网络";
    return {200, kHtml,
            "<html><head><meta charset=\"utf-8\"><title>IP地址查询</title></head><body>\n"
            "<p>您的IP是：[" + address + "] 来自：" + place + "</p>\n</body></html>\n"};
}

}  // namespace qelvio
