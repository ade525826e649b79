/*
 * Gives the shared web dialog its name, title, size and page path, and adds no behaviour.
 */
#include "pages/FindPwd.h"

namespace halvorn {

TFindPwdFrm::TFindPwdFrm(const std::string& serviceSiteUrl, QWidget* parent, QString webViewModule)
    : WebDialog("FindPwdFrm", QStringLiteral("忘记密码"), QSize(520, 320), serviceSiteUrl, "/Login/Forgot",
                std::move(webViewModule), parent) {}

}  // namespace halvorn
