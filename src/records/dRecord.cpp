/*
 * Builds the record editor at fixed pixel positions and keeps its controls in step with one
 * another. At showing, the text in rid decides between the form for a new record and the one for
 * an edit, so it has to be set before that. A change of type drives the sync box through
 * FollowType, and a change of radio button moves the Tab stop through LineTabStop. syncWanted_
 * carries the user's tick across the types that cannot use it. OK and Cancel just close the
 * dialog; the values stay in the controls for the caller to read.
 */
#include "records/dRecord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

#include "core/ComVar.h"
#include "service/RecordTypes.h"
#include "widgets/Contrast.h"

namespace halvorn {
namespace {

// Pixels, as are all positions below. The line rows start at 201 - 33 = 168, under Label3 at 152,
// and the buttons span 224 to 249, between the end of the upper panel and the bottom at 275.
constexpr int kClientWidth = 497;
constexpr int kClientHeight = 275;
constexpr int kPanelHeight = 201;
constexpr int kLinePanelHeight = 33;

const QColor kNavy(0, 0, 128);
const QColor kRed(255, 0, 0);

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The size is in pixels to match the fixed rectangles; a point size would change with the screen's
// DPI and could outgrow them.
QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    return font;
}

// The described colour on a light theme; on another, the nearest that reads.
void SetTextColor(QWidget* w, const QColor& color) { SetLegibleTextColor(w, color); }

// No layout manages these labels, so adjustSize() has to fit each to its caption. The accessible
// name is copied once and does not follow a later setText().
QLabel* NewLabel(const char* name, const char* caption, int left, int top, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(label->text());
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Hands the control back with its own type, so it can be created, placed and assigned to its
// member in one expression. Its parent owns it.
template <class Control>
Control* Place(Control* control, const char* name, const QRect& rect, const QString& accessibleName) {
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(accessibleName);
    control->setGeometry(rect);
    return control;
}

// One of the two line rows: full width, at the bottom of the upper panel.
QFrame* LinePanel(const char* name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAccessibleName(QStringLiteral("线路选择"));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setGeometry(0, kPanelHeight - kLinePanelHeight, kClientWidth, kLinePanelHeight);
    return panel;
}

struct LineBox {
    int left;
    int width;
    bool vipOnly;
};
// Indexed by line number in step with LineLabels, CB and RB, so an entry cannot be moved here
// alone. The positions are relative to the line panel.
constexpr std::array<LineBox, 6> kLineBoxes{{
    {24, 49, false},
    {100, 49, false},
    {177, 49, false},
    {254, 57, false},
    {331, 49, true},
    {408, 49, true},
}};

}  // namespace

TRecordFrm::TRecordFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("RecordFrm"));
    setFont(DialogFont());
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setGeometry(0, 0, kClientWidth, kPanelHeight);

    Label7 = NewLabel("Label7", "域名", 24, 16, Panel1);
    domain = Place(new QLineEdit(QStringLiteral("domain"), Panel1), "domain", {24, 32, 153, 21},
                   QStringLiteral("域名"));
    domain->setReadOnly(true);
    domain->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    {
        QFont f = domain->font();
        f.setPixelSize(13);
        domain->setFont(f);
        FollowTheme(domain, [](QPalette& p) {
            // A palette holds separate colours for each group, so all three are set. The text
            // colour is worked out against the button colour because that has just become the
            // background.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                p.setColor(group, QPalette::Base, p.color(group, QPalette::Button));
                p.setColor(group, QPalette::Text, Legible(kNavy, p.color(group, QPalette::Button)));
            }
        });
    }
    Label7->setBuddy(domain);

    // Never shown, yet it selects the form: empty text means a new record, anything else an edit.
    // The initial text is not empty, so a new record needs it cleared first.
    rid = Place(new QLineEdit(QStringLiteral("rid"), Panel1), "rid", {192, 32, 145, 20}, QStringLiteral("记录编号"));
    rid->setVisible(false);

    Label1 = NewLabel("Label1", "主机名", 24, 64, Panel1);
    rName = Place(new QLineEdit(Panel1), "rName", {24, 80, 73, 20}, Label1->text());
    Label1->setBuddy(rName);

    Label2 = NewLabel("Label2", "记录类型", 107, 64, Panel1);
    rType = Place(new QComboBox(Panel1), "rType", {107, 80, 70, 20}, Label2->text());
    rType->setEditable(false);
    rType->addItems({QStringLiteral("A"), QStringLiteral("CNAME"), QStringLiteral("MX"), QStringLiteral("URL"),
                     QStringLiteral("NS"), QStringLiteral("TXT"), QStringLiteral("AAAA")});
    rType->setCurrentIndex(0);
    Label2->setBuddy(rType);

    Label4 = NewLabel("Label4", "记录值", 184, 64, Panel1);
    rValue = Place(new QLineEdit(Panel1), "rValue", {185, 80, 129, 20}, Label4->text());
    Label4->setBuddy(rValue);

    Label5 = NewLabel("Label5", "MX优先级", 328, 64, Panel1);
    MX = Place(new QLineEdit(QStringLiteral("10"), Panel1), "MX", {328, 80, 61, 20}, Label5->text());
    Label5->setBuddy(MX);

    Label6 = NewLabel("Label6", "TTL", 400, 64, Panel1);
    TTL = Place(new QLineEdit(QStringLiteral("3600"), Panel1), "TTL", {400, 80, 65, 20}, Label6->text());
    Label6->setBuddy(TTL);

    bAuto = Place(new QCheckBox(QStringLiteral("同步更新IP"), Panel1), "bAuto", {24, 112, 97, 17},
                  QStringLiteral("同步更新IP"));
    bAuto->setChecked(true);
    // Only an A or AAAA record can follow this machine's address: for any
    // other type the box is off and unticked, and its tick comes back with
    // A or AAAA.
    connect(bAuto, &QCheckBox::toggled, this, [this](bool ticked) {
        // While the box is disabled, a tick set by code is taken back at once and not remembered;
        // the nested untick matches neither branch and ends there. So a caller that fills both
        // sets the type first and the tick after it.
        if (bAuto->isEnabled())
            syncWanted_ = ticked;
        else if (ticked)
            bAuto->setChecked(false);
    });
    // Connected after A was selected, so FollowType does not run during construction; the enabled,
    // ticked box and syncWanted_ already agree.
    connect(rType, &QComboBox::currentIndexChanged, this, [this] { FollowType(); });

    Label3 = new QLabel(QStringLiteral("线路选择（红字仅对VIP有效）"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAccessibleName(Label3->text());
    {
        QFont f = Label3->font();
        f.setPixelSize(13);
        f.setBold(true);
        Label3->setFont(f);
        SetTextColor(Label3, kNavy);
    }
    Label3->move(24, 152);
    Label3->adjustSize();

    mPan = LinePanel("mPan", Panel1);
    sPan = LinePanel("sPan", Panel1);
    for (std::size_t i = 0; i < kLineBoxes.size(); ++i) {
        const LineBox& box = kLineBoxes[i];
        const QString caption = Q(LineLabels[i]);
        const QRect place(box.left, 8, box.width, 17);
        const QByteArray cbName = "CB" + QByteArray::number(static_cast<int>(i));
        const QByteArray rbName = "RB" + QByteArray::number(static_cast<int>(i));
        CB[i] = Place(new QCheckBox(caption, mPan), cbName.constData(), place, caption);
        // Having sPan as common parent makes the six radio buttons exclude one another, which is
        // Qt's default for siblings.
        RB[i] = Place(new QRadioButton(caption, sPan), rbName.constData(), place, caption);
        CB[i]->setChecked(!box.vipOnly);
        SetTextColor(CB[i], box.vipOnly ? kRed : kNavy);
        SetTextColor(RB[i], box.vipOnly ? kRed : kNavy);
    }
    sPan->setVisible(false);
    for (QRadioButton* b : RB) connect(b, &QRadioButton::toggled, this, [this] { LineTabStop(); });
    // Nothing has toggled yet, so the first Tab stop is set by hand; it falls on RB0.
    LineTabStop();

    BitBtn1 = Place(new QPushButton(QStringLiteral("确定"), this), "BitBtn1", {139, 224, 75, 25},
                    QStringLiteral("确定"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setDefault(true);
    BitBtn2 = Place(new QPushButton(QStringLiteral("取消"), this), "BitBtn2", {283, 224, 75, 25},
                    QStringLiteral("取消"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // The buttons come first. The read-only domain and the hidden rid take no
    // tab stop, so they stay out of the chain.
    QWidget* order[] = {BitBtn1, BitBtn2, rName, rType, rValue, MX,    TTL,   bAuto, CB[0], CB[1], CB[2],
                        CB[3],   CB[4],   CB[5], RB[0], RB[1],  RB[2], RB[3], RB[4], RB[5]};
    // Each call puts a widget right after the one before it, so the pairs run from front to back.
    // Both line rows are in the chain, as Tab passes over the hidden one.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

TRecordFrm::~TRecordFrm() = default;

void TRecordFrm::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as a restore after minimising, and
    // leave the form as it is. A new rid therefore takes effect at the next showing by the
    // program.
    if (!event->spontaneous()) FormActivate();
    QDialog::showEvent(event);
}

void TRecordFrm::FormActivate() {
    const bool editing = !rid->text().isEmpty();
    setWindowTitle(editing ? QStringLiteral("修改记录") : QStringLiteral("新建记录"));
    setAccessibleName(windowTitle());
    // Both panels fill the same rectangle, so exactly one may be visible.
    mPan->setVisible(!editing);
    sPan->setVisible(editing);
    // A read-only box shows the start of its text, as a screen reader reads it.
    domain->setCursorPosition(0);
}

// The radio buttons are one stop of the Tab chain, on the chosen line (the
// first line when none is chosen yet); the arrow keys move between them.
// A click still gives any of them the focus.
void TRecordFrm::LineTabStop() {
    const auto chosen = std::find_if(RB.begin(), RB.end(), [](QRadioButton* b) { return b->isChecked(); });
    // Without the fallback to the first button, Tab could not reach the row while no line is
    // chosen.
    QRadioButton* stop = chosen != RB.end() ? *chosen : RB.front();
    for (QRadioButton* b : RB) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRecordFrm::FollowType() {
    const bool applies = AddressFamilyOf(rType->currentText().toStdString()).has_value();
    // Nothing to do when the answer is unchanged, as from A to AAAA or from MX to TXT.
    if (applies == bAuto->isEnabled()) return;
    if (applies) {
        // Enabled before it is ticked; the toggled handler would undo a tick on a disabled box.
        bAuto->setEnabled(true);
        bAuto->setChecked(syncWanted_);
        bAuto->setToolTip({});
        bAuto->setAccessibleDescription({});
    } else {
        // Disabled before it is unticked, so the handler does not take this for the user's choice.
        // With A ticked, going to MX clears the box but leaves syncWanted_ true, and AAAA then
        // ticks it again.
        bAuto->setEnabled(false);
        bAuto->setChecked(false);
        const QString why = QStringLiteral("只有A记录和AAAA记录可以同步更新IP");
        bAuto->setToolTip(why);
        bAuto->setAccessibleDescription(why);
    }
}

// Whole texts are compared, so "a" selects A and not AAAA. For an unknown type findText gives -1,
// which clears the choice and leaves currentText() empty.
void TRecordFrm::SelectType(const std::string& type) {
    // MatchFixedString compares without regard to case.
    rType->setCurrentIndex(rType->findText(QString::fromStdString(type), Qt::MatchFixedString));
}

// RB5 is not tested: 5 is returned both when it is selected and when no button is.
int TRecordFrm::ChosenLine() const {
    for (int i = 0; i < 5; ++i)
        if (RB[static_cast<std::size_t>(i)]->isChecked()) return i;
    return 5;
}

}  // namespace halvorn
