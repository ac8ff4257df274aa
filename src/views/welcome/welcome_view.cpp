/*
 * Runs the welcome guide as a widget: it keeps the clock, paints the scene and drives the button
 * bar. Guide time is the time since the start less m_skipped, stopped at the hold point m_holdIdx
 * names; next, back, replay and setMoment move it by changing those values. After each change
 * updateFrameTimer picks a timer: the frame timer repaints everything while the guide plays, and
 * the pulse timer repaints only the rings while it is held. In the held state paintEvent lays a
 * cached picture, the pin rings and a cached cover in that order, and the Ring child draws Next's
 * ring above them. A coroutine polls the clock and switches the view to its finished state.
 */
#include "views/welcome/welcome_view.h"

#include "views/shared/palette_colors.h"
#include "views/welcome/how_to_guide.h"
#include "views/welcome/mock_window.h"
#include "views/welcome/welcome_paint.h"
#include "views/welcome/welcome_stage.h"
#include "views/welcome/welcome_timeline.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTransform>

#include <QCoroTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <type_traits>

using namespace WelcomePaint;

namespace {

constexpr double kTol = Welcome::kTolerance;
constexpr int kBarRight = 20;
constexpr int kBarBottom = 16;
// The rings pulse once every 1.2 to 1.3 s and grow about 20 points a second: 20 steps a second
// move them a point at a time.
constexpr int kPulseFrameMs = 50;
// Next's ring grows to this many times the button.
constexpr double kNextRingLargest = 1.22;
// Pictures are laid in bands of at most this many pixel rows: Qt hands a blend of a hundred rows
// or more to worker threads, and waking them costs far more than the blend.
constexpr int kBandRows = 40;

QPainterPath buttonCapsule(const QRectF& rect) {
    return capsule(rect);
}

// The whole pixels inside a rectangle.
QRect inward(const QRectF& r) {
    // Rounds inwards so that no partly covered pixel is included. QRect's right and bottom are
    // inclusive, hence the -1: a span from 1.2 to 4.8 gives pixels 2 and 3. A span too small for a
    // whole pixel gives an empty rectangle, which adds nothing to a region.
    return QRect(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                 QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
}

// dx and dy are half extents, so the result is twice as wide and high.
QRectF around(QPointF centre, double dx, double dy) {
    return QRectF(centre.x() - dx, centre.y() - dy, 2 * dx, 2 * dy);
}

// Lays the parts of a picture whose top-left corner sits at `at` that fall within `region`.
template <typename Picture>
void lay(QPainter& painter, const QRegion& region, const Picture& picture, QPointF at) {
    const qreal ratio = picture.devicePixelRatio();
    const QRectF area(at, picture.deviceIndependentSize());
    // Bands are counted in points, so the pixel limit is divided by the ratio: 20 points at a
    // ratio of 2. At least 1 keeps the loop below advancing.
    const int band = std::max(1, int(kBandRows / ratio));
    for (const QRect& whole : region) {
        const QRect part = whole & area.toAlignedRect();
        // An empty intersection has its bottom above its top, so the loop is skipped.
        for (int y = part.top(); y <= part.bottom(); y += band) {
            const QRectF piece(part.left(), y, part.width(), std::min(band, part.bottom() + 1 - y));
            // The target rectangle is in points but the source rectangle is in the picture's own
            // pixels, hence the factor.
            const QRectF source((piece.topLeft() - at) * ratio, piece.size() * ratio);
            if constexpr (std::is_same_v<Picture, QPixmap>)
                painter.drawPixmap(piece, picture, source);
            else
                painter.drawImage(piece, picture, source);
        }
    }
}

// Draws a translucent stroke over `reach` (the view's points) onto a painter whose origin lies
// at `origin` in the view, within `region`. Blended straight onto the frame, Qt would wake its
// worker threads for it; drawn as it is into a clear picture of its own and laid over the frame,
// it gives the same pixels without them.
void drawStroke(QPainter& painter, const QRegion& region, QPoint origin, const QRect& reach, qreal ratio,
                const std::function<void(QPainter&)>& stroke) {
    // Moves the reach from the view's coordinates into the painter's before cutting it to what
    // needs repainting.
    const QRegion parts = region & reach.translated(-origin);
    if (parts.isEmpty())
        return;
    // One picture serves every stroke and grows to the largest size asked for, so a pulse does not
    // allocate. It is shared state, so strokes must be drawn one at a time on one thread, as
    // widget painting is.
    static QImage picture;
    const QSize pixels(int(std::ceil(reach.width() * ratio)), int(std::ceil(reach.height() * ratio)));
    if (picture.width() < pixels.width() || picture.height() < pixels.height() || picture.devicePixelRatio() != ratio) {
        picture = QImage(pixels.expandedTo(picture.size()), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
    }
    // Clears the previous stroke, which would otherwise show through where the new one does not
    // cover it.
    picture.fill(Qt::transparent);
    {
        // The scope ends this painter before the picture is read below. After the translation the
        // callback can draw in the view's coordinates.
        QPainter p(&picture);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-reach.topLeft());
        stroke(p);
    }
    lay(painter, parts, picture, reach.topLeft() - origin);
}

} // namespace

// ---- Buttons and dots ----

WelcomeButton::WelcomeButton(const QString& title, Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind) {
    setText(title);
    setFont(WelcomePaint::font(12, kind == Kind::plain ? QFont::Medium : QFont::DemiBold));
    // Keys belong to the view: Return must not press whichever button has focus.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WelcomeButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const QSize pad = padding();
    // padding() packs two separate distances into a QSize: its width is the space left and right,
    // its height the space above and below.
    const double h = pad.width();
    const double v = pad.height();
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 2 * h)), int(std::ceil(metrics.height() + 2 * v)));
}

