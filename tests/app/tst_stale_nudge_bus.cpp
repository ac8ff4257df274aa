/*
 * Sends a stale-download nudge from a quiet store through a real Notifier to a fake server on a
 * private bus, then clicks it. It checks the text, the sound hints, that a repeated request posts
 * nothing more, and that the click names either the show or the movie, never both.
 */
#include "app/notifier.h"
#include "support/fake_notification_server.h"
#include "support/private_bus.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_stale_nudge_bus {

namespace {

const QUuid seriesID(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
const QUuid filmID(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"));

} // namespace

// The stale-download nudge as the desktop's notification server gets it, and what a click on
// it names.
class StaleNudgeBusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nudge_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<QString>("body");
        // The episode row puts angle brackets in the show name, so escaping on the way to the
        // server would change the body and fail the comparison.
        QTest::newRow("film") << true << QStringLiteral("Heat (1995) hasn’t moved in a while — check it in Glimmerfen.");
        QTest::newRow("episode") << false
                                 << QStringLiteral("Example <Show> S01E01 hasn’t moved in a while — check it in Glimmerfen.");
    }
    void nudge() {
        QFETCH(bool, film);
        QFETCH(QString, body);
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeNotificationServer server(bus.connect(QStringLiteral("server")));
        QVERIFY(server.claim());
        QuietStore store;
        Notifier notifier(bus.connect(QStringLiteral("app")));
        store->setUserNotifications(&notifier);
        std::optional<QUuid> tappedShow;
        std::optional<QUuid> tappedMovie;
        int taps = 0;
        notifier.onTap = [&](std::optional<QUuid> s, std::optional<QUuid> m) {
            ++taps;
            tappedShow = s;
            tappedMovie = m;
        };

        // The sound comes with the nudge even when the user turned notification sounds off.
        AppSettings settings = store->settings();
        settings.staleNudgeDays = 3;
        settings.notificationSoundEnabled = false;
        store->setSettings(settings);
        DownloadRecord record;
        record.id = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        // A film's id travels in showID too, with "Movie" as the episode. The tap must still hand
        // it back as the movie id, which is checked at the end.
        record.showID = film ? filmID : seriesID;
        record.showName = film ? QStringLiteral("Heat (1995)") : QStringLiteral("Example <Show>");
        record.episode = film ? QStringLiteral("Movie") : QStringLiteral("S01E01");
        record.addedAt = store.clock.now().addDays(-5);
        // Stuck for exactly the three days set above, so the record sits right on the limit.
        record.stuckSince = store.clock.now().addDays(-3);
        store->setHistory({record});

        // Asked twice for the same record; only one notification may come of it.
        store->notifyStaleDownload(record.id);
        store->notifyStaleDownload(record.id);
        QTRY_COMPARE(server.calls().size(), 1);
        const NotifyCall call = server.calls().first();
        QCOMPARE(call.summary, QStringLiteral("Download stuck"));
        // The fake server reads no markup, so the name comes through as it is.
        QCOMPARE(call.body, body);
        QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
        QVERIFY(!call.hints.contains(QStringLiteral("suppress-sound")));
        // The click must wait until the notifier has learned the id from the server's reply.
        QTRY_VERIFY(notifier.openNotifications().contains(call.id));

        server.emitActionInvoked(call.id);
        QTRY_COMPARE(taps, 1);
        QCOMPARE(tappedShow, film ? std::nullopt : std::optional(seriesID));
        QCOMPARE(tappedMovie, film ? std::optional(filmID) : std::nullopt);
        // The earlier wait ended as soon as one call was there, so a late second one could have
        // gone unseen. This gives it time to arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(server.calls().size(), 1);
        // The notifier is declared after the store and so destroyed first; without this the store
        // would be left holding a dangling pointer.
        store->setUserNotifications(nullptr);
    }
};

GF_TEST(StaleNudgeBusTest)

} // namespace tst_stale_nudge_bus

#include "tst_stale_nudge_bus.moc"
