#pragma once
// What the update cycle reports through when there is no window: the busy
// panel and the page refresh are nothing, the status bar's panels are kept
// for the outcome lines, and boxes become lines of the log. Every line has
// a priority; when standard error is the journal's stream it leads the line
// as journald reads it ("<3>" err, "<4>" warning, "<6>" info, "<7>" debug),
// and nothing is added otherwise.
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "core/BusyIndicator.h"
#include "core/PageRefresher.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"
#include "platform/HttpTransport.h"

namespace halvorn {

enum class LogPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// Whether `log` is the stream that JOURNAL_STREAM ("<device>:<inode>", as
// systemd sets it for a service's output) names; false for a null or
// malformed value.
bool IsJournalStream(std::FILE* log, const char* journalStream);

// "YYYY-MM-DD HH:MM:SS text" in local time, one line, flushed; with the
// priority in front when the log is the journal.
class LogSink {
public:
    LogSink(std::FILE* log, bool journal) : log_(log), journal_(journal) {}
    void Write(LogPriority priority, const std::string& text) const;
    // The same without the time: for what ends the program before it runs.
    void WriteUntimed(LogPriority priority, const std::string& text) const;

private:
    std::FILE* log_;
    bool journal_;
};

class NoBusy final : public BusyIndicator {
public:
    void ShowBusy(const std::string&) override {}
    void HideBusy() override {}
};

class NoPages final : public PageRefresher {
public:
    void RefreshVisiblePage() override {}
};

// The three panels' texts, for the outcome line of each pass (panel 0 and
// the address panel); writing them logs nothing.
class LogPanels final : public StatusPanels {
public:
    void SetPanelText(int panel, const std::string& text) override;
    std::string PanelText(int panel) const override;

private:
    std::array<std::string, 3> text_{"未登录", "剩余更新时间：", "本机当前IP："};
};

// Boxes nobody can answer: messages go to the log at info, errors at err,
// and a question is answered "取消".
class LogPrompt final : public Prompt {
public:
    explicit LogPrompt(const LogSink& sink) : sink_(sink) {}
    void Message(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void Error(const std::string& text) override;

private:
    const LogSink& sink_;
};

// For --verbose: a debug line for each exchange, with the action or the
// page and how it was answered (the HTTP status, the service's status
// code), never a form value, a query or the credentials of a URL.
class VerboseTransport final : public HttpTransport {
public:
    VerboseTransport(std::unique_ptr<HttpTransport> inner, const LogSink& sink);

    HttpResult PostForm(const std::string& url, std::string_view body) override;
    HttpResult PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) override;
    HttpResult GetPage(const std::string& url, std::optional<IpFamily> only = std::nullopt) override;

private:
    void Said(const std::string& url, const HttpResult& result, std::string_view answer);

    std::unique_ptr<HttpTransport> inner_;
    const LogSink& sink_;
};

}  // namespace halvorn
