#include "shell/CountdownPanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "widgets/XDisplay.h"

namespace halvorn {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Whether a window of this depth and visual holds its pixels as the 32-bit
// 0xRRGGBB words of QImage::Format_RGB32, so that a picture goes up as it is.
bool TakesRgb32(xcb_connection_t* c, std::uint8_t depth, xcb_visualid_t visual) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || std::endian::native != std::endian::little) return false;
    if (depth != 24 && depth != 32) return false;
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth) packed = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!packed) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem > 0; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                           v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
    return false;
}

std::int16_t I16(int v) { return static_cast<std::int16_t>(v); }
std::uint16_t U16(int v) { return static_cast<std::uint16_t>(v); }

}  // namespace

// The panel's window on the X server, over the main window's, and the two
// pictures behind it: the face it shows (its background, from which the
// server draws whatever is uncovered) and the backdrop (the frame and the
// background with no text) that clears a span before its new characters.
class CountdownPanel::ServerFace {
public:
    // In device pixels of the parent; nullptr where the display cannot take the pictures.
    static std::unique_ptr<ServerFace> Make(xcb_connection_t* c, xcb_window_t parent, const QRect& place,
                                            const QImage& face, const QImage& backdrop) {
        const auto geometryCookie = xcb_get_geometry(c, parent);
        const auto attributesCookie = xcb_get_window_attributes(c, parent);
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr), &std::free);
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, attributesCookie, nullptr), &std::free);
        if (!geometry || !attributes || !TakesRgb32(c, geometry->depth, attributes->visual)) return nullptr;
        return std::unique_ptr<ServerFace>(new ServerFace(c, parent, geometry->depth, place, face, backdrop));
    }
    ~ServerFace() {
        // The connection ends with the application, and all of these with it.
        if (qGuiApp == nullptr) return;
        xcb_destroy_window(c_, window_);
        xcb_free_pixmap(c_, face_);
        xcb_free_pixmap(c_, backdrop_);
        xcb_free_gc(c_, gc_);
        xcb_flush(c_);
    }
    ServerFace(const ServerFace&) = delete;
    ServerFace& operator=(const ServerFace&) = delete;

    xcb_window_t Parent() const { return parent_; }
    const QRect& Place() const { return place_; }
    std::uint32_t Backdrop() const { return backdrop_; }
    std::uint32_t FaceId() const { return face_; }
    std::uint8_t Depth() const { return depth_; }

    std::uint32_t Upload(const QImage& image) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, depth_, pixmap, parent_, U16(image.width()), U16(image.height()));
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, U16(image.width()), U16(image.height()), 0, 0, 0,
                      depth_, static_cast<std::uint32_t>(image.sizeInBytes()), image.constBits());
        return pixmap;
    }
    // The copies into the face, and then the face as it is now on screen
    // over the area. The background is given again: drawing into a
    // window's background picture after it was given may or may not reach
    // the window.
    // On Qt's connection, or on another with a graphics context of its own.
    void Draw(const Copy* begin, const Copy* end, const QRect& area) const { Draw(c_, gc_, begin, end, area); }
    void Draw(xcb_connection_t* c, xcb_gcontext_t gc, const Copy* begin, const Copy* end, const QRect& area) const {
        for (const Copy* copy = begin; copy != end; ++copy)
            if (copy->width != 0 && copy->height != 0)
                xcb_copy_area(c, copy->from, face_, gc, copy->fromX, copy->fromY, copy->toX, copy->toY, copy->width,
                              copy->height);
        if (area.isEmpty()) return;
        const std::uint32_t face = face_;
        xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXMAP, &face);
        xcb_clear_area(c, 0, window_, I16(area.x()), I16(area.y()), U16(area.width()), U16(area.height()));
    }
    void Flush() const { xcb_flush(c_); }

private:
    ServerFace(xcb_connection_t* c, xcb_window_t parent, std::uint8_t depth, const QRect& place, const QImage& face,
               const QImage& backdrop)
        : c_(c), parent_(parent), depth_(depth), place_(place) {
        gc_ = xcb_generate_id(c_);
        // No NoExpose event back for every copy: it would wake the program.
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c_, gc_, parent_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        face_ = Upload(face);
        backdrop_ = Upload(backdrop);
        window_ = xcb_generate_id(c_);
        // It asks for no event: the pointer's pass on to the main window, as
        // over the rest of the panel, and exposures are the server's to draw.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, parent_, I16(place.x()), I16(place.y()),
                          U16(place.width()), U16(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, &face_);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_window_t parent_;
    std::uint8_t depth_;
    QRect place_;
    xcb_gcontext_t gc_ = 0;
    xcb_pixmap_t face_ = 0, backdrop_ = 0;
    xcb_window_t window_ = 0;
};

