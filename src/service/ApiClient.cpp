#include "service/ApiClient.h"

#include <utility>

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "service/ApiAnswers.h"
#include "service/ApiParams.h"

namespace halvorn {
namespace {

ApiResult Failed() { return {false, {}, std::string(kConnectFailedMessage)}; }

}  // namespace

ApiClient::ApiClient(HttpTransport& http, const SessionState& session, std::string apiBaseUrl)
    : http_(http), session_(session), apiBaseUrl_(std::move(apiBaseUrl)) {}

ApiResult WithReading(ApiResult answered, std::string readMessage) {
    answered.ok = readMessage == kSuccessMessage;
    answered.message = std::move(readMessage);
    return answered;
}

ApiResult ApiClient::ApiRequest(std::uint8_t action, const std::string& params, std::string& answer) {
    answer.clear();
    if (action >= ApiActions.size())
        throw Error("ApiRequest: no action " + std::to_string(action) + " in ApiActions");
    const std::string body = LoginForm() + params + "&format=xml";

    const std::string url = apiBaseUrl_ + "/API/" + std::string(ApiActions[action]);
    HttpResult result = http_.PostForm(url, body);
    answer = std::move(result.body);
    if (!result.ok) return Failed();

    std::string code;
    if (!ReadStatusCode(answer, code)) return Failed();

    // The file as it stands now: an edit to the message table counts from the next request.
    const std::shared_ptr<const IniFile> ini = messages_.Current(session_.AppPath + "Config.ini");
    std::string message = ini->ReadString("WT" + std::to_string(action), "M" + code, kUnknownErrorMessage);
    const bool ok = message == kSuccessMessage;
    return {ok, std::move(code), std::move(message)};
}

std::string ApiClient::LoginForm() {
    const std::lock_guard lock(loginMutex_);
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
