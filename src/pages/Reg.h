#pragma once
// The sign-up page of the service's site. The page closes the dialog itself
// through a link to kCloseRequest; whenever the dialog closes the browser is
// cleared, so that the next showing starts from a blank page.
#include "pages/WebDialog.h"

namespace halvorn {

inline constexpr const char* kCloseRequest = "javascript:parent.myLightWindow.deactivate();";
inline constexpr const char* kBlankPage = "about:blank";

class TRegFrm final : public WebDialog {
    Q_OBJECT

public:
    // `serviceSiteUrl` comes without a trailing "/".
    explicit TRegFrm(const std::string& serviceSiteUrl, QWidget* parent = nullptr,
                     QString webViewModule = DefaultWebViewModule());

    void done(int result) override;

protected:
    void ViewCreated(WebView& view) override;

private:
    // A script link the page followed; the exact close request closes the dialog.
    void WB1BeforeNavigate2(const QString& url);
    void FormClose();
};

}  // namespace halvorn
