/*
 * Runs a view's refresh at once or leaves it to the view's next Show event, folding several held
 * requests into one run.
 */
#include "views/shared/shown_refresh.h"

#include <QEvent>
#include <QWidget>

ShownRefresh::ShownRefresh(QWidget* view, std::function<void()> refresh)
    : QObject(view), m_view(view), m_refresh(std::move(refresh)), m_seen(view->isVisible()) {
    view->installEventFilter(this);
}

bool ShownRefresh::hold() {
    if (!m_seen || m_view->isVisible())
        return false;
    m_held = true;
    return true;
}

void ShownRefresh::request() {
    if (!hold())
        m_refresh();
}

bool ShownRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::Show) {
        m_seen = true;
        if (m_held) {
            // Cleared before the call, so that a hold recorded during the refresh is not wiped
            // out.
            m_held = false;
            m_refresh();
        }
    }
    return QObject::eventFilter(watched, event);
}
