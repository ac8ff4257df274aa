#include "views/shared/rounded_mask.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QPolygon>
#include <QWidget>

#if defined(GF_WITH_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>
#define GF_HAS_XCB 1
#endif

namespace RoundedMask {

namespace {

std::optional<bool>& forcedCompositing() {
    static std::optional<bool> value;
    return value;
}

#ifdef GF_HAS_XCB
bool x11Compositing(xcb_connection_t* connection) {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}
#endif

// Sets the mask after every resize and show of the window it watches.
class MaskKeeper : public QObject {
public:
    MaskKeeper(QWidget* window, Shape shape) : QObject(window), m_window(window), m_shape(std::move(shape)) {
        window->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Cut to its shape, the window has no clear pixels left to show: it is filled first, so
        // that gaps between its parts and the half-clear edges of rounded corners drawn over it
        // do not come out black.
        if (watched == m_window && event->type() == QEvent::Paint && !m_window->mask().isEmpty()) {
            QPainter painter(m_window);
            painter.setClipRegion(m_window->mask());
            painter.fillRect(m_window->rect(), m_window->palette().color(QPalette::Window));
        }
        // A move too: a popover's arrow follows its anchor.
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                                    event->type() == QEvent::Move))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        if (!compositing())
            m_window->setMask(region(m_shape(m_window->size())));
        else if (!m_window->mask().isEmpty())
            m_window->clearMask();
    }

    QWidget* m_window;
    Shape m_shape;
};

} // namespace

bool compositing() {
    if (forcedCompositing())
        return *forcedCompositing();
#ifdef GF_HAS_XCB
    // Only windows on an X server; the offscreen platform may hold a connection of its own.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        return x11Compositing(x11->connection());
#endif
    return true;
}

void setCompositingForTesting(std::optional<bool> compositing) {
    forcedCompositing() = compositing;
}

QRegion region(const QPainterPath& shape) {
    // Whole pixels: one whose centre lies inside the outline is kept.
    return QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
}

QPainterPath roundedRect(QSize size, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return path;
}

void install(QWidget* window, Shape shape) {
    new MaskKeeper(window, std::move(shape));
}

void install(QWidget* window, qreal radius, int margin) {
    install(window, [radius, margin](QSize size) {
        return roundedRect(size - QSize(2 * margin, 2 * margin), radius).translated(margin, margin);
    });
}

} // namespace RoundedMask

// Kept to this file when several sources are compiled as one.
#undef GF_HAS_XCB
