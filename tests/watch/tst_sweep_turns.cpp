#include "cycle_test_helpers.h"

#include "support/test_registry.h"

#include <QTest>

namespace tst_sweep_turns {

namespace {

const QStringList names{QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")};

// Every series of `names` has its episode 2 at 1080p; adds are held so that no answer comes.
void offerEpisodes(CycleFixture& f) {
    f.holdAdds = true;
    f.index->setAnswer([](const TorrentQuery& q) {
        return QList<RawHit>{hit(QString(q.text).replace(u' ', u'.') + QStringLiteral(".S01E02.1080p.WEB"))
                                 .seeders(12)
                                 .source(QStringLiteral("Knaben"))};
    });
}

QList<Show> followed() {
    QList<Show> shows;
    for (const QString& name : names) {
        Show show = makeShow(name);
        show.downloadedEpisodes = {QStringLiteral("S01E01")};
        shows.append(show);
    }
    return shows;
}

QString found(const QString& name) {
    return QStringLiteral("Found: %1 S01E02 via Knaben (12 seeders)").arg(name);
}

} // namespace

// A sweep applies its results one series per event-loop turn.
class SweepTurnsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneSeriesPerTurn() {
        CycleFixture f;
        offerEpisodes(f);
        auto store = f.make();
        store->setShows(followed());

        // Each new line posts a mark: a mark between two series' lines is a turn between them.
        QStringList seen;
        QObject context;
        connect(store.get(), &WatchlistStore::activityChanged, &context, [&] {
            const QString line = store->activity().first().message;
            seen.append(line);
            if (line.startsWith(QLatin1String("Found: ")))
                QMetaObject::invokeMethod(&context, [&seen] { seen.append(QStringLiteral("turn")); }, Qt::QueuedConnection);
        });
        store->startCheckCycle(false);
        QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        QTRY_COMPARE(seen.count(QStringLiteral("turn")), 3);

        QCOMPARE(seen, (QStringList{QStringLiteral("Checking 3 series…"), found("Alpha"), QStringLiteral("turn"),
                                    found("Bravo"), QStringLiteral("turn"), found("Charlie"), QStringLiteral("turn")}));
        for (const Show& show : store->shows())
            QCOMPARE(show.lastCheckedAt, f.clock.now());
        QCOMPARE(store->secondsUntilNextCheck(), 3600);
    }

    // A download the user starts while a sweep applies its results is no older download of the
    // sweep's: the series applied after it leave it running.
    void userGrabBetweenTwoSeriesSurvives() {
        CycleFixture f;
        offerEpisodes(f);
        f.holdAdds = false;
        auto store = f.make();
        store->setShows(followed());
        FeedMatch picked = makeMatch(store->shows().at(1), QStringLiteral("S01E02"));
        picked.torrentTitle = QStringLiteral("Bravo.S01E02.720p.WEB");
        picked.magnetURL = magnetOf(picked.torrentTitle);
        picked.userPicked = true;
        const QString pickedHash = hashOf(picked.torrentTitle);

        // Once Alpha is applied, the user grabs Bravo's episode and its add is answered.
        bool grabbed = false;
        QObject context;
        connect(store.get(), &WatchlistStore::activityChanged, &context, [&] {
            if (grabbed || store->activity().first().message != found("Alpha"))
                return;
            grabbed = true;
            store->grab(picked);
            QVERIFY(QTest::qWaitFor([&] { return store->activeDownloads().contains(pickedHash); }, 5000));
        });
        store->startCheckCycle(false);
        QTRY_VERIFY_WITH_TIMEOUT(!store->isChecking(), 5000);
        QTest::qWait(100);

        QVERIFY(grabbed);
        QVERIFY(store->activeDownloads().value(pickedHash).userPicked);
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-remove")).isEmpty());
        QCOMPARE(store->activeDownloads().size(), 3);
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 3);
        for (const DownloadRecord& record : store->history())
            QVERIFY2(!record.detail, qPrintable(record.title));
    }

    // The store goes between two series' turns: the rest is left undone, and nothing touches it.
    void storeGoneBetweenTurns() {
        CycleFixture f;
        offerEpisodes(f);
        auto store = f.make();
        store->setShows(followed());

        QStringList seen;
        QObject context;
        connect(store.get(), &WatchlistStore::activityChanged, &context, [&] {
            const QString line = store->activity().first().message;
            seen.append(line);
            if (line.startsWith(QLatin1String("Found: ")))
                QMetaObject::invokeMethod(&context, [&store] { store.reset(); }, Qt::QueuedConnection);
        });
        store->startCheckCycle(false);
        QTRY_VERIFY(!store);
        QTest::qWait(100);
        QCOMPARE(seen, (QStringList{QStringLiteral("Checking 3 series…"), found("Alpha")}));
    }
};

GF_TEST(SweepTurnsTest)

} // namespace tst_sweep_turns

#include "tst_sweep_turns.moc"
