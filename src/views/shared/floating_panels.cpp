/*
 * Makes the frameless panels of the add flows, works out where they go and draws the poster
 * bubble. Placement turns Qt rectangles into y-up ones with flipped(), computes and clamps an
 * origin there, and converts back in moveTo(). The mouse handlers of KeyPanel share m_dragOffset,
 * which holds a value only during a drag.
 */
#include "views/shared/floating_panels.h"

#include "model/palette.h"
#include "views/shared/add_form_panel.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"
#include "views/shared/rounded_mask.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The panel has no parent, so whoever makes it must also delete it. The layout reparents the
// content to the panel, and the content is deleted with it.
KeyPanel::KeyPanel(QWidget* content, bool movable, int width, int height)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_content(content), m_movable(movable), m_theme(Palette::currentTheme()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(Palette::applicationPalette(m_theme));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    resize(width, height);
    move(0, 0);    RoundedMask::install(this, kCornerRadius);
}

void KeyPanel::mousePressEvent(QMouseEvent* event) {
    if (m_movable && event->button() == Qt::LeftButton) {
        // Remembers where the panel was gripped: a press at (500, 300) on a panel at (450, 280)
        // stores (50, 20), and a mouse at (510, 310) then moves the panel to (460, 290).
        m_dragOffset = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void KeyPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void KeyPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing any button ends the drag, not just the left one.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

MoveObserver::MoveObserver(QWidget* window, std::function<void()> onMove)
    : m_window(window), m_onMove(std::move(onMove)) {
    window->installEventFilter(this);
}

MoveObserver::~MoveObserver() {
    // The pointer is null if the window was deleted first.
    if (m_window)
        m_window->removeEventFilter(this);
}

bool MoveObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Move && m_onMove)
        m_onMove();
    // The event is only observed; the base class returns false, so the window still receives it.
    return QObject::eventFilter(watched, event);
}

namespace PanelPlacement {

namespace {
qreal screenBottom() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return 0;
    const QRect g = primary->geometry();
    // The axis for flipping on every screen. Adding y and height avoids QRect::bottom(), which is
    // one less than the true edge.
    return qreal(g.y()) + qreal(g.height());
}
} // namespace

QPointF rounded(QPointF point) {
    return QPointF(std::round(point.x()), std::round(point.y()));
}

QPointF clampedInside(QPointF origin, QSizeF size, const QRectF& visible, qreal margin) {
    qreal x = std::max(origin.x(), visible.left() + margin);
    qreal y = std::max(origin.y(), visible.top() + margin);
    // The upper bound comes last and wins: a width of 120 in a frame from 0 to 100 with margin 4
    // gives 4, then -24, so the right edge stays inside at 96 and the left one overhangs.
    x = std::min(x, visible.left() + visible.width() - size.width() - margin);
    y = std::min(y, visible.top() + visible.height() - size.height() - margin);
    return QPointF(x, y);
}

QPointF firstOrigin(QSizeF size, const std::optional<QRectF>& anchor, const QRectF& visible) {
    const QRectF a = anchor.value_or(visible);
    // An anchor whose middle is at 500 puts the top at 667, so a form 400 high gets the origin
    // 267. Without an anchor the visible frame stands in for it.
    const QPointF origin(a.center().x() - size.width() * 0.5, a.center().y() + kFormTopAboveMiddle - size.height());
    return rounded(clampedInside(origin, size, visible, kFormMargin));
}

QPointF resultsOrigin(const QRectF& form, QSizeF size, const QRectF& visible) {
    // In these coordinates top() is the smaller y, the bottom edge.
    const qreal formBottom = form.top();
    const qreal formTop = form.top() + form.height();
    const qreal formRight = form.left() + form.width();
    QPointF origin;
    // With the form's bottom at 300 and the screen's at 0, results 250 high fit below at 42, while
    // 350 would end at -58 and go beside the form. The test leaves out the margin, so the clamp
    // may take up to 4 from the gap.
    if (visible.top() <= formBottom - kGap - size.height())
        origin = QPointF(form.left(), formBottom - kGap - size.height());
    else if (formRight + kGap + size.width() <= visible.left() + visible.width())
        origin = QPointF(formRight + kGap, formTop - size.height());
    else
        origin = QPointF(form.left() - kGap - size.width(), formTop - size.height());
    return rounded(clampedInside(origin, size, visible, kNeighbourMargin));
}

QPointF posterOrigin(const QRectF& form, QSizeF size, const QRectF& visible) {
    // Without room on the left the clamp shifts the poster right, over the form if need be.
    const QPointF origin(form.left() - kGap - size.width(), form.top() + form.height() - size.height());
    return rounded(clampedInside(origin, size, visible, kNeighbourMargin));
}

int posterWidth(qreal formHeight) {
    return int(std::round(2.0 * formHeight / 3.0));
}