// The texts of the coming seconds, drawn by the X server itself. Over a
// connection of its own, the copies of each second wait behind a SYNC
// Await on the server's clock: the server draws every second with nothing
// asked of the program. Killing the connection drops whatever was not yet
// due, at once.
class CountdownPanel::Ahead {
public:
    struct Step {
        Clock::time_point at;
        std::size_t copiesEnd;  // its copies follow the step before's
        QRect shown;            // in device pixels
    };

    Ahead(xcb_connection_t* qt, Clock::time_point first, std::vector<QString> texts, QString base)
        : first(first), texts(std::move(texts)), base(std::move(base)), qt_(qt) {}
    ~Ahead() { Stop(); }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Puts every step on the server; false where it cannot draw them (no
    // SYNC, another display, a clock about to wrap, more than the
    // connection holds unread).
    bool Start(const ServerFace& face) {
        own_ = ConnectToQtDisplay();
        if (!own_) return false;
        // Asked together, each answer waited for only when needed: a round
        // trip less or two, over a remote display too.
        xcb_prefetch_extension_data(own_.get(), &xcb_sync_id);
        const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(own_.get(), face.FaceId());
        if (!SameServer(face, geometry) || !ReadClock()) return false;
        // The server reads no more of a waiting client: all of it must fit
        // in what the socket holds, or the flush would wait for ever. Each
        // step is an Await, its copies, a new background and a clear.
        int held = 0;
        socklen_t size = sizeof held;
        if (getsockopt(xcb_get_file_descriptor(own_.get()), SOL_SOCKET, SO_SNDBUF, &held, &size) != 0 ||
            (32 + 32) * steps.size() + 28 * copies.size() > static_cast<std::size_t>(held) / 2)
            return false;
        std::vector<std::int64_t> at;
        at.reserve(steps.size());
        for (const Step& step : steps) {
            at.push_back(serverMs_ +
                         std::chrono::duration_cast<std::chrono::milliseconds>(step.at - clockAt_).count());
            // A server clock of 32 bits wraps every 49.7 days; not across a count.
            if (at.back() > 0xFFFFFFFFLL && serverMs_ <= 0xFFFFFFFFLL) return false;
        }
        gc_ = xcb_generate_id(own_.get());
        const std::uint32_t noExposures = 0;
        xcb_create_gc(own_.get(), gc_, face.FaceId(), XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        std::size_t copy = 0;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            xcb_sync_waitcondition_t wait{};
            wait.trigger.counter = serverTime_;
            wait.trigger.wait_type = XCB_SYNC_VALUETYPE_ABSOLUTE;
            wait.trigger.wait_value = {static_cast<std::int32_t>(at[k] >> 32), static_cast<std::uint32_t>(at[k])};
            wait.trigger.test_type = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
            wait.event_threshold = {INT32_MAX, UINT32_MAX};  // no CounterNotify back
            xcb_sync_await(own_.get(), 1, &wait);
            face.Draw(own_.get(), gc_, copies.data() + copy, copies.data() + steps[k].copiesEnd, steps[k].shown);
            copy = steps[k].copiesEnd;
        }
        return xcb_flush(own_.get()) > 0 && xcb_connection_has_error(own_.get()) == 0;
    }
    // Once it returns, nothing more is drawn.
    void Stop() {
        if (!own_) return;
        // Asked on Qt's connection, and waited for there: what it asks
        // after comes after it. (Its connection ends with the application.)
        if (gc_ != 0 && qGuiApp != nullptr) std::free(xcb_request_check(qt_, xcb_kill_client_checked(qt_, gc_)));
        own_.reset();
    }
    // The text on screen now, by the clock.
    QString Shown() const {
        const auto due = (Clock::now() - first) / std::chrono::seconds(1);
        if (due < 0) return base;
        return texts[static_cast<std::size_t>(std::min<std::int64_t>(due, std::ssize(texts) - 1))];
    }

    const Clock::time_point first;
    const std::vector<QString> texts;
    const QString base;  // the face's text before
    std::vector<Copy> copies;
    // From the text due when it starts (drawn at once) to the last.
    std::vector<Step> steps;

private:
    // The face's picture is there, as Qt's connection made it.
    bool SameServer(const ServerFace& face, xcb_get_geometry_cookie_t asked) const {
        const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(own_.get(), asked, nullptr), &std::free);
        return geometry && QSize(geometry->width, geometry->height) == face.Place().size() &&
               geometry->depth == face.Depth();
    }
    bool ReadClock() {
        const xcb_query_extension_reply_t* sync = xcb_get_extension_data(own_.get(), &xcb_sync_id);
        if (sync == nullptr || sync->present == 0) return false;
        const xcb_sync_initialize_cookie_t initialized = xcb_sync_initialize(own_.get(), 3, 1);
        const xcb_sync_list_system_counters_cookie_t listed = xcb_sync_list_system_counters(own_.get());
        std::free(xcb_sync_initialize_reply(own_.get(), initialized, nullptr));
        const Reply<xcb_sync_list_system_counters_reply_t> counters(
            xcb_sync_list_system_counters_reply(own_.get(), listed, nullptr), &std::free);
        if (!counters) return false;
        // Read off the wire: xcb's iterator takes the 14 bytes before each
        // name (counter, resolution, name length) for 16.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(counters.get() + 1);
        const std::size_t size = std::size_t{counters->length} * 4;
        std::size_t at = 0;
        for (std::uint32_t i = 0; i < counters->counters_len && at + 14 <= size; ++i) {
            std::uint32_t counter = 0;
            std::uint16_t length = 0;
            std::memcpy(&counter, bytes + at, sizeof counter);
            std::memcpy(&length, bytes + at + 12, sizeof length);
            if (at + 14 + length > size) break;
            if (std::string_view(reinterpret_cast<const char*>(bytes + at + 14), length) == "SERVERTIME")
                serverTime_ = counter;
            at += (14 + std::size_t{length} + 3) & ~std::size_t{3};
        }
        if (serverTime_ == 0) return false;
        const Clock::time_point asked = Clock::now();
        const Reply<xcb_sync_query_counter_reply_t> value(
            xcb_sync_query_counter_reply(own_.get(), xcb_sync_query_counter(own_.get(), serverTime_), nullptr),
            &std::free);
        if (!value) return false;
        clockAt_ = asked + (Clock::now() - asked) / 2;
        serverMs_ = (static_cast<std::int64_t>(value->counter_value.hi) << 32) | value->counter_value.lo;
        return true;
    }

