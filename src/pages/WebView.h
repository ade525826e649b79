#pragma once
// The embedded browser behind an interface of our own. The browser engine is
// large and slow to start, so it lives in a module of its own
// (halvorn-webview, beside the executable) that is loaded the first time a
// web dialog opens; nothing here links it.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

namespace halvorn {

class WebView {
public:
    virtual ~WebView() = default;

    // The browser control, a child of the parent given at creation.
    virtual QWidget* Widget() = 0;

    virtual void Navigate(const QUrl& url) = 0;
    virtual QUrl Url() const = 0;

    // A click on a link to a "javascript:" address never becomes a
    // navigation in this engine, so such a link's address, as the page wrote
    // it, is reported here instead. The link itself still runs.
    virtual void OnScriptLink(std::function<void(const QString& url)> handler) = 0;
    // After each page load, with whether it succeeded.
    virtual void OnLoadFinished(std::function<void(bool ok)> handler) = 0;
    // Runs script in the page; `done` gets its result.
    virtual void RunScript(const QString& code, std::function<void(const QVariant&)> done) = 0;
};

// What the module exports.
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    // `site` is the web site the view moves about in by itself (its bare and
    // its www name alike); its top-level page goes to another host only by
    // the user's own action or by a redirect of a load it let through, its
    // frames load from any web host, and local files load never.
    virtual std::unique_ptr<WebView> Create(QWidget* parent, const QUrl& site) = 0;
};

// The module's path without its suffix: halvorn-webview beside the executable.
QString DefaultWebViewModule();

// Whether the engine's own settings switch its sandbox off: the variable
// QTWEBENGINE_DISABLE_SANDBOX set to anything, or the switch --no-sandbox
// among the engine flags of QTWEBENGINE_CHROMIUM_FLAGS.
bool SandboxSwitchedOff(bool disableSandboxSet, const QString& chromiumFlags);

// Loads the module at `modulePath` (once per process; later calls reuse it)
// and makes a view. On failure returns nullptr and says why in `error`. As
// root with the sandbox on the engine would end the whole process at its
// start, so it is not started at all and `error` says so.
std::unique_ptr<WebView> CreateWebView(const QString& modulePath, QWidget* parent, const QUrl& site, QString& error);

}  // namespace halvorn

#define HALVORN_WEBVIEW_FACTORY_IID "halvorn.WebViewFactory/1"
Q_DECLARE_INTERFACE(halvorn::WebViewFactory, HALVORN_WEBVIEW_FACTORY_IID)
