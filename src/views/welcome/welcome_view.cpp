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

using namespace WelcomePaint;

namespace {

constexpr double kTol = Welcome::kTolerance;
constexpr int kBarRight = 20;
constexpr int kBarBottom = 16;
// The rings pulse once every 1.2 to 1.3 s and grow about 20 points a second: 20 steps a second
// move them a point at a time.
constexpr int kPulseFrameMs = 50;
// A pin's ring at the end of its cycle: 20 + 24 points across; a cycle lasts 1.2 s. The pin
// itself is 20 across.
constexpr double kPinRingLargest = 44;
constexpr double kPinRingPeriod = 1.2;
constexpr double kPinRadius = 10;

QPainterPath buttonCapsule(const QRectF& rect) {
    return capsule(rect);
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
    const double h = m_kind == Kind::plain ? 12 : 16;
    const double v = m_kind == Kind::plain ? 6 : 7;
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 2 * h)), int(std::ceil(metrics.height() + 2 * v)));
}

bool WelcomeButton::hitButton(const QPoint& pos) const {
    if (m_kind == Kind::plain)
        return rect().contains(pos);
    return buttonCapsule(QRectF(rect())).contains(QPointF(pos));
}

void WelcomeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(0.35);
    else if (isDown())
        painter.setOpacity(0.7);
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor textColour;
    switch (m_kind) {
    case Kind::primary:
        // Cream is not readable on the brand purple: the deeper one, as the program's own buttons.
        painter.fillPath(buttonCapsule(r), Palette::purpleFill());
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
        painter.setBrush(i <= m_current ? Palette::cream() : Palette::withOpacity(Palette::cream(), 0.25));
        painter.drawEllipse(QRectF(i * 11, top, 6, 6));
    }
}

// Next's pulsing ring, over everything and deaf to the mouse.
class WelcomeView::Ring : public QWidget {
public:
    explicit Ring(WelcomeView* view) : QWidget(view), m_view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double opacity = m_view->ringOpacity();
        WelcomeButton* next = m_view->nextButton();
        if (opacity <= 0 || !next->isVisible())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF button(next->mapTo(m_view, QPoint(0, 0)), QSizeF(next->size()));
        const double scale = m_view->ringScale();
        painter.translate(button.center());
        painter.scale(scale, scale);
        painter.translate(-button.center());
        painter.strokePath(capsule(button.adjusted(1, 1, -1, -1)),
                           QPen(Palette::withOpacity(Palette::cream(), opacity), 2));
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
    connect(m_frameTimer, &QTimer::timeout, this, [this] {
        updateControls();
        update();
        // The clock may have reached a hold: from there only the rings move.
        updateFrameTimer();
    });
    m_pulseTimer->setTimerType(Qt::PreciseTimer);
    m_pulseTimer->setInterval(kPulseFrameMs);
    connect(m_pulseTimer, &QTimer::timeout, this, [this] { update(pulseRegion()); });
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
    return [] {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return double(timer.nsecsElapsed()) / 1e9;
    };
}

double WelcomeView::start() {
    if (!m_start)
        m_start = now();
    return *m_start;
}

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

double WelcomeView::liveTime() {
    return now() - start();
}

std::optional<int> WelcomeView::currentHighlight() {
    return Welcome::currentHighlight(sceneTime());
}

double WelcomeView::ringOpacity() {
    if (m_finished || !clock().held)
        return 0;
    return (1 - Welcome::pulsePhase(liveTime())) * 0.55;
}

double WelcomeView::ringScale() {
    return 1 + 0.22 * Welcome::pulsePhase(liveTime());
}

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