    xcb_connection_t* qt_;
    XConnection own_;
    xcb_gcontext_t gc_ = 0;  // its own, whose client the kill names
    xcb_sync_counter_t serverTime_ = 0;
    std::int64_t serverMs_ = 0;  // the server's clock at clockAt_
    Clock::time_point clockAt_;
};

CountdownPanel::CountdownPanel(const QString& text, QWidget* parent)
    : QLabel(text, parent), text_(text), x_(QtXConnection()), screenReader_(QAccessible::isActive()) {
    setAccessibleName(text);
    // It paints every pixel of itself, so nothing beneath it is repainted
    // with it, and nothing fills its background before it paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QAccessible::installActivationObserver(this);
}

CountdownPanel::~CountdownPanel() {
    QAccessible::removeActivationObserver(this);
    EndAhead();
    Forget();
}

QString CountdownPanel::CountText() const { return ahead_ ? ahead_->Shown() : text_; }

bool CountdownPanel::DrawnByServer() const { return server_ != nullptr; }

CountdownPanel::Cell& CountdownPanel::CellOf(QChar c) {
    auto it = cells_.find(c);
    if (it == cells_.end()) it = cells_.insert(c, Cell{fontMetrics().horizontalAdvance(c), {}});
    return *it;
}

const QPixmap& CountdownPanel::Picture(QChar c) {
    Cell& cell = CellOf(c);
    if (cell.picture.isNull()) {
        // A pixmap is in the display's own format, so that painting one is a copy.
        const QSize size(cell.width, contentsRect().height());
        cell.picture = QPixmap(size * ratio_);
        cell.picture.setDevicePixelRatio(ratio_);
        QPainter painter(&cell.picture);
        painter.fillRect(QRect(QPoint(0, 0), size), palette().brush(backgroundRole()));
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString(c));
    }
    return cell.picture;
}

QVector<int> CountdownPanel::Positions(const QString& text) {
    QVector<int> at;
    at.reserve(text.size() + 1);
    int x = contentsRect().left();
    for (const QChar c : text) {
        at.push_back(x);
        x += CellOf(c).width;
    }
    at.push_back(x);
    return at;
}

