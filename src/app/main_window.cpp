/*
 * Draws the frameless main window and turns mouse drags on its strip into window moves. With the
 * magnet on, a mouse event takes a snapshot with magnetState(), lets WindowMagnet::Drag work on
 * that copy, and puts position and magnetized flag back through applyMagnetState(). The visible
 * area is worked out again for each snapshot, so a changed screen or tray place counts from the
 * next event.
 */
#include "app/main_window.h"

#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

KeyableWindow::KeyableWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // Lets the corners that paintEvent() leaves unpainted stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    RoundedMask::install(this, kCornerRadius);
    setWindowTitle(QStringLiteral("Glimmerfen"));
    setFixedSize(kWidth, kHeight);
    m_container = new QWidget(this);
    // The window's size is fixed, so this geometry is set once and needs no resize handling.
    m_container->setGeometry(0, 0, kWidth, kHeight);
    auto* layout = new QVBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
}

void KeyableWindow::setContent(QWidget* content) {
    // deleteLater() waits for the event loop, so the old content can still finish a handler of its
    // own that led to the swap.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    m_container->layout()->addWidget(content);
}

void KeyableWindow::paintEvent(QPaintEvent*) {
    // Rounded corners with a clear background around them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, Palette::paper());
}

QScreen* KeyableWindow::effectiveScreen() const {
    // A widget has no window handle until its native window exists; the primary screen stands in
    // until then.
    if (QWindow* handle = windowHandle(); handle && handle->screen())
        return handle->screen();
    return QGuiApplication::primaryScreen();
}

std::optional<QRectF> KeyableWindow::visibleArea() const {
    QScreen* screen = effectiveScreen();
    if (!screen)
        return std::nullopt;
    const QRectF visible(screen->availableGeometry());
    const QRect item = m_trayItem ? m_trayItem() : QRect();
    // A tray item counts only when its centre lies on this screen. With no source set, the null
    // QRect is empty and ends here too.
    if (item.isEmpty() || !screen->geometry().contains(item.center()))
        return visible;
    return WindowMagnet::usableArea(QRectF(screen->geometry()), visible, QRectF(item));
}

double KeyableWindow::magnetX(double x) const {
    return WindowMagnet::magnetX(visibleArea(), width(), x);
}

void KeyableWindow::setMagnetEnabled(bool enabled) {
    if (enabled == m_magnetEnabled)
        return;
    m_magnetEnabled = enabled;
    m_magnetized = enabled;
    if (enabled) {
        const QPointF origin(magnetX(x()), WindowMagnet::top(visibleArea()));
        move(WindowMagnet::roundPoint(origin).toPoint());
    }
}

WindowMagnet::Window KeyableWindow::magnetState() const {
    WindowMagnet::Window state;
    state.origin = QPointF(pos());
    state.size = QSizeF(size());
    state.visible = visibleArea();
    state.magnetEnabled = m_magnetEnabled;
    state.isMagnetized = m_magnetized;
    return state;
}

void KeyableWindow::applyMagnetState(const WindowMagnet::Window& state) {
    m_magnetized = state.isMagnetized;
    const QPoint origin = WindowMagnet::roundPoint(state.origin).toPoint();
    // Small drags often round to the point the window is already on: x 100.3 gives 100, and a
    // window at 100 with the same y is not moved.
    if (origin != pos())
        move(origin);
}

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
}

void WindowDragArea::setPlain(bool plain) {
    if (m_plain == plain)
        return;
    m_plain = plain;
    update();
}

void WindowDragArea::paintEvent(QPaintEvent*) {
    if (m_plain)
        return;
    // A faint band with a hairline under it, so the handle reads as the window's title bar.
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::ink(), 0.04));
    // The hairline is the last pixel row: at a height of 30 it fills y = 29.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::withOpacity(Palette::ink(), 0.12));
}

KeyableWindow* WindowDragArea::magnetWindow() const {
    // Null both for another kind of window and for a magnet that is off.
    auto* keyable = qobject_cast<KeyableWindow*>(window());
    return keyable && keyable->magnetEnabled() ? keyable : nullptr;
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    KeyableWindow* keyable = magnetWindow();
    if (!keyable) {
        // Magnet off: the window system moves the window (the only way on Wayland).
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        return;
    }
    WindowMagnet::Window state = keyable->magnetState();
    // Global coordinates, because the window moves under the pointer and local ones would shift
    // with it.
    m_drag.press(state, event->globalPosition());
    keyable->applyMagnetState(state);
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    KeyableWindow* keyable = magnetWindow();
    // Checked on every move, so switching the magnet off in mid-drag stops the strip from moving
    // the window at the next event.
    if (!keyable || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    WindowMagnet::Window state = keyable->magnetState();
    // The phase origins are kept unrounded; the window itself sits on whole points.
    m_drag.move(state, event->globalPosition());
    keyable->applyMagnetState(state);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_drag.dragging = false;
    // Not magnetWindow(): a drag begun under the magnet must still reach release() when the magnet
    // was switched off before the button came up.
    auto* keyable = qobject_cast<KeyableWindow*>(window());
    if (!keyable)
        return;
    WindowMagnet::Window state = keyable->magnetState();
    m_drag.release(state);
    keyable->applyMagnetState(state);
}

MainWindowPlaceholder::MainWindowPlaceholder(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_dragArea = new WindowDragArea(this);
    layout->addWidget(m_dragArea);
    // The stretch takes the remaining height and keeps the strip at the top.
    layout->addStretch(1);
}