void WelcomeView::back() {
    const double raw = now() - start();
    const auto& holds = Welcome::holdPoints();
    double target;
    if (m_finished) {
        m_holdIdx = int(holds.size()) - 1;
        m_finished = false;
        target = holds.back();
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

void WelcomeView::setMoment(double t, double live, bool finished) {
    m_start = now() - live;
    m_skipped = live - t;
    const auto& holds = Welcome::holdPoints();
    m_holdIdx = 0;
    while (m_holdIdx < int(holds.size()) && holds[size_t(m_holdIdx)] < t - kTol)
        ++m_holdIdx;
    m_finished = finished;
    updateFrameTimer();
    updateControls();
    update();
}

void WelcomeView::restartEndWatch() {
    ++m_run;
    stopEndWatch();
    if (!isVisible() || m_finished)
        return;
    m_watching = true;
    watchEnd(m_watchToken);
}

void WelcomeView::stopEndWatch() {
    ++m_watchToken;
    m_watching = false;
}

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

void WelcomeView::updateFrameTimer() {
    const bool play = isVisible() && !m_finished;
    const bool held = play && clock().held;
    if (play && !held && !m_frameTimer->isActive()) {
        if (QScreen* s = screen(); s && s->refreshRate() > 1)
            m_frameTimer->setInterval(std::max(4, int(std::lround(1000.0 / s->refreshRate()))));
        m_frameTimer->start();
    } else if (!play || held) {
        m_frameTimer->stop();
    }
    if (held && !m_pulseTimer->isActive())
        m_pulseTimer->start();
    else if (!held)
        m_pulseTimer->stop();
}

QRegion WelcomeView::pulseRegion() {
    QRegion region;
    // Next's ring grows to 1.22 times the button, with a 2-point stroke.
    if (m_next->isVisible()) {
        const QRectF button(m_next->mapTo(this, QPoint(0, 0)), QSizeF(m_next->size()));
        const double dx = button.width() * 0.11 + 3;
        const double dy = button.height() * 0.11 + 3;
        region += button.adjusted(-dx, -dy, dx, dy).toAlignedRect();
    }
    // The pins' rings, in the miniature window as the stage places it.
    const double t = sceneTime();
    const double live = liveTime();
    const WelcomeStage stage(t, live);
    const QTransform toView = windowToView(t);
    for (const MockWindow::Pin& pin : MockWindow(t, live, stage.activeHighlight(), WelcomeStage::pinSpots()).pins()) {
        if (!pin.ring)
            continue;
        const double r = std::max(pin.ringDiameter, kPinRingLargest) / 2 + 3;
        region += toView.mapRect(QRectF(pin.centre - QPointF(r, r), QSizeF(2 * r, 2 * r))).toAlignedRect();
    }
    return region & rect();
}

QTransform WelcomeView::windowToView(double t) {
    // As the stage draws it: grown out of the icon point, then placed at its frame.
    const QRectF frame = Welcome::kWindowFrame;
    const double scale = Welcome::windowScale(t);
    QTransform toView;
    toView.translate(Welcome::kIconPoint.x(), Welcome::kIconPoint.y());
    toView.scale(scale, scale);
    toView.translate(-Welcome::kIconPoint.x(), -Welcome::kIconPoint.y());
    toView.translate(frame.x(), frame.y());
    toView.scale(frame.width() / MockWindow::kWidth, frame.height() / MockWindow::kHeight);
    return toView;
}

void WelcomeView::paintHeld(QPainter& painter, const QRegion& region) {
    const double t = sceneTime();
    const std::optional<int> active = Welcome::activeHighlight(t);
    const qreal ratio = devicePixelRatioF();
    if (m_still.isNull() || m_stillTime != t || m_still.devicePixelRatio() != ratio ||
        m_still.deviceIndependentSize() != QSizeF(size())) {
        // A live time at the very end of the pins' cycle draws their rings at no opacity.
        const double ringless =
            active ? Welcome::highlights()[size_t(*active)].start + kPinRingPeriod * (1 - 1e-9) : liveTime();
        m_still = QPixmap(size() * ratio);
        m_still.setDevicePixelRatio(ratio);
        m_still.fill(Qt::transparent);
        QPainter still(&m_still);
        still.setRenderHint(QPainter::Antialiasing);
        still.setClipPath(roundedRect(QRectF(rect()), kCornerRadius));
        WelcomeStage(t, ringless).paint(still);
        m_stillTime = t;
    }
    // Only the parts asked for: a blit of the whole view costs a hundred times more.
    const auto drawStill = [&](const QRect& part) {
        painter.drawPixmap(part, m_still, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    };
    for (const QRect& part : region)
        drawStill(part);

    const MockWindow window(t, liveTime(), active, WelcomeStage::pinSpots());
    const QTransform toView = windowToView(t);
    const double scale = toView.m11();
    QPainterPath above;
    for (const MockWindow::Pin& pin : window.pins()) {
        if (!pin.ring || pin.ringOpacity <= 0)
            continue;
        const QPointF centre = toView.map(pin.centre);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::withOpacity(accent(), pin.ringOpacity), 2.5 * scale));
        const double r = pin.ringDiameter / 2 * scale;
        painter.drawEllipse(centre, r, r);
        // The pin itself, with its white edge, lies over its ring.
        const double badge = (kPinRadius + 1.5) * pin.scale * scale;
        above.addEllipse(centre, badge, badge);
    }
    // So does the row's menu.
    if (window.menuShown())
        above.addRect(toView.mapRect(window.menuRect()).adjusted(-1, -1, 1, 1));
    if (!above.isEmpty()) {
        painter.setClipPath(above, Qt::IntersectClip);
        drawStill(above.boundingRect().toAlignedRect() & region.boundingRect());
    }
}

void WelcomeView::updateControls() {
    const double t = sceneTime();
    const std::optional<int> current = Welcome::currentHighlight(t);
    const bool dots = current.has_value() && !m_finished;
    bool changed = false;
    auto show = [&changed](QWidget* w, bool visible) {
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
    if (changed)
        placeBar();
}

void WelcomeView::placeBar() {
    m_bar->layout()->activate();
    m_bar->adjustSize();
    m_bar->move(width() - kBarRight - m_bar->width(), height() - kBarBottom - m_bar->height());
    m_ring->setGeometry(rect());
    m_ring->raise();
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

void WelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeBar();
    if (!m_watching && !m_finished) {
        m_watching = true;
        watchEnd(m_watchToken);
    }
    updateFrameTimer();
}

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
    m_still = QPixmap();
    m_stillTime = -1;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(roundedRect(QRectF(rect()), kCornerRadius));
    const double t = sceneTime();
    WelcomeStage(t, liveTime()).paint(painter);
}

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
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WelcomeView::mouseMoveEvent(QMouseEvent* event) {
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
