#include "pages/WebView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace halvorn {

QString DefaultWebViewModule() {
    // Beside the program in the build tree and a portable copy; an installed
    // program keeps it in its own library directory.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/halvorn-webview");
    const QString installed = dir + QStringLiteral("/../lib/halvorn-dns/halvorn-webview");
    if (!QFileInfo::exists(beside + QStringLiteral(".so")) && QFileInfo::exists(installed + QStringLiteral(".so")))
        return installed;
    return beside;
}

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