void CountdownPanel::Forget() {
    if (server_) LeaveServer(false);
    if (x_ != nullptr && qGuiApp != nullptr)
        for (const Cell& cell : std::as_const(cells_))
            if (cell.held != 0) xcb_free_pixmap(x_, cell.held);
    cells_.clear();
    at_.clear();
    ratio_ = devicePixelRatioF();
}

QRect CountdownPanel::Changed(const QString& text, const QVector<int>& at, const QString& next,
                              QVector<int>& nextAt) {
    // From the first character that differs to the last that differs or has moved.
    qsizetype first = 0;
    while (first < next.size() && first < text.size() && next[first] == text[first]) ++first;
    // The characters before the first that differs stay where they are.
    nextAt.resize(next.size() + 1);
    std::copy(at.cbegin(), at.cbegin() + first + 1, nextAt.begin());
    for (qsizetype i = first; i < next.size(); ++i) nextAt[i + 1] = nextAt[i] + CellOf(next[i]).width;
    qsizetype same = 0;  // unchanged characters at the end, in place
    while (same < next.size() - first && same < text.size() - first &&
           next[next.size() - 1 - same] == text[text.size() - 1 - same] &&
           nextAt[next.size() - 1 - same] == at[text.size() - 1 - same])
        ++same;
    const int from = std::min(nextAt[first], at[first]);
    const int to = std::max(nextAt[next.size() - same], at[text.size() - same]);
    if (to <= from) return {};
    return QRect(from, 0, to - from, height()) & contentsRect();
}

void CountdownPanel::SetCountText(const QString& text) {
    if (EndAhead()) emit AheadEnded();
    if (text == text_) return;
    if (at_.size() != text_.size() + 1) at_ = Positions(text_);
    const QRect changed = Changed(text_, at_, text, next_);
    text_ = text;
    at_.swap(next_);
    setAccessibleName(text);
    if (changed.isEmpty()) return;
    // Drawn now, from the tick: no repaint asked of the widgets, no second turn of the loop.
    if (x_ != nullptr && !serverFailed_ && isVisible() && DrawOnServer(changed)) return;
    update(changed);
}

bool CountdownPanel::RunAhead(Clock::time_point first, std::vector<QString> texts) {
    if (ahead_ && ahead_->first == first && ahead_->texts == texts) return true;
    EndAhead();
    if (screenReader_ || x_ == nullptr || serverFailed_ || !isVisible()) return false;
    if (texts.empty()) return true;
    bool made = false;
    if (!MakeServerFace(made)) return false;
    // The last text due by now is drawn at once, those before it never.
    const auto due = (Clock::now() - first) / std::chrono::seconds(1);
    const auto from = static_cast<qsizetype>(std::clamp<std::int64_t>(due, 0, std::ssize(texts) - 1));
    auto ahead = std::make_unique<Ahead>(x_, first, std::move(texts), text_);
    QString text = text_;
    QVector<int> at = at_;
    QVector<int> nextAt;
    for (auto i = static_cast<std::size_t>(from); i < ahead->texts.size(); ++i) {
        const QString& next = ahead->texts[i];
        const QRect changed = Changed(text, at, next, nextAt);
        if (!changed.isEmpty()) CopiesOf(next, nextAt, changed, ahead->copies);
        ahead->steps.push_back({first + std::chrono::seconds(i), ahead->copies.size(), Device(changed)});
        text = next;
        at.swap(nextAt);
    }
    if (!ahead->Start(*server_)) {
        ahead.reset();
        // Whatever of it reached the face.
        DrawWhole();
        return false;
    }
    ahead_ = std::move(ahead);
    return true;
}

void CountdownPanel::DrawWhole() {
    if (server_) DrawArea(contentsRect());
}

void CountdownPanel::DrawArea(const QRect& area) {
    copies_.clear();
    CopiesOf(text_, at_, area, copies_);
    server_->Draw(copies_.data(), copies_.data() + copies_.size(), Device(area));
    server_->Flush();
}

QRect CountdownPanel::Device(const QRect& area) const {
    const int k = static_cast<int>(ratio_);
    return {area.topLeft() * k, area.size() * k};
}

void CountdownPanel::StopAhead() { EndAhead(); }

bool CountdownPanel::EndAhead() {
    if (!ahead_) return false;
    ahead_->Stop();
    text_ = ahead_->Shown();
    ahead_.reset();
    at_ = Positions(text_);
    setAccessibleName(text_);
    // The face as the clock says, whatever second the server drew last.
    DrawWhole();
    // What Qt holds beneath the server's window, for when it goes.
    update();
    return true;
}

