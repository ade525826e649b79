/*
 * Shows the sign-up page in a web dialog that the page itself can close, by following a link to
 * kCloseRequest.
 */
#include "pages/Reg.h"

#include <QTimer>

namespace halvorn {

TRegFrm::TRegFrm(const std::string& serviceSiteUrl, QWidget* parent, QString webViewModule)
    : WebDialog("RegFrm", QStringLiteral("注册帐号"), QSize(518, 480), serviceSiteUrl, "/SignUp/",
                std::move(webViewModule), parent) {}

void TRegFrm::ViewCreated(WebView& view) {
    view.OnScriptLink([this](const QString& url) { WB1BeforeNavigate2(url); });
}

void TRegFrm::WB1BeforeNavigate2(const QString& url) {
    if (url != QLatin1String(kCloseRequest) || !isVisible()) return;
    // Out of the browser's callback before the browser is sent elsewhere.
    QTimer::singleShot(0, this, [this] {
        // The dialog may have been closed before this queued call runs, so visibility is tested
        // again.
        if (isVisible()) reject();
    });
}

// QDialog's accept and reject both come through here, so either one blanks the page.
void TRegFrm::done(int result) {
    FormClose();
    WebDialog::done(result);
}

void TRegFrm::FormClose() {
    if (WB1()) WB1()->Navigate(QUrl(QString::fromLatin1(kBlankPage)));
}

}  // namespace halvorn
