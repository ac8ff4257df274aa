/*
 * Records what a clicked notification is about before showing the main window, so the target is
 * already pending by then.
 */
#include "app/notification_navigation.h"

#include "watch/watchlist_store.h"

void navigateFromNotification(WatchlistStore* store, const std::function<void()>& showMainWindow,
                              std::optional<QUuid> showID, std::optional<QUuid> movieID) {
    if (!store)
        return;
    using Target = WatchlistStore::PendingNavigationTarget;
    // With neither id, an earlier pending target stays untouched.
    if (showID)
        store->setPendingNavigation(Target{Target::Kind::show, *showID});
    else if (movieID)
        store->setPendingNavigation(Target{Target::Kind::movie, *movieID});
    if (showMainWindow)
        showMainWindow();
}
