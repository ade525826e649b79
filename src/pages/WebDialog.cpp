#include "pages/WebDialog.h"

#include <QLabel>
#include <QVBoxLayout>

namespace halvorn {

WebDialog::WebDialog(const char* name, const QString& caption, QSize clientSize, const std::string& site,
                     const char* path, QString webViewModule, QWidget* parent)
    : QDialog(parent),
      page_(QString::fromStdString(site + path)),
      site_(QString::fromStdString(site)),
      module_(std::move(webViewModule)) {
    setObjectName(QString::fromUtf8(name));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(clientSize);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

WebDialog::~WebDialog() = default;

void WebDialog::setVisible(bool visible) {
    // The browser is made, and starts its load, before the dialog has a
    // system window: a browser that first draws into a window already shown
    // has that window made anew, which loses its place on the screen.
    if (visible && !isVisible()) {
        if (!tried_) CreateView();
        FormActivate();
    }
    QDialog::setVisible(visible);
}

void WebDialog::FormActivate() {
    if (view_) view_->Navigate(page_);
}

void WebDialog::CreateView() {
    tried_ = true;
    view_ = CreateWebView(module_, this, site_, loadError_);
    if (!view_) {
        auto* failure = new QLabel(QStringLiteral("无法打开网页：%1").arg(loadError_), this);
        failure->setObjectName(QStringLiteral("LoadFailure"));
        failure->setWordWrap(true);
        failure->setAlignment(Qt::AlignCenter);
        layout_->addWidget(failure);
        return;
    }
    view_->Widget()->setAccessibleName(windowTitle());
    layout_->addWidget(view_->Widget());
    ViewCreated(*view_);
}

}  // namespace halvorn
