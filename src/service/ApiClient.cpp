#include "service/ApiClient.h"

#include "platform/IniFile.h"
#include "service/ApiAnswers.h"
#include "service/ApiParams.h"

namespace halvorn {

ApiClient::ApiClient(HttpTransport& http, const SessionState& session, std::string apiBaseUrl)
    : http_(http), session_(session), apiBaseUrl_(std::move(apiBaseUrl)) {}

std::string ApiClient::ApiRequest(std::uint8_t action, const std::string& params, std::string& answer) {
    answer.clear();
    try {
        return Exchange(action, params, answer);
    } catch (...) {
        return std::string(kConnectFailedMessage);
    }
}

std::string ApiClient::Exchange(std::uint8_t action, const std::string& params, std::string& answer) {
    if (action >= ApiActions.size()) return std::string(kConnectFailedMessage);
    const std::string body = LoginForm() + params + "&format=xml";

    const std::string url = apiBaseUrl_ + "/API/" + std::string(ApiActions[action]);
    HttpResult result = http_.PostForm(url, body);
    answer = std::move(result.body);
    if (!result.ok) return std::string(kConnectFailedMessage);

    std::string code;
    if (!ReadStatusCode(answer, code)) return std::string(kConnectFailedMessage);

    // The file as it stands now: an edit to the message table counts from the next request.
    const std::shared_ptr<const IniFile> ini = messages_.Current(session_.AppPath + "Config.ini");
    return ini->ReadString("WT" + std::to_string(action), "M" + code, kUnknownErrorMessage);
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

std::string ApiClient::ApiCall(std::uint8_t action, const std::string& params) {
    std::string answer;
    return ApiRequest(action, params, answer);
}

std::string ApiClient::ModifyRecord(const std::string& domainId, const std::string& recordId,
                                    const std::string& subDomain, const std::string& recordType,
                                    const std::string& recordLine, const std::string& value, const std::string& mx,
                                    const std::string& ttl) {
    return ApiCall(kRecordModify,
                   params::RecordModify(domainId, recordId, subDomain, recordType, recordLine, value, mx, ttl));
}

}  // namespace halvorn
