#pragma once
// A fixed-size dialog that shows one page of the service's site in an
// embedded browser filling it. The browser is made the first time the dialog
// is shown, and the page is loaded at every showing.
#include <QDialog>
#include <QUrl>

#include <memory>
#include <string>

#include "pages/WebView.h"

class QLabel;
class QVBoxLayout;

namespace halvorn {

class WebDialog : public QDialog {
    Q_OBJECT

public:
    ~WebDialog() override;

    // The browser, or nullptr before the first showing (or when the browser
    // module could not be loaded).
    WebView* WB1() const { return view_.get(); }
    // Why the browser could not be made; empty when it was.
    QString LoadError() const { return loadError_; }

    void setVisible(bool visible) override;

protected:
    // `site` is ServiceSiteUrl, `path` the page's place on it ("/SignUp/").
    // `webViewModule` is where the browser module lies.
    WebDialog(const char* name, const QString& caption, QSize clientSize, const std::string& site, const char* path,
              QString webViewModule, QWidget* parent);

    // Each showing: the page is loaded.
    virtual void FormActivate();
    // Once, when the browser has been made.
    virtual void ViewCreated(WebView&) {}

private:
    void CreateView();

    QUrl page_;
    QUrl site_;
    QString module_;
    std::unique_ptr<WebView> view_;
    QString loadError_;
    QVBoxLayout* layout_;
    bool tried_ = false;
};

}  // namespace halvorn