void CountdownPanel::accessibilityActiveChanged(bool active) {
    // A screen reader hears of each new count from the ticks.
    screenReader_ = active;
    if (active && EndAhead()) emit AheadEnded();
}

void CountdownPanel::LeaveServer(bool forGood) {
    if (EndAhead()) emit AheadEnded();
    serverFailed_ = serverFailed_ || forGood;
    if (!server_) return;
    server_.reset();
    // What Qt holds of the panel was not drawn at the ticks the server drew.
    update();
}

QImage CountdownPanel::Face(bool withText) {
    QImage image(size() * ratio_, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    QPainter painter(&image);
    Paint(painter, rect(), withText);
    return image;
}

bool CountdownPanel::MakeServerFace(bool& made) {
    made = false;
    // Pictures at whole multiples of the panel's pixels only.
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::round(ratio) || ratio < 1) {
        LeaveServer(true);
        return false;
    }
    if (ratio_ != ratio) Forget();
    if (at_.size() != text_.size() + 1) at_ = Positions(text_);
    const auto parent = static_cast<xcb_window_t>(window()->internalWinId());
    const QRect place = Device(QRect(mapTo(window(), QPoint(0, 0)), size()));
    if (server_ && (server_->Parent() != parent || server_->Place() != place)) LeaveServer(false);
    if (server_) return true;
    if (parent == 0) return false;
    server_ = ServerFace::Make(x_, parent, place, Face(true), Face(false));
    if (!server_) LeaveServer(true);
    made = server_ != nullptr;
    return made;
}

void CountdownPanel::CopiesOf(const QString& text, const QVector<int>& at, const QRect& area,
                              std::vector<Copy>& copies) {
    const int k = static_cast<int>(ratio_);
    // The span back to the backdrop (the background past the text too), then its characters.
    const QRect span = Device(area);
    copies.push_back({server_->Backdrop(), I16(span.x()), I16(span.y()), I16(span.x()), I16(span.y()),
                      U16(span.width()), U16(span.height())});
    const QRect inside = contentsRect();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (at[i + 1] <= area.left() || at[i] > area.right() || at[i] > inside.right()) continue;
        Cell& cell = CellOf(text[i]);
        if (cell.held == 0) cell.held = server_->Upload(Picture(text[i]).toImage().convertToFormat(QImage::Format_RGB32));
        // Cut at the panel's edge, as Qt's painting clips it.
        const int width = std::min(at[i + 1], inside.right() + 1) - at[i];
        copies.push_back({cell.held, 0, 0, I16(at[i] * k), I16(inside.top() * k), U16(width * k),
                          U16(inside.height() * k)});
    }
}

bool CountdownPanel::DrawOnServer(const QRect& area) {
    bool made = false;
    if (!MakeServerFace(made)) return false;
    if (!made) DrawArea(area);  // a new face shows the text already
    return true;
}

void CountdownPanel::paintEvent(QPaintEvent* event) {
    if (ratio_ != devicePixelRatioF()) Forget();
    // Beneath the server's window, the text it shows.
    if (ahead_)
        if (QString shown = ahead_->Shown(); shown != text_) {
            text_ = std::move(shown);
            at_ = Positions(text_);
        }
    if (at_.size() != text_.size() + 1) at_ = Positions(text_);
    QPainter painter(this);
    Paint(painter, event->rect(), true);
}

void CountdownPanel::Paint(QPainter& painter, const QRect& area, bool withText) {
    const QRect inside = contentsRect();
    if (!inside.contains(area)) {
        painter.fillRect(area, palette().brush(backgroundRole()));
        drawFrame(&painter);
    }
    if (at_.back() > inside.right() + 1) painter.setClipRect(inside);
    for (qsizetype i = 0; withText && i < text_.size(); ++i) {
        if (at_[i + 1] <= area.left() || at_[i] > area.right()) continue;
        painter.drawPixmap(at_[i], inside.top(), Picture(text_[i]));
    }
    // Past the end of the text.
    const QRect rest =
        QRect(QPoint(withText ? at_.back() : inside.left(), inside.top()), inside.bottomRight()) & area;
    if (!rest.isEmpty()) painter.fillRect(rest, palette().brush(backgroundRole()));
}

void CountdownPanel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            Forget();
            break;
        default:
            break;
    }
}

void CountdownPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The face has the panel's size; the cells, its height.
    Forget();
}

void CountdownPanel::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    LeaveServer(false);  // in its new place at the next tick
}

void CountdownPanel::hideEvent(QHideEvent* event) {
    QLabel::hideEvent(event);
    LeaveServer(false);
}

}  // namespace halvorn
