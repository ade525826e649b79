#include "pages/WebView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QSurfaceFormat>

// Exported by Qt Gui for the browser engine, which composites its pages
// through a context shared with every window's.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace halvorn {

namespace {

// The engine needs a global share context. Qt makes one at start when asked
// before the application exists, which loads the OpenGL stack into every
// start; made here, only a program that opens a web page pays for it.
void ShareContextsForTheEngine() {
    if (qt_gl_global_share_context()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

}  // namespace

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
    ShareContextsForTheEngine();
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
