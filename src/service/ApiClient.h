#pragma once
// One exchange with the service per call: the credentials and the action's
// parameter text are POSTed to <ApiBaseUrl>/API/<action>, and the answer's
// status code becomes a message through the "WT<action>" sections of
// Config.ini. Only the message kSuccessMessage is a success. A failed
// exchange and a malformed answer are results too (kConnectFailedMessage);
// an action number outside ApiActions is a programming error and throws, as
// does whatever else nobody expected, for the top-level error report.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "core/ComVar.h"

namespace halvorn {

class ListReading;

inline constexpr std::string_view kSuccessMessage = "成功";
inline constexpr std::string_view kConnectFailedMessage = "连接服务器失败";
inline constexpr std::string_view kUnknownErrorMessage = "未知错误";
// A successful answer that lacks what a reader takes from it.
inline constexpr std::string_view kBadAnswerMessage = "服务器返回数据格式错误";
// An answer longer than what may be taken of it; the connection worked.
inline constexpr std::string_view kAnswerTooLargeMessage = "服务器返回数据过大";

// What one exchange came to. Callers decide on `ok` and show `message`.
struct ApiResult {
    bool ok = false;      // the message is kSuccessMessage
    std::string code;     // the answer's status code; empty when none was read
    std::string message;  // the text the user is shown
};

// A success as the reader of its data (ApiAnswers.h) found it: the reader's
// message, and a failure when the data was not there.
ApiResult WithReading(ApiResult answered, std::string readMessage);

class ApiClient {
public:
    // Reads UserName, UserPwd and AppPath from the session at every call.
    ApiClient(HttpTransport& http, const SessionState& session, std::string apiBaseUrl);

    // `answer` receives the raw answer body, also after a failure (whatever arrived).
    ApiResult ApiRequest(std::uint8_t action, const std::string& params, std::string& answer);
    ApiResult ApiCall(std::uint8_t action, const std::string& params);
    // A list action (Domain.List, Record.List) whose answer is read as it
    // arrives, so that a list of any length takes no more memory than its
    // items: the result ApiRequest and the reading of the list together
    // give (WithReading), without the answer kept.
    ApiResult ApiList(std::uint8_t action, const std::string& params, ListReading& reading);

    // Record.Modify with its eight values in the catalogue's order.
    ApiResult ModifyRecord(const std::string& domainId, const std::string& recordId, const std::string& subDomain,
                           const std::string& recordType, const std::string& recordLine, const std::string& value,
                           const std::string& mx, const std::string& ttl);

private:
    // "login_email=...&login_password=..." for the session's credentials as they are now.
    std::string LoginForm();
    std::string Url(std::uint8_t action) const;
    // The message of a status code, from the table of the action.
    ApiResult Answered(std::uint8_t action, std::string code);

    HttpTransport& http_;
    const SessionState& session_;
    std::string apiBaseUrl_;
    IniFileCache messages_;  // Config.ini, parsed again only once it changed

    // The credentials' form, encoded again only once they changed.
    std::mutex loginMutex_;
    std::string loginUser_, loginPassword_, loginForm_;
};

}  // namespace halvorn
