#pragma once
// Panel 1 of the status bar, whose text changes every second while the
// count shows. A second of the count has to cost next to nothing: a new text
// repaints only the characters that changed, each copied from a picture of
// it (its cell: background and glyph, drawn once in the display's pixel
// format), at a size that never changes. No layout of the bar, no shaping
// or blending of glyphs, one painter, a few pixels sent to the display.
//
// On an X display, once the count ticks while the window shows, the X
// server holds the panel's pictures and draws the count itself: a window of
// the panel's place and size, over the main window, whose background is the
// panel's whole face. A new text is drawn at once, from the tick, with a few
// requests that copy the changed cells into the face (no pixels sent, no
// repaint of the widgets, no second turn of the event loop), and whatever
// uncovers the panel is drawn by the server from the face, with nothing
// asked of the program. Where that cannot be (Wayland, offscreen, a pixel
// format it does not write), Qt paints the same cells.
//
// The count can also be drawn ahead: given the texts of the coming seconds,
// the X server draws each at its second by its own clock (the SYNC
// extension), so that the program sleeps through the count.
#include <QAccessible>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
struct xcb_connection_t;

namespace halvorn {

class CountdownPanel final : public QLabel, private QAccessible::ActivationObserver {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    CountdownPanel(const QString& text, QWidget* parent);
    ~CountdownPanel() override;

    // In place of setText(): the text shown and the accessible name. It
    // ends a count drawn ahead.
    void SetCountText(const QString& text);
    // The text on screen, also while the count is drawn ahead.
    QString CountText() const;
    // Whether the X server draws the count now (see above).
    bool DrawnByServer() const;

    // texts[i] shows from `first` + i seconds, drawn ahead (see above); the
    // same texts and start again leave the count running. False where it
    // cannot be drawn so (off X or with no SYNC extension, hidden, while a
    // screen reader runs, whose name changes go out from the ticks): the
    // caller ticks.
    bool RunAhead(Clock::time_point first, std::vector<QString> texts);
    // The text of this second stays on the face, and is the accessible name.
    void StopAhead();
    bool RunsAhead() const { return ahead_ != nullptr; }

signals:
    // The count drawn ahead stopped of itself (the panel was hidden, moved
    // or restyled, or a screen reader started): the caller ticks again or
    // starts it afresh.
    void AheadEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ServerFace;
    class Ahead;
    // A copy of the server's pictures into the face, in device pixels.
    struct Copy {
        std::uint32_t from;
        std::int16_t fromX, fromY, toX, toY;
        std::uint16_t width, height;
    };
    void accessibilityActiveChanged(bool active) override;
    // Whether a count drawn ahead ended here.
    bool EndAhead();
    // The span of the panel that differs between the text with its
    // positions and the next one, whose positions it fills in.
    QRect Changed(const QString& text, const QVector<int>& at, const QString& next, QVector<int>& nextAt);
    // The copies that put the characters of the area on the face: the span
    // back to the backdrop, then each character's cell.
    void CopiesOf(const QString& text, const QVector<int>& at, const QRect& area, std::vector<Copy>& copies);
    // The face drawn when there is none yet (`made`); false when it cannot be.
    bool MakeServerFace(bool& made);
    // The whole text on the face there is, as it stands.
    void DrawWhole();
    // The characters of the area on the face, shown.
    void DrawArea(const QRect& area);
    // The area in the pictures' pixels.
    QRect Device(const QRect& area) const;
    struct Cell {
        int width = 0;
        QPixmap picture;         // drawn at its first paint
        std::uint32_t held = 0;  // the X server's copy of it, 0 until needed
    };
    // Where each character of the text starts, and where the last one ends.
    QVector<int> Positions(const QString& text);
    Cell& CellOf(QChar c);
    const QPixmap& Picture(QChar c);
    void Forget();
    // The panel's pixels over the area, with its text or without.
    void Paint(QPainter& painter, const QRect& area, bool withText);
    QImage Face(bool withText);
    // Puts the characters of the area (the panel's own coordinates) on the
    // server's face of the panel, first making the face when there is none;
    // false when the server cannot draw it.
    bool DrawOnServer(const QRect& area);
    // Back to Qt's painting, for good or until the next tick.
    void LeaveServer(bool forGood);

    QString text_;
    QVector<int> at_;
    QVector<int> next_;  // the room of the next text's positions
    QHash<QChar, Cell> cells_;
    qreal ratio_ = 0;  // the device pixel ratio the pictures were drawn at
    xcb_connection_t* x_;  // the display's, on X
    std::unique_ptr<ServerFace> server_;
    bool serverFailed_ = false;  // the display cannot take the pictures
    bool screenReader_;          // accessibility is on, as Qt last told
    std::vector<Copy> copies_;  // the room of a new text's copies
    std::unique_ptr<Ahead> ahead_;
};

}  // namespace halvorn
