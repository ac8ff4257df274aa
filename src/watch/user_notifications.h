#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// Which series, film or link a notification is about, read back when the user clicks it.
// Keys: "openURL" (an absolute link), "showID" and "movieID" (upper-case UUID text).
using NotificationUserInfo = QMap<QString, QString>;

// The user info for a notification: only the entries that are given.
NotificationUserInfo notificationUserInfo(const std::optional<QUrl>& link, const std::optional<QUuid>& showID,
                                          const std::optional<QUuid>& movieID);

// The desktop's notification service as the store sees it; the shell implements it and tests
// replace it. A post returns at once and never reports a failure.
class UserNotifications {
public:
    virtual ~UserNotifications() = default;
    // withSound: the desktop's usual notification sound plays with it; otherwise it is silent.
    virtual void post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
                      bool withSound) = 0;
};
