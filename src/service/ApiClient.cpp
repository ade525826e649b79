/*
 * Sends an action number and ready-made parameter text as one HTTP POST and turns the reply into
 * an ApiResult. ApiRequest takes the whole body before it looks for the status code, while ApiList
 * feeds the body to an XML reader piece by piece and hands items on before the outcome is known.
 * Both start the body with LoginForm and judge the status code through Answered. The cached login
 * form is state that calls share, guarded by loginMutex_.
 */
#include "service/ApiClient.h"

#include <optional>
#include <utility>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/XmlDocument.h"
#include "service/ApiAnswers.h"
#include "service/ApiParams.h"

namespace halvorn {
namespace {

ApiResult Failed() { return {false, {}, std::string(kConnectFailedMessage)}; }
ApiResult TooLarge() { return {false, {}, std::string(kAnswerTooLargeMessage)}; }

}  // namespace

ApiClient::ApiClient(HttpTransport& http, const SessionState& session, std::string apiBaseUrl)
    : http_(http), session_(session), apiBaseUrl_(std::move(apiBaseUrl)) {}

// The reader's message replaces the table's and decides ok afresh, so an exchange that succeeded
// can still end as a failure. The status code stays as answered.
ApiResult WithReading(ApiResult answered, std::string readMessage) {
    answered.ok = readMessage == kSuccessMessage;
    answered.message = std::move(readMessage);
    return answered;
}

std::string ApiClient::Url(std::uint8_t action) const {
    if (action >= ApiActions.size())
        throw Error("ApiRequest: no action " + std::to_string(action) + " in ApiActions");
    return apiBaseUrl_ + "/API/" + std::string(ApiActions[action]);
}

ApiResult ApiClient::Answered(std::uint8_t action, std::string code) {
    // The file as it stands now: an edit to the message table counts from the next request.
    const std::shared_ptr<const IniFile> ini = messages_.Current(session_.AppPath + "Config.ini");
    // For action 3 and code 1 this reads key M1 in section WT3. A missing key gives
    // kUnknownErrorMessage, which is not the success text, so an unlisted code counts as a
    // failure.
    std::string message = ini->ReadString("WT" + std::to_string(action), "M" + code, kUnknownErrorMessage);
    const bool ok = message == kSuccessMessage;
    return {ok, std::move(code), std::move(message)};
}

ApiResult ApiClient::ApiRequest(std::uint8_t action, const std::string& params, std::string& answer) {
    answer.clear();
    const std::string url = Url(action);
    const std::string body = LoginForm() + params + "&format=xml";

    HttpResult result = http_.PostForm(url, body);
    answer = std::move(result.body);
    if (!result.ok) return result.tooLarge ? TooLarge() : Failed();

    std::string code;
    if (!ReadStatusCode(answer, code)) return Failed();
    return Answered(action, std::move(code));
}

ApiResult ApiClient::ApiList(std::uint8_t action, const std::string& params, ListReading& reading) {
    const std::string url = Url(action);
    const std::string body = LoginForm() + params + "&format=xml";

    // Items may already have reached the reading when a later step fails, so the failure paths
    // below report false to it before they return.
    XmlListReader reader("code", reading.Fields(), [&reading](const XmlListItem& item) { reading.Item(item); });
    const HttpResult result = http_.PostFormTo(url, body, [&reader](std::string_view piece) { return reader.Feed(piece); });
    if (!result.ok) {
        reading.Result(false);  // nothing of it is kept
        return result.tooLarge ? TooLarge() : Failed();
    }
    // A body that arrived whole but does not finish as a list document, or carries no status, is
    // reported like a failed connection.
    if (!reader.Finish() || !reader.Status()) {
        reading.Result(false);
        return Failed();
    }
    ApiResult answered = Answered(action, *reader.Status());
    if (!answered.ok) {
        reading.Result(false);
        return answered;
    }
    return WithReading(std::move(answered), reading.Result(reader.HasList()));
}

std::string ApiClient::LoginForm() {
    const std::lock_guard lock(loginMutex_);
    // An empty loginForm_ means it was never built, since a built one holds at least the field
    // names.
    if (loginForm_.empty() || loginUser_ != session_.UserName || loginPassword_ != session_.UserPwd) {
        loginForm_ = "login_email=" + FormEncode(session_.UserName) + "&login_password=" + FormEncode(session_.UserPwd);
        loginUser_ = session_.UserName;
        loginPassword_ = session_.UserPwd;
    }
    return loginForm_;
}

ApiResult ApiClient::ApiCall(std::uint8_t action, const std::string& params) {
    std::string answer;
    return ApiRequest(action, params, answer);
}

ApiResult ApiClient::ModifyRecord(const std::string& domainId, const std::string& recordId,
                                  const std::string& subDomain, const std::string& recordType,
                                  const std::string& recordLine, const std::string& value, const std::string& mx,
                                  const std::string& ttl) {
    return ApiCall(kRecordModify,
                   params::RecordModify(domainId, recordId, subDomain, recordType, recordLine, value, mx, ttl));
}

}  // namespace halvorn
