#pragma once

#include "views/shared/screenshot_registry.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <functional>

// Draws every state of the screenshot program offscreen and hands each window it shows (the state
// and any popover it opens as a window of its own) to look, which answers the faults it finds.
// Answers every fault, prefixed with the state's name; a state that builds nothing is a fault.
inline QStringList faultsOverStates(ScreenshotContext& context,
                                    const std::function<QStringList(QWidget* root)>& look) {
    QStringList faults;
    for (const Screenshots::State& state : Screenshots::all()) {
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        QWidget* widget = state.factory(context);
        if (!widget) {
            faults.append(state.name + QStringLiteral(": no widget"));
            continue;
        }
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->show();
        widget->adjustSize();
        QCoreApplication::processEvents();
        QList<QWidget*> roots{widget};
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != widget && window->isVisible() && !before.contains(window))
                roots.append(window);
        for (QWidget* root : std::as_const(roots))
            for (const QString& fault : look(root))
                faults.append(state.name + QStringLiteral(": ") + fault);
        widget->hide();
        delete widget;
    }
    faults.removeDuplicates();
    return faults;
}
