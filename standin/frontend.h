#pragma once
// The HTTP face of the stand-in: the API under /API/, the three web pages,
// and the control interface under /_control/ that tests use (never logged,
// never faulted).
//
// The address-echo pages are /ip2city.asp and every path under /ip/ (/ip/6,
// /ip/backup, ...): each shows the caller's address between brackets, over
// 127.0.0.1 and ::1 alike, unless a test set something else for it.
//
// Control interface (answers "ok" or the data asked for, HTTP 400 on a bad
// argument):
//   POST /_control/echo?path=P&family=F       body: the address the echo pages show; empty = unset
//   POST /_control/echo-page?path=P&family=F  body: the whole page they send; empty = unset
//        P: one echo page, or empty for all of them; F: 4 or 6 for callers
//        of that family only, or empty for both. What a request meets is
//        the most particular setting: path and family, then path, then
//        family, then neither; a page before an address; else the usual page
//        with the caller's address.
//   GET  /_control/log           the request log (format in request_log.h)
//   POST /_control/log/clear
//   POST /_control/fault?kind=K&count=N&action=A&delay_ms=T&encoding=E&family=F
//        K: refuse, delay, http500, html, cutxml, nolist, unknowncode, redirect,
//           reset, stall, http500xml, empty, oversize, drip, loop, recode
//        A: empty (any request), an action name, or a path such as /ip2city.asp
//        T: for delay, stall and drip; E: for recode (gb2312, utf-8, gbk-as-gb2312)
//        F: 4 or 6, requests that came over that family only; empty = either
//   POST /_control/faults/clear
//   GET  /_control/state         the state in the seed format
//   POST /_control/reset         state back to the seed
#include "charset.h"
#include "faults.h"
#include "request_log.h"
#include "service.h"

#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace qelvio {

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
};

class Frontend {
public:
    Frontend(Service& service, Encoding encoding);
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    void Mount(httplib::Server& server);
    // Releases answers held back by a Delay fault, so that the server can stop.
    void Shutdown();

private:
    void Serve(const httplib::Request& req, httplib::Response& res);
    Reply Route(const httplib::Request& req, const std::optional<FormFields>& form, Encoding encoding);
    Reply Api(const httplib::Request& req, const std::optional<FormFields>& form, Encoding encoding);
    Reply EchoPage(const httplib::Request& req);
    void SetEcho(const httplib::Request& req, httplib::Response& res, bool wholePage);
    Reply Xml(std::string body, Encoding encoding) const;
    // How the faults that come with a body send it.
    void SendThenReset(const httplib::Request& req, httplib::Response& res, Reply reply);
    void SendWithoutLength(httplib::Response& res, Reply reply);
    void SendSlowly(httplib::Response& res, Reply reply, int totalMs);
    void AddFault(const httplib::Request& req, httplib::Response& res);
    void Wait(int ms);

    Service& service_;
    const Encoding encoding_;
    RequestLog log_;
    FaultQueue faults_;

    // By (echo page or "", family 4 or 6 or 0).
    using EchoSettings = std::map<std::pair<std::string, int>, std::string>;
    std::mutex mutex_;  // guards the echo settings and stopping_
    EchoSettings echoAddresses_;
    EchoSettings echoPages_;
    bool stopping_ = false;
    std::condition_variable wake_;
};

}  // namespace qelvio
