#include "own_daemon_helpers.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString showID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray downloadsFile(const QStringList& hashes) {
    QJsonObject downloads;
    for (const QString& hash : hashes)
        downloads.insert(hash, QJsonObject{{"showID", showID}, {"episodeCode", "S01E01"}});
    return QJsonDocument(downloads).toJson();
}

QJsonObject historyRecord(const QString& id, bool seeding, bool unfiled = false) {
    return QJsonObject{{"id", id},       {"showID", showID},         {"showName", "Show"},
                       {"episode", "S01E01"}, {"title", "Show.S01E01"}, {"addedAt", 700000000.0},
                       {"state", "sorted"}, {"progress", 1.0},         {"rateBytes", 0},
                       {"isSeeding", seeding}, {"unfiled", unfiled}};
}

QStringList messages(const WatchlistStore& store) {
    QStringList out;
    for (const ActivityEntry& entry : store.activity())
        out.append(entry.message);
    return out;
}

QJsonObject sessionOf(OwnDaemon& daemon) {
    return daemon.call(QStringLiteral("session-get")).value(QStringLiteral("arguments")).toObject();
}

} // namespace

// Pause and the session options against the engine's own daemon, crashes included.
class PauseDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pauseStopsEveryTorrentAndHoldsAcrossACrash() {
        // Values a daemon falls back to when it loses what it was told.
        OwnDaemon daemon({{"seedRatioLimited", true}, {"ratio-limit-enabled", true}, {"ratio-limit", 2.0},
                          {"queue-stalled-enabled", false}, {"queue-stalled-minutes", 30}});
        QString error;
        if (!daemon.start(&error))
            QSKIP(qPrintable(error));
        const auto a = daemon.addTorrent(QStringLiteral("a.mkv"), false);
        const auto b = daemon.addTorrent(QStringLiteral("b.mkv"), false);
        QVERIFY(a && b);
        put(daemon.state(QStringLiteral("downloads.json")), downloadsFile({*a}));
        put(daemon.state(QStringLiteral("history.json")),
            QJsonDocument(QJsonArray{historyRecord(*b, true)}).toJson());
        QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().value(*a) != 0 && daemon.statuses().value(*b) != 0, 10000);

        auto store = daemon.makeStore();
        // What start-up does after the first start.
        QCoro::waitFor(store->pushSeedRatioToEngine(false, 0, 5));
        QJsonObject session = sessionOf(daemon);
        QCOMPARE(session.value("seedRatioLimited"), QJsonValue(false));
        QCOMPARE(session.value("seedRatioLimit").toDouble(), 0.0);
        QCOMPARE(session.value("queue-stalled-enabled"), QJsonValue(true));
        QCOMPARE(session.value("queue-stalled-minutes").toInt(), 5);

        store->setPaused(true);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.statuses().value(*a, -1), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.statuses().value(*b, -1), 0, 10000);
        store->flushStateFiles();
        QFile settings(daemon.state(QStringLiteral("settings.json")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(settings.readAll()).object().value("paused"), QJsonValue(true));

        // A crash loses the session options and may bring torrents back running.
        QVERIFY2(daemon.crashAndWaitForRestart(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(sessionOf(daemon).value("queue-stalled-minutes").toInt(), 5, 15000);
        session = sessionOf(daemon);
        QCOMPARE(session.value("seedRatioLimited"), QJsonValue(false));
        QCOMPARE(session.value("queue-stalled-enabled"), QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().size() == 2 && daemon.statuses().value(*a, -1) == 0 &&
                                     daemon.statuses().value(*b, -1) == 0,
                                 15000);

        store->setPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT(daemon.statuses().value(*a) != 0 && daemon.statuses().value(*b) != 0, 10000);
        QCOMPARE(messages(*store).mid(0, 2),
                 (QStringList{"Resumed", "Paused: no checks or downloads until you resume"}));
    }
};

// Leftover torrents and the re-pointing after the folder rename, on the engine's own daemon.
class HousekeepingDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leftovers_data() {
        QTest::addColumn<int>("leftovers");
        QTest::addColumn<QString>("line"); // empty: nothing logged
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "Tidied up 1 leftover torrent in the engine";
        QTest::newRow("three") << 3 << "Tidied up 3 leftover torrents in the engine";
    }
    void leftovers() {
        QFETCH(int, leftovers);
        QFETCH(QString, line);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            QSKIP(qPrintable(error));
        const auto active = daemon.addTorrent(QStringLiteral("active.mkv"), true);
        const auto seeding = daemon.addTorrent(QStringLiteral("seeding.mkv"), true);
        const auto unfiled = daemon.addTorrent(QStringLiteral("unfiled.mkv"), true);
        QVERIFY(active && seeding && unfiled);
        QStringList extra;
        for (int i = 0; i < leftovers; ++i) {
            const auto hash = daemon.addTorrent(QStringLiteral("left%1.mkv").arg(i), true);
            QVERIFY(hash);
            extra.append(*hash);
        }
        put(daemon.state(QStringLiteral("downloads.json")), downloadsFile({*active}));
        // A finished record that no longer seeds owns nothing: its torrent is one of the leftovers.
        QJsonArray history{historyRecord(*seeding, true), historyRecord(*unfiled, false, true)};
        if (!extra.isEmpty())
            history.append(historyRecord(extra.first(), false));
        put(daemon.state(QStringLiteral("history.json")), QJsonDocument(history).toJson());

        auto store = daemon.makeStore();
        const qsizetype before = store->activity().size();
        QCoro::waitFor(store->removeLeftoverTorrents(5));
        const QHash<QString, int> left = daemon.statuses();
        QCOMPARE(left.size(), 3);
        QVERIFY(left.contains(*active) && left.contains(*seeding) && left.contains(*unfiled));
        if (line.isEmpty()) {
            QCOMPARE(store->activity().size(), before);
        } else {
            QCOMPARE(store->activity().size(), before + 1);
            QCOMPARE(store->activity().first().message, line);
            QVERIFY(store->activity().first().kind == ActivityEntry::Kind::check);
        }
    }

    void addsUnderWayAreKept() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            QSKIP(qPrintable(error));
        const auto adding = daemon.addTorrent(QStringLiteral("adding.mkv"), true);
        QVERIFY(adding);
        auto store = daemon.makeStore();
        store->noteAddStarted(adding->toUpper());
        QCoro::waitFor(store->removeLeftoverTorrents(0));
        QVERIFY(daemon.statuses().contains(*adding));
        store->noteAddEnded(*adding);
        QCoro::waitFor(store->removeLeftoverTorrents(0));
        QVERIFY(!daemon.statuses().contains(*adding));
    }

    void unreadableStateFilesLeaveTorrentsAlone_data() {
        QTest::addColumn<bool>("downloadsBroken");
        QTest::addColumn<bool>("historyBroken");
        QTest::addColumn<QString>("line");
        QTest::newRow("downloads") << true << false
                                   << "Left the download engine's torrents alone — downloads.json could not be read";
        QTest::newRow("history") << false << true
                                 << "Left the download engine's torrents alone — history.json could not be read";
        QTest::newRow("both") << true << true
                              << "Left the download engine's torrents alone — downloads.json and history.json "
                                 "could not be read";
    }
    void unreadableStateFilesLeaveTorrentsAlone() {
        QFETCH(bool, downloadsBroken);
        QFETCH(bool, historyBroken);
        QFETCH(QString, line);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            QSKIP(qPrintable(error));
        const auto hash = daemon.addTorrent(QStringLiteral("kept.mkv"), true);
        QVERIFY(hash);
        if (downloadsBroken)
            put(daemon.state(QStringLiteral("downloads.json")), "{\"broken\": ");
        if (historyBroken)
            put(daemon.state(QStringLiteral("history.json")), "[1, 2");
        auto store = daemon.makeStore();
        QCoro::waitFor(store->removeLeftoverTorrents(5));
        QVERIFY(daemon.statuses().contains(*hash));
        QCOMPARE(store->activity().first().message, line);
        QCOMPARE(messages(*store).count(line), 1);
    }

    void anotherDaemonOnThePortIsLeftAlone() {
        // A daemon of another configuration folder that happens to accept our credentials.
        OwnDaemon own;
        TestDaemon::Options options;
        options.userName = own.engine().rpcCredentials().userName;
        options.password = own.engine().rpcCredentials().password;
        TestDaemon foreign(options);
        QVERIFY2(foreign.start(), qPrintable(foreign.errorString()));
        TransmissionEngine pointedAtIt(QString(), own.folders().root(), own.folders().state(), foreign.rpcPort());
        TransmissionClient client(foreign.clientOptions());
        const auto added = QCoro::waitFor(client.rpc(QJsonObject{
            {"method", "torrent-add"},
            {"arguments", QJsonObject{{"filename", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
                                      {"paused", true}}}}));
        QVERIFY(added);
        QDir().mkpath(pointedAtIt.downloadDir());
        put(pointedAtIt.downloadDir() + QStringLiteral("/stray.txt"), "x");

        WatchlistStore::Options storeOptions = own.options();
        WatchlistStore store(&pointedAtIt, storeOptions);
        QCoro::waitFor(store.removeLeftoverTorrents(0));
        const auto hashes = QCoro::waitFor(client.allHashes());
        QVERIFY(hashes);
        QCOMPARE(hashes->size(), 1);
        QVERIFY(!QCoro::waitFor(store.planWorkingTidy()));
        WorkingTidyPlan plan;
        plan.items.append(QUrl::fromLocalFile(pointedAtIt.downloadDir() + QStringLiteral("/stray.txt")));
        plan.bytes = 1;
        QCoro::waitFor(store.tidyWorkingFolder(plan));
        QVERIFY(QFile::exists(pointedAtIt.downloadDir() + QStringLiteral("/stray.txt")));
    }

    void reconnectAfterRename_data() {
        QTest::addColumn<QString>("fromURL"); // relative to the root folder
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "Incomplete" << "Renamed the Incomplete folder to Working and reconnected 1 torrent";
        QTest::newRow("trailing slash and dot") << "./Incomplete/"
                                                << "Renamed the Incomplete folder to Working and reconnected 1 torrent";
    }
    void reconnectAfterRename() {
        QFETCH(QString, fromURL);
        QFETCH(QString, line);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            QSKIP(qPrintable(error));
        const QString root = daemon.folders().root();
        QDir().mkpath(root + QStringLiteral("/Incomplete/Sub"));
        const auto inOld = daemon.addTorrent(QStringLiteral("old.mkv"), true, root + QStringLiteral("/Incomplete"));
        const auto inSub = daemon.addTorrent(QStringLiteral("sub.mkv"), true, root + QStringLiteral("/Incomplete/Sub"));
        const auto elsewhere = daemon.addTorrent(QStringLiteral("else.mkv"), true);
        QVERIFY(inOld && inSub && elsewhere);

        auto store = daemon.makeStore();
        QCoro::waitFor(store->reconnectTorrentsAfterRename(8, QUrl::fromLocalFile(root + u'/' + fromURL),
                                                           QUrl::fromLocalFile(root + QStringLiteral("/Working"))));
        QCOMPARE(store->activity().first().message, line);
        const auto dirs = QCoro::waitFor(store->transmission().downloadDirs());
        QVERIFY(dirs);
        QCOMPARE(dirs->value(*inOld), root + QStringLiteral("/Working"));
        QCOMPARE(dirs->value(*inSub), root + QStringLiteral("/Incomplete/Sub"));
        QCOMPARE(dirs->value(*elsewhere), daemon.working());
    }

    void reconnectWithNothingToMove() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            QSKIP(qPrintable(error));
        QVERIFY(daemon.addTorrent(QStringLiteral("else.mkv"), true));
        auto store = daemon.makeStore();
        const QString root = daemon.folders().root();
        QCoro::waitFor(store->reconnectTorrentsAfterRename(8, QUrl::fromLocalFile(root + QStringLiteral("/Incomplete")),
                                                           QUrl::fromLocalFile(root + QStringLiteral("/Working"))));
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Renamed the Incomplete folder to Working and reconnected 0 torrents"));
    }
};

GF_TEST(PauseDaemonTest)
GF_TEST(HousekeepingDaemonTest)
#include "tst_engine_jobs_daemon.moc"