QRectF flipped(const QRectF& rect) {
    // With a screen bottom of 1080, y 100 and height 200 become 780, and 780 becomes 100 again.
    return QRectF(rect.x(), screenBottom() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF visibleFrame(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRectF();
    return flipped(QRectF(screen->availableGeometry()));
}

QRectF frameOf(const QWidget* widget) {
    return flipped(QRectF(widget->frameGeometry()));
}

// A frame at (10, 20) of 300 by 200 with margins left 5, top 6, right 7 and bottom 8 becomes (15,
// 28) of 288 by 186.
QRectF shownPart(const QRectF& frame, const QMargins& clear) {
    // y up: the bottom margin raises the rectangle's origin.
    return QRectF(frame.x() + clear.left(), frame.y() + clear.bottom(), frame.width() - clear.left() - clear.right(),
                  frame.height() - clear.top() - clear.bottom());
}

QRectF cardOf(const QWidget* form) {
    const QRectF frame = frameOf(form);
    const auto* panel = qobject_cast<const KeyPanel*>(form);
    // Only a KeyPanel that holds an AddFormPanel has the clear margins to take off.
    if (!panel || !qobject_cast<const AddFormPanel*>(panel->content()))
        return frame;
    return shownPart(frame, AddFormPanel::kClearMargins);
}

void moveTo(QWidget* widget, QPointF origin) {
    // The frame's size is used because move() positions the frame's corner, not the client area's.
    const QRectF qt = flipped(QRectF(origin, QSizeF(widget->frameGeometry().size())));
    widget->move(int(std::lround(qt.x())), int(std::lround(qt.y())));
}

} // namespace PanelPlacement

namespace FloatingPanels {

KeyPanel* makePanel(QWidget* content, bool movable, int width, int height) {
    return new KeyPanel(content, movable, width, height);
}

void placePanel(QWidget* panel, const QWidget* anchor) {
    // The anchor's screen counts, since the new panel may still lie on another one.
    const QRectF visible = PanelPlacement::visibleFrame(anchor ? anchor : panel);
    std::optional<QRectF> anchorFrame;
    if (anchor)
        anchorFrame = PanelPlacement::frameOf(anchor);
    PanelPlacement::moveTo(panel, PanelPlacement::firstOrigin(QSizeF(panel->size()), anchorFrame, visible));
}

void placeResults(QWidget* form, QWidget* results) {
    if (!form || !results)
        return;
    // Starting from the card puts the gap next to what shows, not next to the clear margin around
    // it.
    PanelPlacement::moveTo(results, PanelPlacement::resultsOrigin(PanelPlacement::cardOf(form),
                                                                  QSizeF(results->size()),
                                                                  PanelPlacement::visibleFrame(form)));
}

void placePoster(QWidget* form, QWidget* poster) {
    if (!form || !poster)
        return;
    PanelPlacement::moveTo(poster, PanelPlacement::posterOrigin(PanelPlacement::frameOf(form),
                                                                QSizeF(poster->size()),
                                                                PanelPlacement::visibleFrame(form)));
}

void keepKeyboardAway(KeyPanel* panel) {
    // The attribute covers the moment of showing, the flag later clicks. Call this before the
    // panel is shown, since changing a window flag hides a visible one.
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
}

} // namespace FloatingPanels

PosterBubbleImage::PosterBubbleImage(QUrl url, PosterLoader* loader, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_loader(loader ? loader : PosterLoader::shared()) {
    const auto repaintFor = [this](const QUrl& done) {
        // The loader's signals can concern other URLs, so only this bubble's own causes a repaint.
        if (done == m_url)
            update();
    };
    connect(m_loader, &PosterLoader::loaded, this, repaintFor);
    connect(m_loader, &PosterLoader::failed, this, repaintFor);
    // The result is not used here; the call asks for the image before the first paint, with the
    // signals already connected.
    m_loader->image(m_url);
}

bool PosterBubbleImage::hasImage() const {
    return m_loader && !m_loader->image(m_url).isNull();
}

void PosterBubbleImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), KeyPanel::kCornerRadius, KeyPanel::kCornerRadius);
    painter.setClipPath(clip);
    // Each paint asks the loader again, as the widget keeps no image of its own. If the loader is
    // gone, the placeholder is drawn.
    const QImage image = m_loader ? m_loader->image(m_url) : QImage();
    if (image.isNull()) {
        painter.fillRect(rect(), Palette::withOpacity(Palette::black(), 0.15));
        return;
    }
    // Fill the bubble, keeping the aspect ratio; the clip cuts what overflows.
    const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // A 200 by 300 image in a 100 by 180 bubble is scaled to 120 by 180 and starts at x -10,
    // losing 10 on each side.
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.drawImage(target, image);
}
