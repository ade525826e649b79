// The web view over Qt WebEngine, with the rules these views keep: the site
// they were made for (under its bare and its www name), other hosts at the
// top only through the user's own action and what follows from it, frames
// from any web host, no local files, no windows of their own.
#include <QApplication>
#include <QEvent>
#include <QRandomGenerator>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <chrono>

#include "pages/WebView.h"

namespace halvorn {
namespace {

using Clock = std::chrono::steady_clock;

// How long after a press or key in the view a link it follows counts as the
// user's: the engine reports a link that a script follows on its own as a
// clicked link too. The engine's own idea of a user's action lasts as long.
constexpr auto kUserActionWindow = std::chrono::seconds(5);

// What a URL is to these views, by its scheme.
enum class Kind {
    Web,     // http and https, with a host
    Blank,   // about:blank and a frame's srcdoc: a page from no host at all
    Inline,  // data: and blob:, a page made by the page showing it
    Other,   // local files, the engine's own pages, anything else
};

Kind KindOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) return Kind::Web;
    if (scheme == u"about") return Kind::Blank;
    if (scheme == u"data" || scheme == u"blob") return Kind::Inline;
    return Kind::Other;
}

QStringView WithoutWww(QStringView host) {
    return host.startsWith(u"www.", Qt::CaseInsensitive) ? host.mid(4) : host;
}

// A site is reached under its bare name and its www name alike.
bool SameSite(const QString& host, const QString& siteHost) {
    return !host.isEmpty() && WithoutWww(host).compare(WithoutWww(siteHost), Qt::CaseInsensitive) == 0;
}

QString RandomMarker() {
    QString marker = QStringLiteral("halvorn-");
    for (int i = 0; i < 4; ++i) marker += QString::number(QRandomGenerator::system()->generate(), 16);
    return marker + u' ';
}

// Runs in every frame before the page's own scripts, with the functions it
// needs taken before the page can replace them. A followed link (not
// cancelled by the page) whose address is a script is reported through the
// console with a marker the page cannot know.
QString LinkReporter(const QString& marker) {
    return QStringLiteral(R"((function () {
  var marker = '%1';
  var report = console.info.bind(console);
  var later = window.setTimeout.bind(window);
  var attribute = Element.prototype.getAttribute;
  window.addEventListener('click', function (event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; ++i) {
      var node = path[i];
      if (node.localName !== 'a' && node.localName !== 'area') continue;
      var href = attribute.call(node, 'href');
      if (href === null) return;
      href = href.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
      if (!/^javascript:/i.test(href)) return;
      later(function () { if (!event.defaultPrevented) report(marker + href); }, 0);
      return;
    }
  }, true);
})();)")
        .arg(marker);
}

class GuardedPage final : public QWebEnginePage {
public:
    GuardedPage(QWebEngineProfile* profile, QUrl site, QObject* parent)
        : QWebEnginePage(profile, parent), site_(std::move(site)), marker_(RandomMarker()) {
        QWebEngineScript reporter;
        reporter.setName(QStringLiteral("halvorn-link-reporter"));
        reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
        reporter.setWorldId(QWebEngineScript::MainWorld);
        reporter.setRunsOnSubFrames(true);
        reporter.setSourceCode(LinkReporter(marker_));
        scripts().insert(reporter);

        QWebEngineSettings* s = settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);

        connect(this, &QWebEnginePage::newWindowRequested, this, &GuardedPage::NewWindowRequested);
    }

    // Our own load: let it through wherever it goes.
    void Load(const QUrl& url) {
        requested_ = url;
        load(url);
    }
    void NoteUserAction() { lastUserAction_ = Clock::now(); }

    std::function<void(const QString&)> onScriptLink;

protected:
    // Frames (a captcha, a payment form) come from wherever the page takes
    // them; only the top-level page is held to the site.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const Kind kind = KindOf(url);
        if (kind == Kind::Other) return false;
        if (!isMainFrame) return true;
        // A data: page at the top shows whatever it likes under no host; a
        // blob: one belongs to the page that made it.
        if (kind == Kind::Inline) return url.scheme().compare(u"blob", Qt::CaseInsensitive) == 0;
        if (kind == Kind::Blank) return true;
        if (SameSite(url.host(), site_.host())) return true;
        // The engine asks again at each redirect of a navigation it was let
        // go on with; the server that answers decides where it ends.
        if (type == NavigationTypeRedirect) return true;
        if (type == NavigationTypeTyped) return url == requested_;
        if (type == NavigationTypeReload) return url == this->url();
        // Moving on within the host the user went to.
        if (url.host().compare(this->url().host(), Qt::CaseInsensitive) == 0) return true;
        return UserJustActed();
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
        if (message.startsWith(marker_) && onScriptLink) onScriptLink(message.mid(marker_.size()));
    }

private:
    bool UserJustActed() const { return Clock::now() - lastUserAction_ < kUserActionWindow; }

    // A link meant for a new window opens in this one; a window the page asks
    // for by itself does not open at all.
    void NewWindowRequested(QWebEngineNewWindowRequest& request) {
        const QUrl url = request.requestedUrl();
        if (!request.isUserInitiated() || KindOf(url) != Kind::Web) return;
        Load(url);
    }

    QUrl site_;
    QString marker_;
    QUrl requested_;
    Clock::time_point lastUserAction_{};
};

class WebEngineView final : public QObject, public WebView {
public:
    WebEngineView(QWidget* parent, const QUrl& site)
        : profile_(std::make_unique<QWebEngineProfile>()),  // off the record: nothing kept on disk
          page_(std::make_unique<GuardedPage>(profile_.get(), site, nullptr)),
          view_(std::make_unique<QWebEngineView>(parent)) {
        view_->setObjectName(QStringLiteral("WB1"));
        view_->setPage(page_.get());
        connect(page_.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (onLoadFinished_) onLoadFinished_(ok);
        });
        qApp->installEventFilter(this);
    }
    ~WebEngineView() override { qApp->removeEventFilter(this); }

    QWidget* Widget() override { return view_.get(); }
    void Navigate(const QUrl& url) override { page_->Load(url); }
    QUrl Url() const override { return page_->url(); }
    void OnScriptLink(std::function<void(const QString&)> handler) override { page_->onScriptLink = std::move(handler); }
    void OnLoadFinished(std::function<void(bool)> handler) override { onLoadFinished_ = std::move(handler); }
    void RunScript(const QString& code, std::function<void(const QVariant&)> done) override {
        page_->runJavaScript(code, QWebEngineScript::MainWorld,
                             [done = std::move(done)](const QVariant& result) {
                                 if (done) done(result);
                             });
    }

protected:
    // A press or key that reaches the view (its render widget is a child the
    // engine makes and replaces at will) is a user's action in the page.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::KeyPress:
            case QEvent::TouchEnd:
                if (auto* w = qobject_cast<QWidget*>(watched); w && (w == view_.get() || view_->isAncestorOf(w)))
                    page_->NoteUserAction();
                break;
            default:
                break;
        }
        return false;
    }

private:
    // Destroyed in reverse: the view, then its page, then the profile.
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<GuardedPage> page_;
    std::unique_ptr<QWebEngineView> view_;
    std::function<void(bool)> onLoadFinished_;
};

}  // namespace

class WebEngineViewFactory final : public QObject, public WebViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "halvorn.WebViewFactory/1")
    Q_INTERFACES(halvorn::WebViewFactory)

public:
    std::unique_ptr<WebView> Create(QWidget* parent, const QUrl& site) override {
        return std::make_unique<WebEngineView>(parent, site);
    }
};

}  // namespace halvorn

#include "WebEngineView.moc"