// The rectangle the label's glyphs cover, worked out for the centred text that paintEvent draws.
// The cache is keyed on the size alone, so it relies on the text and font staying as the
// constructor set them.
QRect WelcomeButton::inkRect() const {
    if (m_inkFor != size()) {
        const QFontMetricsF metrics(font());
        const QRectF ink = metrics.tightBoundingRect(text());
        const double left = (width() - metrics.horizontalAdvance(text())) / 2;
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        // A pixel or two for the text's own rounding of its place.
        m_ink = ink.translated(left, baseline).toAlignedRect().adjusted(-2, -2, 2, 2);
        m_inkFor = size();
    }
    return m_ink;
}

// Pill-shaped buttons take clicks only within their outline, not in the corners of their
// rectangle; a plain one has no outline and takes its whole rectangle.
bool WelcomeButton::hitButton(const QPoint& pos) const {
    if (m_kind == Kind::plain)
        return rect().contains(pos);
    return buttonCapsule(QRectF(rect())).contains(QPointF(pos));
}

void WelcomeButton::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(0.35);
    else if (isDown())
        painter.setOpacity(0.7);
    // Insets by half the 1.5-point pen so that the stroke stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor textColour;
    switch (m_kind) {
    case Kind::primary:
        // Cream is not readable on the brand purple: the deeper one, as the program's own buttons.
        painter.fillPath(buttonCapsule(r), Palette::purpleFill());
        // Stroking the filled shape too gives it the same outer size as the outlined secondary
        // buttons.
        painter.strokePath(buttonCapsule(r), QPen(Palette::purpleFill(), 1.5));
        textColour = Palette::cream();
        break;
    case Kind::secondary:
        painter.strokePath(buttonCapsule(r), QPen(white(0.45), 1.5));
        textColour = Palette::desktopQuietText();
        break;
    case Kind::plain:
        textColour = Palette::desktopSecondaryText();
        break;
    }
    // Laying out the label costs more than the rest: a pulse that draws the ring about the
    // button draws its rim only.
    if (!event->region().intersects(inkRect()))
        return;
    painter.setFont(font());
    painter.setPen(textColour);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

