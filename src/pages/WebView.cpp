#include "pages/WebView.h"

#include <QCoreApplication>
#include <QPluginLoader>

namespace halvorn {

QString DefaultWebViewModule() { return QCoreApplication::applicationDirPath() + QStringLiteral("/halvorn-webview"); }

std::unique_ptr<WebView> CreateWebView(const QString& modulePath, QWidget* parent, const QUrl& site, QString& error) {
    // The loader may go: the library stays loaded, and its root object with it.
    QPluginLoader loader(modulePath);
    auto* factory = qobject_cast<WebViewFactory*>(loader.instance());
    if (!factory) {
        error = loader.errorString();
        if (error.isEmpty()) error = QStringLiteral("%1 is not a web view module").arg(modulePath);
        return nullptr;
    }
    return factory->Create(parent, site);
}

}  // namespace halvorn
