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
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

class QPainter;
struct xcb_connection_t;

namespace halvorn {

class CountdownPanel final : public QLabel {
    Q_OBJECT
public:
    CountdownPanel(const QString& text, QWidget* parent);
    ~CountdownPanel() override;

    // In place of setText(): the text shown and the accessible name.
    void SetCountText(const QString& text);
    QString CountText() const { return text_; }
    // Whether the X server draws the count now (see above).
    bool DrawnByServer() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ServerFace;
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
};

}  // namespace halvorn