WelcomeStepDots::WelcomeStepDots(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WelcomeStepDots::sizeHint() const {
    const int count = int(Welcome::highlights().size());
    // Five 6-point dots 5 apart, then 4 points of room.
    return QSize(count * 6 + (count - 1) * 5 + 4, 6);
}

// The early return matters because updateControls calls this on every frame while the dots are
// shown.
void WelcomeStepDots::setCurrent(int index) {
    if (index == m_current)
        return;
    m_current = index;
    update();
}

void WelcomeStepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int count = int(Welcome::highlights().size());
    const double top = (height() - 6) / 2.0;
    for (int i = 0; i < count; ++i) {
        // Every dot up to the current one is lit, so the row reads as progress: index 2 lights
        // three.
        painter.setBrush(i <= m_current ? Palette::cream() : Palette::withOpacity(Palette::cream(), 0.25));
        painter.drawEllipse(QRectF(i * 11, top, 6, 6));
    }
}

// Next's pulsing ring, over everything and deaf to the mouse; as large as the ring grows.
class WelcomeView::Ring : public QWidget {
public:
    explicit Ring(WelcomeView* view) : QWidget(view), m_view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // Works in the view's coordinates: drawStroke is told where this widget lies and shifts the
    // picture to match. Scaling about the button's centre also thickens the pen, which
    // nextRingReach and nextRingRegion allow for.
    void paintEvent(QPaintEvent* event) override {
        const double opacity = m_view->ringOpacity();
        if (opacity <= 0 || !m_view->nextButton()->isVisible())
            return;
        QPainter painter(this);
        const QRectF button = m_view->nextRingButton();
        const double scale = m_view->ringScale();
        drawStroke(painter, event->region(), pos(), geometry(), devicePixelRatioF(), [&](QPainter& p) {
            p.translate(button.center());
            p.scale(scale, scale);
            p.translate(-button.center());
            // The 1-point inset puts the outer edge of the 2-point stroke on the button's own edge
            // at scale 1.
            p.strokePath(capsule(button.adjusted(1, 1, -1, -1)), QPen(Palette::withOpacity(Palette::cream(), opacity), 2));
        });
    }

private:
    WelcomeView* m_view;
};

// ---- The view ----

