/*
 * Posts the store's notifications: the optional link and ids become a map of user info, which goes
 * with the title, the body and the sound choice to the notification object, if there is one.
 */
#include "model/json_values.h"
#include "watch/user_notifications.h"
#include "watch/watchlist_store.h"

NotificationUserInfo notificationUserInfo(const std::optional<QUrl>& link, const std::optional<QUuid>& showID,
                                          const std::optional<QUuid>& movieID) {
    // A key is present only when its value was given, so its absence means none.
    NotificationUserInfo info;
    if (link)
        info.insert(QStringLiteral("openURL"), link->toString(QUrl::FullyEncoded));
    if (showID)
        info.insert(QStringLiteral("showID"), JsonValues::uuidText(*showID));
    if (movieID)
        info.insert(QStringLiteral("movieID"), JsonValues::uuidText(*movieID));
    return info;
}

void WatchlistStore::postNotification(const QString& title, const QString& body,
                                      const std::optional<QUrl>& link, const std::optional<QUuid>& showID,
                                      const std::optional<QUuid>& movieID, NotificationSound sound) {
    if (!m_userNotifications)
        return;
    // `always` sounds even with the setting off.
    const bool withSound = sound == NotificationSound::always || m_settings.notificationSoundEnabled;
    m_userNotifications->post(title, body, notificationUserInfo(link, showID, movieID), withSound);
}
