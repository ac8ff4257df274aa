#pragma once

#include <QUuid>
#include <functional>
#include <optional>

class WatchlistStore;

// What a click on a notification does in the shell: the series (which wins) or else the film becomes
// the store's pending navigation, and the main window is shown in every case. No store (the shell is
// going away): nothing happens.
void navigateFromNotification(WatchlistStore* store, const std::function<void()>& showMainWindow,
                              std::optional<QUuid> showID, std::optional<QUuid> movieID);