WelcomeView::WelcomeView(std::function<void()> onSkip, std::function<void()> onFinish, TimeSource now,
                         QWidget* parent)
    : QWidget(parent),
      m_onSkip(std::move(onSkip)),
      m_onFinish(std::move(onFinish)),
      m_howTo([] { openHowToGuide(); }),
      m_now(now ? std::move(now) : systemTimeSource()),
      m_frameTimer(new QTimer(this)),
      m_pulseTimer(new QTimer(this)) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    // All the buttons share one layout and are shown or hidden by state; hidden ones take no room,
    // so this single order serves both the playing and the finished bar.
    m_bar = new QWidget(this);
    auto* layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_dots = new WelcomeStepDots(m_bar);
    m_replay = new WelcomeButton(QStringLiteral("Replay"), WelcomeButton::Kind::secondary, m_bar);
    m_howToButton = new WelcomeButton(QStringLiteral("How-To Guide"), WelcomeButton::Kind::secondary, m_bar);
    m_skip = new WelcomeButton(QStringLiteral("Skip"), WelcomeButton::Kind::plain, m_bar);
    m_back = new WelcomeButton(QStringLiteral("Back"), WelcomeButton::Kind::secondary, m_bar);
    m_next = new WelcomeButton(QStringLiteral("Next"), WelcomeButton::Kind::primary, m_bar);
    m_gotIt = new WelcomeButton(QStringLiteral("Got it"), WelcomeButton::Kind::primary, m_bar);
    // Finished: Replay, How-To Guide, Back, Got it. Playing: dots, How-To Guide, Skip, Back, Next.
    for (QWidget* item : {static_cast<QWidget*>(m_dots), static_cast<QWidget*>(m_replay),
                          static_cast<QWidget*>(m_howToButton), static_cast<QWidget*>(m_skip),
                          static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_next),
                          static_cast<QWidget*>(m_gotIt)})
        layout->addWidget(item, 0, Qt::AlignVCenter);
    m_ring = new Ring(this);

    connect(m_replay, &QAbstractButton::clicked, this, [this] { replay(); });
    connect(m_howToButton, &QAbstractButton::clicked, this, [this] {
        if (m_howTo)
            m_howTo();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [this] {
        if (m_onSkip)
            m_onSkip();
    });
    connect(m_back, &QAbstractButton::clicked, this, [this] { back(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { next(); });
    connect(m_gotIt, &QAbstractButton::clicked, this, [this] {
        if (m_onFinish)
            m_onFinish();
    });

    m_frameTimer->setTimerType(Qt::PreciseTimer);
    m_frameTimer->setInterval(16);
    // The order lets the last frame before a hold set the controls and ask for a full repaint
    // before this timer stops. That repaint then finds the pulse timer running and builds the held
    // picture.
    connect(m_frameTimer, &QTimer::timeout, this, [this] {
        updateControls();
        update();
        // The clock may have reached a hold: from there only the rings move.
        updateFrameTimer();
    });
    m_pulseTimer->setTimerType(Qt::PreciseTimer);
    m_pulseTimer->setInterval(kPulseFrameMs);
    connect(m_pulseTimer, &QTimer::timeout, this, [this] { pulse(); });
    // The bar at the clock's start; the clock itself starts at the first frame.
    m_dots->hide();
    m_replay->hide();
    m_gotIt->hide();
    m_back->setEnabled(false);
    placeBar();
}

// A waiting end watch sees the view gone through its QPointer guard.
WelcomeView::~WelcomeView() = default;

WelcomeView::TimeSource WelcomeView::systemTimeSource() {
    // The timer is static, so all sources made here share one monotonic clock that starts at the
    // first reading. Only differences between readings carry meaning.
    return [] {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return double(timer.nsecsElapsed()) / 1e9;
    };
}

// Starts the clock on first use and returns the same moment until replay or setMoment replaces it.
double WelcomeView::start() {
    if (!m_start)
        m_start = now();
    return *m_start;
}

// Returns the guide time and whether it is held. Time keeps running underneath a hold: with
// m_holdIdx 0 and e at 16.2 the answer is 14.9, held, until next or back changes the index or the
// offset. Past the last hold nothing stops it. The very first reading can be slightly negative,
// because now is read before the start is set; sceneTime raises it to 0.
WelcomeView::ClockReading WelcomeView::clock(double now) {
    const double e = now - start() - m_skipped;
    const auto& holds = Welcome::holdPoints();
    if (m_holdIdx < int(holds.size()) && e >= holds[size_t(m_holdIdx)] - kTol)
        return {holds[size_t(m_holdIdx)], true};
    return {e, false};
}

WelcomeView::ClockReading WelcomeView::clock() {
    return clock(now());
}

double WelcomeView::sceneTime() {
    if (m_finished)
        return Welcome::kFinalFrame;
    return Welcome::sane(clock().time);
}

// Leaves m_skipped out, so it keeps running through holds and does not jump with next or back.
// That is what keeps the rings moving over a still scene.
double WelcomeView::liveTime() {
    return now() - start();
}

std::optional<int> WelcomeView::currentHighlight() {
    return Welcome::currentHighlight(sceneTime());
}

// Visible only during a hold, fading from 0.55 to 0 over each pulse while ringScale grows.
double WelcomeView::ringOpacity() {
    if (m_finished || !clock().held)
        return 0;
    return (1 - Welcome::pulsePhase(liveTime())) * 0.55;
}

double WelcomeView::ringScale() {
    return 1 + (kNextRingLargest - 1) * Welcome::pulsePhase(liveTime());
}

// Moves on by shifting m_skipped, so the clock itself is untouched. Before 13.6 it jumps to the
// first highlight. Otherwise it sets the time to the pending hold and passes it: held at 14.9 with
// e at 20, m_skipped grows by 5.1 and play resumes from 14.9. Pressed at 14.0, it jumps ahead to
// 14.9 without stopping. With no hold left it changes nothing and the guide runs to its end.
void WelcomeView::next() {
    const double e = now() - start() - m_skipped;
    const auto& holds = Welcome::holdPoints();
    if (e < Welcome::kFirstStart) {
        m_skipped += e - Welcome::kFirstStart;
    } else if (m_holdIdx < int(holds.size())) {
        m_skipped += e - holds[size_t(m_holdIdx)];
        ++m_holdIdx;
    }
    updateFrameTimer();
    updateControls();
    update();
}

// Lands on the hold of the previous highlight, so the view is held at once with its card complete.
// From the finished state that is the last hold, 20.3; from the first highlight or earlier it is
// the first caption card at 11.6.
void WelcomeView::back() {
    const double raw = now() - start();
    const auto& holds = Welcome::holdPoints();
    double target;
    if (m_finished) {
        m_holdIdx = int(holds.size()) - 1;
        m_finished = false;
        target = holds.back();
        // The watch ended when the guide finished and must be started again. m_finished has to be
        // false by now, or restartEndWatch returns without starting one.
        restartEndWatch();
    } else {
        const std::optional<int> k = Welcome::currentHighlight(Welcome::sane(clock().time));
        if (k && *k >= 1) {
            m_holdIdx = *k - 1;
            target = holds[size_t(*k - 1)];
        } else {
            m_holdIdx = 0;
            target = Welcome::kHereItIs;
        }
    }
    // Chosen so that raw - m_skipped equals the target, whatever had been skipped before.
    m_skipped = raw - target;
    updateFrameTimer();
    updateControls();
    update();
}

void WelcomeView::replay() {
    m_start = now();
    m_skipped = 0;
    m_holdIdx = 0;
    m_finished = false;
    restartEndWatch();
    updateFrameTimer();
    updateControls();
    update();
}

// Puts the view at a given guide time and live time. Taking live off the current time makes
// liveTime() return it, and live - t as the offset makes the guide time t.
void WelcomeView::setMoment(double t, double live, bool finished) {
    m_start = now() - live;
    m_skipped = live - t;
    const auto& holds = Welcome::holdPoints();
    m_holdIdx = 0;
    // Passes over the holds before t. One equal to t stays pending, so a moment exactly on a hold
    // reads as held.
    while (m_holdIdx < int(holds.size()) && holds[size_t(m_holdIdx)] < t - kTol)
        ++m_holdIdx;
    m_finished = finished;
    updateFrameTimer();
    updateControls();
    update();
}

// Replaces any running watch. A hidden or finished view gets none; showEvent starts one when an
// unfinished view appears.
void WelcomeView::restartEndWatch() {
    ++m_run;
    stopEndWatch();
    if (!isVisible() || m_finished)
        return;
    m_watching = true;
    watchEnd(m_watchToken);
}

void WelcomeView::stopEndWatch() {
    // A coroutine asleep cannot be cancelled from here, but it finds its token outdated when it
    // wakes and ends itself.
    ++m_watchToken;
    m_watching = false;
}

// Polls every 200 ms, so the finish comes up to about that long after 20.85. Holds stop at 20.3 at
// the latest, so a held guide does not finish by itself. It ends after finishing; back and replay
// start a new one.
QCoro::Task<> WelcomeView::watchEnd(int token) {
    QPointer<WelcomeView> self(this);
    while (true) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        // The view may be gone, or the watch replaced, while it waited.
        if (!self || self->m_watchToken != token)
            co_return;
        if (self->clock().time >= Welcome::kEnd - kTol) {
            self->m_finished = true;
            self->m_watching = false;
            self->updateFrameTimer();
            self->updateControls();
            self->update();
            co_return;
        }
    }
}

bool WelcomeView::frameTimerActive() const {
    return m_frameTimer->isActive();
}

bool WelcomeView::pulseTimerActive() const {
    return m_pulseTimer->isActive();
}

// Keeps at most one of the two timers running: frames while playing, pulses while held, neither
// when hidden or finished. Call it after any change to the clock, the finished flag or visibility,
// and before the repaint, since paintEvent chooses its path by the pulse timer.
void WelcomeView::updateFrameTimer() {
    const bool play = isVisible() && !m_finished;
    const bool held = play && clock().held;
    if (play && !held && !m_frameTimer->isActive()) {
        // Matches the screen's refresh rate: 60 Hz gives 17 ms and 144 Hz gives 7. The floor of 4
        // ms caps it at 250 frames a second.
        if (QScreen* s = screen(); s && s->refreshRate() > 1)
            m_frameTimer->setInterval(std::max(4, int(std::lround(1000.0 / s->refreshRate()))));
        m_frameTimer->start();
    } else if (!play || held) {
        m_frameTimer->stop();
    }
    if (held && !m_pulseTimer->isActive()) {
        // Regions remembered from an earlier hold belong to other ring positions and would only
        // add needless repainting.
        m_lastPins = QRegion();
        m_lastNext = QRegion();
        m_pulseTimer->start();
    }
    else if (!held)
        m_pulseTimer->stop();
}

void WelcomeView::pulse() {
    // Next's ring moves a third as fast as a pin's and fades more slowly: every second step
    // moves it as far as each step moves a pin's.
    QRegion now = pinRingsRegion();
    // The old area is repainted with the new one, or the previous ring would stay behind where the
    // new one does not reach.
    QRegion dirty = now + m_lastPins;
    m_lastPins = now;
    if (++m_pulses % 2 == 0) {
        now = nextRingRegion();
        dirty += now + m_lastNext;
        m_lastNext = now;
    }
    update(dirty);
}

QRectF WelcomeView::nextRingButton() const {
    return QRectF(m_next->mapTo(this, QPoint(0, 0)), QSizeF(m_next->size()));
}

// The largest area the ring covers, used as the Ring widget's geometry. The scaled half size gains
// half the scaled stroke and a point for antialiasing: for a button 60 wide, 29 * 1.22 + 1.22 + 1
// = 37.6 on each side of the centre.
QRect WelcomeView::nextRingReach() const {
    const QRectF button = nextRingButton();
    const double s = kNextRingLargest;
    return around(button.center(), (button.width() / 2 - 1) * s + s + 1, (button.height() / 2 - 1) * s + s + 1)
        .toAlignedRect();
}

QRegion WelcomeView::pulseRegion() {
    return nextRingRegion() + pinRingsRegion();
}

QRegion WelcomeView::nextRingRegion() {
    QRegion region;
    // Next's ring: a capsule around the button's, less a point, with a 2-point stroke, grown
    // about its centre. Inside it lies the label, which stays as it is.
    if (m_next->isVisible() && ringOpacity() > 0) {
        const QRectF button = nextRingButton();
        const QPointF c = button.center();
        const double s = ringScale();
        const double hw = (button.width() / 2 - 1) * s;
        const double hh = (button.height() / 2 - 1) * s;
        const double radius = std::min(hw, hh);
        // The inner edge of the stroke, with a point to spare.
        const double hole = std::max(0.0, radius - s - 1);
        const double straight = std::max(0.0, hw - radius);
        // Takes two rectangles out of the outer box: the straight middle at its full inner height,
        // and a wider, lower one reaching into the round ends. The factor of about 0.707 gives the
        // corner of a square inscribed in a circle, so neither touches the stroke.
        region += QRegion(around(c, hw + s + 1, hh + s + 1).toAlignedRect()) -
                  QRegion(inward(around(c, straight, std::max(0.0, hh - s - 1)))) -
                  QRegion(inward(around(c, straight + hole * M_SQRT1_2, hole * M_SQRT1_2)));
    }
    return region & rect();
}

QRegion WelcomeView::pinRingsRegion() {
    QRegion region;
    // The pins' rings, in the miniature window as the stage places it; the badges inside them
    // stay as they are.
    const double t = sceneTime();
    const double live = liveTime();
    const QTransform toView = windowToView(t);
    // The horizontal scale stands for lengths in both directions, which holds only while the
    // window is placed with even scaling and no rotation.
    const double scale = toView.m11();
    for (const MockWindow::Pin& pin :
         MockWindow(t, live, Welcome::activeHighlight(t), WelcomeStage::pinSpots()).pins()) {
        if (!pin.ring)
            continue;
        // The stroke reaches as far inwards from the ring's line as outwards.
        const QPointF centre = toView.map(pin.centre);
        const double radius = pin.ringDiameter / 2 * scale;
        const double reach = MockWindow::pinRingReach(pin) * scale + 1;
        // Mirrors the outer reach about the ring's line: radius 16 and reach 18 leave a hole of
        // radius 14.
        const double hole = std::max(0.0, 2 * radius - reach);
        region += QRegion(around(centre, reach, reach).toAlignedRect()) -
                  QRegion(inward(around(centre, hole * M_SQRT1_2, hole * M_SQRT1_2)));
    }
    return region & rect();
}

// Uses the default icon point and frame, as the WelcomeStage objects built in this view do. They
// must agree, or the rings would part from the pins in the picture.
QTransform WelcomeView::windowToView(double t) {
    QTransform toView;
    WelcomeStage::placeWindow(toView, t);
    return toView;
}

// Builds what a hold needs once: the whole scene without rings, and a cover cut from it for the
// parts that lie over the rings. The live time stops just short of a full cycle because at exactly
// 1.2 s the phase wraps to 0 and the ring would be drawn at its strongest, 0.8.
void WelcomeView::keepStill(double t) {
    const std::optional<int> active = Welcome::activeHighlight(t);
    const qreal ratio = devicePixelRatioF();
    // A live time at the very end of the pins' cycle draws their rings at no opacity.
    const double ringless =
        active ? Welcome::highlights()[size_t(*active)].start + Welcome::kPinRingPeriod * (1 - 1e-9) : liveTime();
    m_still = QPixmap(size() * ratio);
    m_still.setDevicePixelRatio(ratio);
    m_still.fill(Qt::transparent);
    {
        QPainter still(&m_still);
        still.setRenderHint(QPainter::Antialiasing);
        still.setClipPath(roundedRect(QRectF(rect()), kCornerRadius));
        WelcomeStage(t, ringless).paint(still);
    }
    m_stillTime = t;

    // The pins' badges, with their white edge, lie over their rings; so does the row's menu.
    const MockWindow window(t, ringless, active, WelcomeStage::pinSpots());
    const QTransform toView = windowToView(t);
    const double scale = toView.m11();
    QPainterPath above;
    for (const MockWindow::Pin& pin : window.pins()) {
        if (!pin.ring)
            continue;
        const double badge = MockWindow::pinBadgeReach(pin) * scale;
        above.addEllipse(toView.map(pin.centre), badge, badge);
    }
    if (window.menuShown())
        above.addRect(toView.mapRect(window.menuRect()).adjusted(-1, -1, 1, 1));
    m_cover = QImage();
    if (above.isEmpty())
        return;
    // The cover is only as large as the badges and menu together; m_coverAt remembers where it
    // goes back.
    const QRect box = above.boundingRect().toAlignedRect();
    m_cover = QImage(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    m_cover.setDevicePixelRatio(ratio);
    m_cover.fill(Qt::transparent);
    m_coverAt = box.topLeft();
    QPainter cover(&m_cover);
    cover.setRenderHint(QPainter::Antialiasing);
    cover.translate(-box.topLeft());
    cover.setClipPath(above);
    cover.drawPixmap(QRectF(box), m_still, QRectF(QPointF(box.topLeft()) * ratio, QSizeF(box.size()) * ratio));
}

void WelcomeView::paintHeld(QPainter& painter, const QRegion& region) {
    const double t = sceneTime();
    const qreal ratio = devicePixelRatioF();
    // Comparing times exactly works because a held clock returns the hold point itself, the same
    // value on each pulse. A new hold, scale factor or size rebuilds the picture.
    if (m_still.isNull() || m_stillTime != t || m_still.devicePixelRatio() != ratio ||
        m_still.deviceIndependentSize() != QSizeF(size()))
        keepStill(t);
    // Only the parts asked for: a blit of the whole view costs a hundred times more.
    lay(painter, region, m_still, QPointF(0, 0));

    const QTransform toView = windowToView(t);
    const double scale = toView.m11();
    for (const MockWindow::Pin& pin :
         MockWindow(t, liveTime(), Welcome::activeHighlight(t), WelcomeStage::pinSpots()).pins()) {
        if (!pin.ring || pin.ringOpacity <= 0)
            continue;
        const QPointF centre = toView.map(pin.centre);
        const double reach = MockWindow::pinRingReach(pin) * scale + 1;
        drawStroke(painter, region, QPoint(0, 0), around(centre, reach, reach).toAlignedRect(), ratio,
                   [&](QPainter& p) { MockWindow::paintPinRing(p, pin, centre, scale); });
    }
    if (!m_cover.isNull())
        lay(painter, region, m_cover, QPointF(m_coverAt));
}

// Sets the bar from the current time and the finished flag. It runs on every frame, so it acts
// only on differences.
void WelcomeView::updateControls() {
    const double t = sceneTime();
    const std::optional<int> current = Welcome::currentHighlight(t);
    const bool dots = current.has_value() && !m_finished;
    bool changed = false;
    auto show = [&changed](QWidget* w, bool visible) {
        // isVisibleTo asks about the control's own state. isVisible would be false for all of them
        // while the view is hidden, and each call would look like a change.
        if (w->isVisibleTo(w->parentWidget()) != visible) {
            w->setVisible(visible);
            changed = true;
        }
    };
    show(m_dots, dots);
    if (dots)
        m_dots->setCurrent(*current);
    show(m_replay, m_finished);
    show(m_howToButton, true);
    show(m_skip, !m_finished);
    show(m_back, true);
    show(m_next, !m_finished);
    show(m_gotIt, m_finished);
    const bool backEnabled = m_finished || t >= Welcome::kHereItIs - kTol;
    if (m_back->isEnabled() != backEnabled)
        m_back->setEnabled(backEnabled);
    // Showing or hiding a button changes the bar's width, so it must be anchored again and the
    // ring moved with Next.
    if (changed)
        placeBar();
}

// The order matters: the layout is brought up to date so that adjustSize measures the buttons now
// shown, the bar is moved to the bottom right by its new size, and only then is the ring placed
// from Next's final position.
void WelcomeView::placeBar() {
    m_bar->layout()->activate();
    m_bar->adjustSize();
    m_bar->move(width() - kBarRight - m_bar->width(), height() - kBarBottom - m_bar->height());
    m_ring->setGeometry(nextRingReach());
    m_ring->raise();
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

void WelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeBar();
    // The m_watching test prevents a second watch from running beside the first.
    if (!m_watching && !m_finished) {
        m_watching = true;
        watchEnd(m_watchToken);
    }
    updateFrameTimer();
}

// Stops the repainting and the watch but not the clock, so guide time goes on while hidden, up to
// the next hold.
void WelcomeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopEndWatch();
    m_frameTimer->stop();
    m_pulseTimer->stop();
}

void WelcomeView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_pulseTimer->isActive()) {
        paintHeld(painter, event->region());
        return;
    }
    // Drops the held pictures as soon as play resumes. Scene times are at least 0, so -1 matches
    // none of them.
    m_still = QPixmap();
    m_stillTime = -1;
    m_cover = QImage();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(roundedRect(QRectF(rect()), kCornerRadius));
    const double t = sceneTime();
    WelcomeStage(t, liveTime()).paint(painter);
}

// Return goes through click(), so it behaves exactly like pressing the button shown. Escape calls
// the skip callback in the finished state as well.
void WelcomeView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_finished)
            m_gotIt->click();
        else
            m_next->click();
        return;
    case Qt::Key_Escape:
        if (m_onSkip)
            m_onSkip();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// The panel has no title bar: its background drags it.
void WelcomeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Keeps the pointer's distance from the window's corner: pressed at (500, 300) with the
        // window at (400, 200), the offset is (100, 100), and a move to (520, 310) puts the window
        // at (420, 210). Global positions are needed because the view moves with its window.
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WelcomeView::mouseMoveEvent(QMouseEvent* event) {
    // Without an offset the press did not begin on the view's background, and the movement is left
    // to the base class.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void WelcomeView::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
