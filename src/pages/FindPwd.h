#pragma once
// The forgotten-password page of the service's site. It closes only through
// its close box; the next showing loads the page again over what it showed.
#include "pages/WebDialog.h"

namespace halvorn {

class TFindPwdFrm final : public WebDialog {
    Q_OBJECT

public:
    // `serviceSiteUrl` comes without a trailing "/".
    explicit TFindPwdFrm(const std::string& serviceSiteUrl, QWidget* parent = nullptr,
                         QString webViewModule = DefaultWebViewModule());
};

}  // namespace halvorn
