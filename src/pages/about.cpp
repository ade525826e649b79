/*
 * Builds the About box at fixed pixel positions, then keeps its outer size and its place over the
 * parent right as the real window frame becomes known. The constructor only lays out the children;
 * setVisible makes the native window, takes its frame margins if they are already reported, and
 * sizes and places it before it is shown. From then on eventFilter compares the margins with
 * frame_ and queues another fit and centring when they differ. FitFrame and CentreOverParent both
 * work from frame_, so it has to be updated before either runs.
 */
#include "pages/about.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QShowEvent>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "widgets/Contrast.h"

namespace halvorn {
namespace {

// The outer size, frame included; FitFrame derives the client size from it.
constexpr QSize kWindowSize(447, 334);

constexpr const char* kIntroduction =
    "Halvorn智能DNS是Qelvio提供的免费智能DNS解析服务。它按访问者所在的网络"
    "（电信、网通、教育网）作答，把每个网络的访问者引向同一网络中的服务器，"
    "让各地的用户都能快速打开您的网站。域名和记录的数量不受限制。\n"
    "\n"
    "使用方法：在域名注册商处把域名的DNS服务器改为\n"
    "    ns1.qelvio.example\n"
    "    ns2.qelvio.example\n"
    "    ns3.qelvio.example\n"
    "\n"
    "有的注册商只允许填写两个DNS服务器，这时请填写下面两个，它们提供同样的服务：\n"
    "    dns1.qelvio.example\n"
    "    dns2.qelvio.example\n";

// Sized in pixels, not points, because the labels stand at fixed pixel coordinates. The families
// are tried in order, so the Noto ones serve where no SimSun is installed.
QFont SongTi(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixels);
    return font;
}

// The size is given to the reader before read(), so an SVG is rendered at that size instead of
// being scaled as a bitmap afterwards. If reading fails the label stays without a picture but
// keeps its accessible name.
QLabel* Picture(const char* name, const char* resource, QSize size, const char* spoken, QWidget* parent) {
    QImageReader reader(QString::fromUtf8(resource));
    reader.setScaledSize(size);
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setPixmap(QPixmap::fromImage(reader.read()));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAccessibleName(QString::fromUtf8(spoken));
    return label;
}

QLabel* Text(const char* name, const char* text, QPoint at, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->move(at);
    label->adjustSize();
    return label;
}

}  // namespace

TAboutFrm::TAboutFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("关于 Qelvio"));
    setWindowIcon(QIcon(QStringLiteral(":/about/icon.svg")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Set before the children exist: they inherit this font, and Text() measures its labels with
    // it once, in adjustSize().
    setFont(SongTi(12));
    setFixedSize(kWindowSize);

    Image2 = Picture("Image2", ":/about/product.svg", QSize(75, 75), "Halvorn智能DNS", this);
    Image2->setGeometry(16, 16, 75, 75);

    Label1 = new QLabel(QStringLiteral("Halvorn智能DNS"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont title = SongTi(20);
    title.setBold(true);
    Label1->setFont(title);
    SetLegibleTextColor(Label1, QColor(0x00, 0x00, 0x80));
    Label1->move(112, 24);
    Label1->adjustSize();

    Label2 = Text("Label2", "当前版本： 1.1（Build 8）", {112, 56}, this);
    Label3 = Text("Label3", "版本历史：2009.9 - 2009.12", {112, 80}, this);

    Memo1 = new QPlainTextEdit(QString::fromUtf8(kIntroduction), this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("简介"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The face is read from each colour group before Base is overwritten, and the red is adjusted
    // against that same face, so text and background stay matched in every group.
    FollowTheme(Memo1, [](QPalette& p) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor face = p.color(group, QPalette::Midlight);  // the light 3-D face
            p.setColor(group, QPalette::Base, face);
            p.setColor(group, QPalette::Text, Legible(Qt::red, face));
        }
    });
    Memo1->setGeometry(112, 128, 313, 113);
    // Read with the arrows; Tab leaves it, and Enter in it presses 确定.
    Memo1->setTabChangesFocus(true);
    Memo1->installEventFilter(this);

    Image1 = Picture("Image1", ":/about/logo.svg", QSize(100, 40), "Qelvio", this);
    Image1->setGeometry(8, 248, 100, 40);

    Label5 = Text("Label5", "Qelvio 智能解析 出品", {112, 256}, this);
    Label6 = Text("Label6", "https://www.qelvio.example", {112, 272}, this);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(328, 256, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TAboutFrm::Button1Click);
}

// Closing takes the same way as the title bar's button, so QDialog ends with a rejected result.
void TAboutFrm::Button1Click() { close(); }

// Each showing starts on 确定, as a box that keeps nothing does.
void TAboutFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show, such as the window system restoring a minimised window, leaves the focus
    // where it was.
    if (!event->spontaneous()) Button1->setFocus(Qt::OtherFocusReason);
}

void TAboutFrm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // Makes the native window now, since windowHandle() is null until then and both the filter
        // and the margins need it.
        create();
        // The native window can be replaced between showings; the filter is installed again only
        // on a new one.
        if (watched_ != windowHandle()) {
            watched_ = windowHandle();
            watched_->installEventFilter(this);
        }
        // Some platforms know the frame before the window is shown; under X
        // the window manager tells it once it has framed the window, and a
        // window it has let go of has none until then.
        if (const QMargins frame = windowHandle()->frameMargins(); !frame.isNull()) frame_ = frame;
        FitFrame();
        CentreOverParent();
    }
    QDialog::setVisible(visible);
}

bool TAboutFrm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Enter in the text presses 确定, as Enter does anywhere else in the box.
    if (watched == Memo1 && type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier, so it is masked out; Ctrl+Enter and the like
        // still go to the text.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            Button1->animateClick();
            return true;
        }
    }
    if (watched == windowHandle() && isVisible() &&
        (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose)) {
        const QMargins frame = windowHandle()->frameMargins();
        if (!frame.isNull() && frame != frame_) {
            // Stored before the call is queued, so further events with the same margins, including
            // those the refit causes, queue nothing more.
            frame_ = frame;
            // Out of the window's own geometry handling.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The box may have been closed before the queued call runs.
                    if (!isVisible()) return;
                    FitFrame();
                    CentreOverParent();
                },
                Qt::QueuedConnection);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutFrm::FitFrame() {
    // With margins of 1 left, right and bottom and 30 on top, the client area is 445 × 303. The
    // children don't move, so the space is lost at the right and bottom; Image1 ends at y = 288,
    // which leaves it whole up to 46 pixels of top and bottom frame together.
    const QSize client = kWindowSize.shrunkBy(frame_);
    if (size() != client) setFixedSize(client);
}

void TAboutFrm::CentreOverParent() {
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a visible parent the position is left as it is.
    if (!over || !over->isVisible()) return;
    const QRect overFrame = over->windowHandle() ? over->windowHandle()->frameGeometry() : over->frameGeometry();
    QRect window(QPoint(), kWindowSize);
    // The full outer rectangle is centred, then shifted by the frame to give the client origin. A
    // parent frame at (100, 100) of 1001 × 801 has its centre at (600, 500), so the outer corner
    // is (377, 334), and with a frame of 1 left and 30 on top the client starts at (378, 364).
    // size() must already be the fitted one, hence FitFrame first.
    window.moveCenter(overFrame.center());
    // Placed by its client area, from the frame as last reported: the
    // widget's own idea of its frame lags behind the window manager's.
    setGeometry(QRect(window.topLeft() + QPoint(frame_.left(), frame_.top()), size()));
}

}  // namespace halvorn
