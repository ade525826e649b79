/*
 * Stands in for the window's parts by sending what they would show to a log. Messages, errors and
 * the debug lines for exchanges all end in one function that builds a single line, puts the
 * priority in front for the journal, and flushes. The transport wrapper passes each call on to the
 * inner transport and logs only after it has returned, so an exchange that throws leaves no line.
 */
#include "daemon/HeadlessParts.h"

#include "updater/GetLinks.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace halvorn {
namespace {

// How an exchange was answered, for a verbose line.
std::string Answered(const HttpResult& result) {
    if (result.status == 0) return "no answer (" + result.reason + ")";
    std::string text = "HTTP " + std::to_string(result.status);
    if (!result.ok && !result.reason.empty()) text += " (" + result.reason + ")";
    return text;
}

// The service's status code, as the answer's first <code> element holds
// it; only digits and letters are shown, and only a few of them.
std::string StatusCode(std::string_view body) {
    // Gives the empty text when the element is missing, unclosed or longer than 16 characters. One
    // unexpected character drops the whole code, so a log line never shows part of one.
    constexpr std::string_view open = "<code>", close = "</code>";
    const std::size_t at = body.find(open);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + open.size();
    const std::size_t to = body.find(close, from);
    if (to == std::string_view::npos || to - from > 16) return {};
    std::string code;
    for (const char c : body.substr(from, to - from)) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!plain) return {};
        code += c;
    }
    return code;
}

}  // namespace

bool IsJournalStream(std::FILE* log, const char* journalStream) {
    if (!log || !journalStream || !*journalStream) return false;
    std::uintmax_t device = 0, inode = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "8:123" converts two fields and passes, "8:123x" converts
    // three and is refused.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) return false;
    struct stat st {};
    if (::fstat(::fileno(log), &st) != 0) return false;
    // The variable can be inherited by a process whose output was redirected since, so the stream
    // itself has to match by device and inode.
    return static_cast<std::uintmax_t>(st.st_dev) == device && static_cast<std::uintmax_t>(st.st_ino) == inode;
}

void LogSink::Write(LogPriority priority, const std::string& text) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The stamp is part of the text handed on, so the priority still comes first on the line,
    // where journald looks for it.
    WriteUntimed(priority, std::string(stamp) + " " + text);
}

void LogSink::WriteUntimed(LogPriority priority, const std::string& text) const {
    std::string line;
    if (journal_) line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line += text;
    // One entry per outcome in the journal, whatever the text holds.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    std::fputs(line.c_str(), log_);
    std::fflush(log_);
}

// Panels other than 0 to 2 throw std::out_of_range; a negative number turns into a huge index and
// throws too.
void LogPanels::SetPanelText(int panel, const std::string& text) { text_.at(static_cast<std::size_t>(panel)) = text; }

std::string LogPanels::PanelText(int panel) const { return text_.at(static_cast<std::size_t>(panel)); }

void LogPrompt::Message(const std::string& text) { sink_.Write(LogPriority::Info, text); }

bool LogPrompt::Confirm(const std::string& text) {
    sink_.Write(LogPriority::Info, text + " (取消)");
    return false;
}

void LogPrompt::Error(const std::string& text) { sink_.Write(LogPriority::Error, "error: " + text); }

// The base class is initialised before the members, so the options are read while the parameter
// still owns the transport; it must not be null.
VerboseTransport::VerboseTransport(std::unique_ptr<HttpTransport> inner, const LogSink& sink)
    : HttpTransport(inner->options()), inner_(std::move(inner)), sink_(sink) {}

void VerboseTransport::Said(const std::string& url, const HttpResult& result, std::string_view answer) {
    // The action is the last part of the path: the base may hold anything.
    const std::string shown = ShownUrl(url);
    // A shown address ending in "/Record.List" is logged as "Record.List"; one with no slash is
    // logged whole.
    const std::size_t slash = shown.rfind('/');
    std::string line = (slash == std::string::npos ? shown : shown.substr(slash + 1)) + ": " + Answered(result);
    if (const std::string code = StatusCode(answer); !code.empty()) line += ", code " + code;
    sink_.Write(LogPriority::Debug, line);
}

HttpResult VerboseTransport::PostForm(const std::string& url, std::string_view body) {
    HttpResult result = inner_->PostForm(url, body);
    Said(url, result, result.body);
    return result;
}

HttpResult VerboseTransport::PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) {
    // The status comes first in an answer: its head is enough for the line.
    constexpr std::size_t kHead = 4096;
    std::string head;
    HttpResult result = inner_->PostFormTo(url, body, [&](std::string_view piece) {
        // Copies only what still fits: with 4000 bytes held, the next piece adds at most 96. The
        // caller's sink gets the whole piece either way, and its answer goes back unchanged.
        if (head.size() < kHead) head.append(piece.substr(0, kHead - head.size()));
        return sink(piece);
    });
    Said(url, result, head);
    return result;
}

HttpResult VerboseTransport::GetPage(const std::string& url, std::optional<IpFamily> only) {
    HttpResult result = inner_->GetPage(url, only);
    std::string line = "GET " + ShownUrl(url);
    // The address family is named only when the caller limited the request to one.
    if (only) line += " (" + std::string(FamilyName(*only)) + ")";
    sink_.Write(LogPriority::Debug, line + ": " + Answered(result));
    return result;
}

}  // namespace halvorn
