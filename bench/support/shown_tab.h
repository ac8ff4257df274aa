#pragma once

#include "bench_main.h"
#include "views/shared/screenshot_registry.h"
#include "watch/watchlist_store.h"

#include <QApplication>
#include <QLocale>

#include <memory>
#include <utility>

// A list tab of the main window shown offscreen at its usual size, over the store of a light
// screenshot context (fixed now, no network). The benchmark fills the store, then calls showView().
template <class View>
struct ShownTab {
    ShownTab() : context(AppTheme::light) {}

    WatchlistStore& store() { return context.store(); }
    template <class... Args>
    void showView(Args&&... args) {
        view = std::make_unique<View>(context.store(), std::forward<Args>(args)...);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(600, 470);
        view->show();
    }
    // The tab's refresh and the layout it asks for, as after a store change.
    void settle() {
        view->refreshNow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    ScreenshotContext context;
    std::unique_ptr<View> view;
};

// What one download poll changes: a history record's progress, and the status of the followed
// item (a Show or a Movie) that it belongs to. setItems stores the changed list.
template <class Item, class SetItems>
void movePolledProgress(WatchlistStore& store, qsizetype record, double progress, QList<Item> items,
                        SetItems setItems) {
    QList<DownloadRecord> history = store.history();
    history[record].progress = progress;
    for (Item& item : items)
        if (item.id == history[record].showID)
            item.status.progress = history[record].progress;
    store.setHistory(std::move(history));
    setItems(std::move(items));
}

// What the event loop does after a change before the user sees it: queued refreshes, layouts,
// timers due now. A few turns, since one turn's work may queue the next.
inline void turnEventLoop() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Widgets taken away are deleted by the event loop later; here, outside the measured time.
inline void deleteRetired() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The list tabs run in UTC and US English, as their screenshots are drawn.
inline int runTabBenchmarks(int argc, char** argv) {
    qputenv("TZ", "UTC");
    return runBenchmarks<QApplication>(
        argc, argv, [] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
}
