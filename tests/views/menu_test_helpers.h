#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// The texts of a menu's items that are drawn with red pixels, as the menu paints itself.
inline QStringList redMenuItems(QMenu* menu) {
    menu->setAttribute(Qt::WA_DontShowOnScreen);
    menu->show();
    const QImage image = menu->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    QStringList red;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QRect rect = menu->actionGeometry(action);
        bool found = false;
        for (int y = int(rect.top() * ratio); y < int((rect.bottom() + 1) * ratio) && !found; ++y)
            for (int x = int(rect.left() * ratio); x < int((rect.right() + 1) * ratio) && !found; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                found = pixel.alpha() > 200 && pixel.red() > 180 && pixel.green() < 120 && pixel.blue() < 120;
            }
        if (found)
            red.append(action->text());
    }
    menu->hide();
    return red;
}

// Opens a row's context menu as a right click does, runs `whileOpen` inside the menu's own loop,
// then closes the menu with nothing chosen. Says whether the menu came up.
template <typename WhileOpen>
bool withRowMenuOpen(QWidget* row, WhileOpen whileOpen) {
    bool opened = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        opened = true;
        whileOpen();
        if (menu)
            menu->close();
    });
    poll.start();
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &event);
    poll.stop();
    return opened;
}
