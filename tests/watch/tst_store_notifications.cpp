/*
 * Checks what the notification service receives when the store is asked to post: the texts, the
 * link and ids packed into the user info, and whether sound is wanted. A recording service is
 * attached to a store from the fixture, one post is made, and the recorded call is compared with
 * the expected one. The content and sound tests run once per row of their data functions, which Qt
 * Test pairs with them by the _data suffix. A last test covers a store that has no service
 * attached.
 */
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "watch/watchlist_store.h"

#include <QTest>

namespace tst_store_notifications {

namespace {

// The arguments of one post call, in the order post() appends them. The brace initialisation there
// relies on this field order.
struct Posted {
    QString title;
    QString body;
    NotificationUserInfo userInfo;
    bool withSound = false;
};

// Keeps each call in arrival order, so a test can check both how many posts came through and what
// they held.
class RecordingNotifications : public UserNotifications {
public:
    void post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
              bool withSound) override {
        posted.append({title, body, userInfo, withSound});
    }
    QList<Posted> posted;
};

using Fixture = QuietStore;

// Settings are replaced as a whole, so the current ones are read first and a single field is
// changed. Starting from a fresh AppSettings would reset the others.
void setSound(WatchlistStore* store, bool on) {
    AppSettings settings = store->settings();
    settings.notificationSoundEnabled = on;
    store->setSettings(settings);
}

using Sound = WatchlistStore::NotificationSound;

} // namespace

class StoreNotificationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void content_data() {
        QTest::addColumn<std::optional<QUrl>>("link");
        QTest::addColumn<std::optional<QUuid>>("showID");
        QTest::addColumn<std::optional<QUuid>>("movieID");
        QTest::addColumn<NotificationUserInfo>("expected");
        // The id is written in lower case with braces, the expected text in upper case without
        // them. The rows therefore fix the form in which ids are handed over, not just their
        // value.
        const QUuid id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
        const QString text = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
        QTest::newRow("filed episode") << std::optional<QUrl>() << std::optional(id) << std::optional<QUuid>()
                                       << NotificationUserInfo{{QStringLiteral("showID"), text}};
        QTest::newRow("filed film") << std::optional<QUrl>() << std::optional<QUuid>() << std::optional(id)
                                    << NotificationUserInfo{{QStringLiteral("movieID"), text}};
        // All three keys appear side by side. The link is expected fully encoded: the space
        // becomes %20 and ü becomes its UTF-8 bytes, %C3%BC.
        QTest::newRow("everything") << std::optional(QUrl(QStringLiteral("https://example.org/a b?q=ü")))
                                    << std::optional(id) << std::optional(id)
                                    << NotificationUserInfo{
                                           {QStringLiteral("openURL"),
                                            QStringLiteral("https://example.org/a%20b?q=%C3%BC")},
                                           {QStringLiteral("showID"), text},
                                           {QStringLiteral("movieID"), text}};
        // Absent values must leave no key behind, so an empty map is expected rather than keys
        // with empty texts.
        QTest::newRow("nothing") << std::optional<QUrl>() << std::optional<QUuid>() << std::optional<QUuid>()
                                 << NotificationUserInfo{};
    }
    void content() {
        QFETCH(std::optional<QUrl>, link);
        QFETCH(std::optional<QUuid>, showID);
        QFETCH(std::optional<QUuid>, movieID);
        QFETCH(NotificationUserInfo, expected);
        Fixture f;
        RecordingNotifications service;
        f->setUserNotifications(&service);
        f->postNotification(QStringLiteral("Example Show"), QStringLiteral("S01E01 downloaded and sorted."),
                            link, showID, movieID);
        // The count comes first because QCOMPARE leaves the test on a mismatch, and first() must
        // not be called on an empty list.
        QCOMPARE(service.posted.size(), 1);
        QCOMPARE(service.posted.first().title, QStringLiteral("Example Show"));
        QCOMPARE(service.posted.first().body, QStringLiteral("S01E01 downloaded and sorted."));
        QCOMPARE(service.posted.first().userInfo, expected);
    }

    void sound_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<WatchlistStore::NotificationSound>("sound");
        QTest::addColumn<bool>("withSound");
        QTest::newRow("setting on") << true << Sound::followSetting << true;
        QTest::newRow("setting off") << false << Sound::followSetting << false;
        // With Sound::always the setting has no say: false still gives true. Under followSetting
        // the result equals the setting, as the two rows above show.
        QTest::newRow("always, setting off") << false << Sound::always << true;
        QTest::newRow("always, setting on") << true << Sound::always << true;
    }
    void sound() {
        QFETCH(bool, setting);
        QFETCH(WatchlistStore::NotificationSound, sound);
        QFETCH(bool, withSound);
        Fixture f;
        RecordingNotifications service;
        f->setUserNotifications(&service);
        setSound(f.get(), setting);
        f->postNotification(QStringLiteral("t"), QStringLiteral("b"), std::nullopt, QUuid::createUuid(),
                            std::nullopt, sound);
        QCOMPARE(service.posted.size(), 1);
        QCOMPARE(service.posted.first().withSound, withSound);
    }

    // Posts twice without a service: before one was ever set, and after one was set and cleared
    // with nullptr. Neither may crash. The recorder is attached after the first post, so its empty
    // list also shows that the earlier post was not kept back and delivered later.
    void noServiceSet() {
        Fixture f;
        QVERIFY(!f->userNotifications());
        f->postNotification(QStringLiteral("t"), QStringLiteral("b"), std::nullopt, QUuid::createUuid());
        RecordingNotifications service;
        f->setUserNotifications(&service);
        f->setUserNotifications(nullptr);
        f->postNotification(QStringLiteral("t"), QStringLiteral("b"));
        QVERIFY(service.posted.isEmpty());
    }
};

GF_TEST(StoreNotificationsTest)

} // namespace tst_store_notifications

#include "tst_store_notifications.moc"
