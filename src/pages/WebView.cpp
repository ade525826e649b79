#include "pages/WebView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSurfaceFormat>

#include <unistd.h>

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

constexpr const char* kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr const char* kEngineFlags = "QTWEBENGINE_CHROMIUM_FLAGS";

// The engine takes a switch with one dash or two, and with a value or none.
bool HasSwitch(const QString& flags, QStringView name) {
    for (const QString& word : flags.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QStringView w(word);
        if (!w.startsWith(u'-')) continue;
        w = w.mid(w.startsWith(u"--") ? 2 : 1);
        if (w == name || w.startsWith(name.toString() + u'=')) return true;
    }
    return false;
}

// At its start the engine reports its graphics set-up: Qt's lines, and the
// browser's own on standard error. The user's logging rules, or engine flags
// that ask for its log, still bring them back.
void QuietEngineStart() {
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
    const QString flags = qEnvironmentVariable(kEngineFlags);
    for (QStringView asks : {u"log-level", u"enable-logging", u"v", u"vmodule"})
        if (HasSwitch(flags, asks)) return;
    // Read once, when the engine starts; that is after this, on this thread.
    qputenv(kEngineFlags, (flags.isEmpty() ? QString() : flags + u' ').toLocal8Bit() + "--log-level=3");
}

}  // namespace

bool SandboxSwitchedOff(bool disableSandboxSet, const QString& chromiumFlags) {
    return disableSandboxSet || HasSwitch(chromiumFlags, u"no-sandbox");
}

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
    if ((::getuid() == 0 || ::geteuid() == 0) &&
        !SandboxSwitchedOff(qEnvironmentVariableIsSet(kDisableSandbox), qEnvironmentVariable(kEngineFlags))) {
        error = QStringLiteral("以 root 身份运行时，浏览器在沙盒开启的情况下无法显示网页。请以普通用户身份运行本程序；"
                               "如确需以 root 身份运行，请设置环境变量 %1=1 关闭沙盒后重新启动（这会降低安全性）。")
                    .arg(QString::fromLatin1(kDisableSandbox));
        return nullptr;
    }
    // The loader may go: the library stays loaded, and its root object with it.
    ShareContextsForTheEngine();
    QuietEngineStart();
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
