/*
 * Drives TransmissionClient against a live daemon and checks what the daemon then holds. One
 * daemon and one client serve the entire class, so torrents added by one test can still be there
 * in the next; tests that add magnets use hashes of their own and assert on those, not on totals.
 * Client calls are coroutines, and QCoro::waitFor runs an event loop until they finish. Raw
 * requests built with call() prepare or read back state beside the client's own methods, and
 * effects that may come late are polled with the QTRY macros.
 */
#include "engine/transmission_client.h"
#include "support/fake_web_server.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tst_transmission_client_daemon {

using namespace std::chrono_literals;
using Kind = TransmissionClient::RPCError::Kind;
using StallReason = TransmissionClient::StallReason;

namespace {

// Nothing listens there: a paused torrent may scrape it, and that stays on this machine.
const QString closedTracker = QStringLiteral("http://127.0.0.1:9/announce");

// Name and tracker go in as encoded query components, so a space, '&' or '=' inside them can't
// break the link or start another parameter. StrictMode makes a badly built link an invalid QUrl
// instead of letting Qt repair it quietly.
QUrl magnet(const QString& hash, const QString& name, const QString& tracker = closedTracker) {
    return QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") +
                    encodeQueryComponent(name) + QStringLiteral("&tr=") + encodeQueryComponent(tracker),
                QUrl::StrictMode);
}

// Builds the body of a Transmission RPC request. Without arguments it still sends an empty
// "arguments" object.
QJsonObject call(const QString& method, const QJsonObject& arguments = {}) {
    return QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("arguments"), arguments}};
}

// QFile doesn't create folders, so the parent path is made first; if that fails, the open fails
// too and the result is false. A short write also gives false.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// The client against a real transmission-daemon of this machine, one for the whole class.
class TransmissionDaemonTest : public QObject {
    Q_OBJECT
private:
    // Declared before m_client, so that even without cleanupTestCase() the members are destroyed
    // in the order client, then daemon.
    std::unique_ptr<TestDaemon> m_daemon;
    std::unique_ptr<TransmissionClient> m_client;
    // Holds the sources, the .torrent files and the download folders the tests make themselves; it
    // is deleted along with the test object.
    QTemporaryDir m_data;

    // Usable only between initTestCase() and cleanupTestCase(); outside that span the pointer is
    // null.
    TransmissionClient& client() { return *m_client; }

    // addMagnet sends no tracker on this machine's own addresses, so the loopback trackers the
    // tests need are set on the torrent directly, in a tier of their own.
    bool addOwnTracker(const QString& hash, const QString& tracker) {
        // Both values are arrays even for a single entry, as the RPC expects lists here.
        const QJsonObject arguments{{QStringLiteral("ids"), QJsonArray{hash}},
                                    {QStringLiteral("trackerAdd"), QJsonArray{tracker}}};
        // waitFor blocks the test but keeps events running, which the network reply needs in order
        // to arrive.
        const auto answer = QCoro::waitFor(client().rpc(call(QStringLiteral("torrent-set"), arguments)));
        // Two things have to hold: the request got an answer, and the daemon's own result text
        // says "success". ok() comes first because the answer may be read only then.
        return answer.ok() && answer->value(QLatin1String("result")).toString() == QLatin1String("success");
    }

    // Adds a .torrent made with transmission-create from source, paused; gives its hash.
    QString addTorrentFile(const QString& source, const QString& downloadDir) {
        // Named after the last part of source: ".../listing/Show.S02" gives "Show.S02.torrent"
        // directly in m_data. Two sources with the same last part would share that path, so tests
        // need distinct item names.
        const QString torrentPath =
            m_data.filePath(QFileInfo(source).fileName() + QStringLiteral(".torrent"));
        QString error;
        // The reason for a failure goes to the log, since the caller sees only an empty hash and
        // fails on that.
        if (!TestDaemon::createTorrent(source, closedTracker, torrentPath, &error)) {
            qWarning("%s", qPrintable(error));
            return {};
        }
        QFile file(torrentPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The torrent's content travels inside the request as base64, so the daemon needn't read
        // the file itself. download-dir has to be the folder that contains source for the daemon
        // to find the existing data.
        const QJsonObject arguments{
            {QStringLiteral("metainfo"), QString::fromLatin1(file.readAll().toBase64())},
            {QStringLiteral("download-dir"), downloadDir},
            {QStringLiteral("paused"), true}};
        // A failed request gives an empty hash, like the other failures of this helper.
        const auto answer = QCoro::waitFor(client().rpc(call(QStringLiteral("torrent-add"), arguments)));
        if (!answer)
            return {};
        // Missing keys turn into empty objects on the way down, so a reply without
        // "torrent-added", as for a torrent the daemon already has, ends as an empty string
        // instead of a crash.
        return answer->value(QLatin1String("arguments"))
            .toObject()
            .value(QLatin1String("torrent-added"))
            .toObject()
            .value(QLatin1String("hashString"))
            .toString();
    }

    // The announce addresses of a torrent with their tiers, as the daemon holds them.
    QList<QPair<QString, int>> trackersOf(const QString& hash) {
        // Asking for the one field keeps the reply small; the hash comes in as an id, so at most
        // one torrent is returned.
        const QJsonObject arguments{{QStringLiteral("ids"), QJsonArray{hash}},
                                    {QStringLiteral("fields"), QJsonArray{QStringLiteral("trackers")}}};
        const auto answer = QCoro::waitFor(client().rpc(call(QStringLiteral("torrent-get"), arguments)));
        QList<QPair<QString, int>> out;
        if (!answer)
            return out;
        const QJsonArray torrents =
            answer->value(QLatin1String("arguments")).toObject().value(QLatin1String("torrents")).toArray();
        // first() on an empty array gives an undefined value, which converts to an empty object
        // and then an empty array. An unknown hash therefore yields no trackers. The daemon's
        // order is kept, because the tests compare positions.
        for (const QJsonValue& tracker :
             torrents.first().toObject().value(QLatin1String("trackers")).toArray())
            out.append({tracker.toObject().value(QLatin1String("announce")).toString(),
                        tracker.toObject().value(QLatin1String("tier")).toInt()});
        return out;
    }

    // Fetches the listing anew on every call, so it can be polled while a removal is under way.
    // Pass the hash in lowercase, the form allHashes() returns; the comparison is case-sensitive.
    bool daemonHas(const QString& hash) {
        const auto hashes = QCoro::waitFor(client().allHashes());
        return hashes && hashes->contains(hash);
    }

private Q_SLOTS:
    // QtTest runs this once before the tests and skips them if it fails. A daemon that doesn't
    // start thus leaves m_client null without any test touching it.
    void initTestCase() {
        m_daemon = std::make_unique<TestDaemon>();
        QVERIFY2(m_daemon->start(), qPrintable(m_daemon->errorString()));
        m_client = std::make_unique<TransmissionClient>(m_daemon->clientOptions(3s));
    }

    // The client goes first, so it doesn't outlive the daemon it talks to.
    void cleanupTestCase() {
        m_client.reset();
        m_daemon.reset();
    }

    void sessionProbe() {
        // A client of its own, because the shared one may already hold a session ID from an
        // earlier call. Transmission answers a request without a valid ID with 409 and the ID to
        // use, and the request has to be sent again with it; this call passes only if the client
        // does so by itself.
        TransmissionClient fresh(m_daemon->clientOptions(3s));
        const auto answer = QCoro::waitFor(fresh.rpc(call(QStringLiteral("session-get"))));
        // error() is read only on failure: the message argument may be evaluated even when the
        // check passes.
        QVERIFY2(answer.ok(), qPrintable(answer.ok() ? QString() : answer.error().description()));
        QCOMPARE(answer->value(QLatin1String("result")).toString(), QStringLiteral("success"));
        QVERIFY(!fresh.sessionID().isEmpty()); // the first request met the handshake
        const int reported =
            answer->value(QLatin1String("arguments")).toObject().value(QLatin1String("rpc-version")).toInt();
        QVERIFY(reported >= 15);
        // No other call was made on this client, so it must have noted the version itself while
        // handling that one request.
        QCOMPARE(fresh.rpcVersion(), reported);
    }

    void sessionOptionsReadBack() {
        // The setters' results aren't looked at; what counts is what a separate session-get reads
        // back afterwards.
        QCoro::waitFor(client().setSeedRatio(true, 2.5));
        auto session = QCoro::waitFor(client().rpc(call(QStringLiteral("session-get"))));
        QVERIFY(session.ok());
        QJsonObject arguments = session->value(QLatin1String("arguments")).toObject();
        QCOMPARE(arguments.value(QLatin1String("seedRatioLimited")), QJsonValue(true));
        QCOMPARE(arguments.value(QLatin1String("seedRatioLimit")).toDouble(), 2.5);

        // Switching the limit off covers the other direction and also leaves the shared daemon
        // without a seed ratio limit for the tests that follow.
        QCoro::waitFor(client().setSeedRatio(false, 0));
        QCoro::waitFor(client().enableQueueStall());
        session = QCoro::waitFor(client().rpc(call(QStringLiteral("session-get"))));
        QVERIFY(session.ok());
        arguments = session->value(QLatin1String("arguments")).toObject();
        // Only the switch is checked here, not the ratio stored beside it.
        QCOMPARE(arguments.value(QLatin1String("seedRatioLimited")), QJsonValue(false));
        QCOMPARE(arguments.value(QLatin1String("queue-stalled-enabled")), QJsonValue(true));
        QCOMPARE(arguments.value(QLatin1String("queue-stalled-minutes")).toInt(), 5);
    }

    void addPausedMagnetTwice() {
        // Uppercase on purpose: the client must hand back the lowercase form, which the tests use
        // as the key for later lookups.
        const QString hash = QStringLiteral("AAAA0123456789ABCDEF0123456789ABCDEF0001");
        const QString folder = m_daemon->downloadFolder() + QStringLiteral("/Working");
        const auto added =
            QCoro::waitFor(client().addMagnet(magnet(hash, QStringLiteral("Show S01E01")), folder, true));
        QVERIFY2(added.ok(), qPrintable(added.ok() ? QString() : added.error().description()));
        // Success and a hash are separate things: the result holds an optional. value_or turns a
        // missing hash into an empty string, so the comparison fails instead of reading an empty
        // optional.
        QCOMPARE(added->value_or(QString()), hash.toLower());

        // Adding the same link again is no error and gives the same hash, so callers may repeat an
        // add.
        const auto again =
            QCoro::waitFor(client().addMagnet(magnet(hash, QStringLiteral("Show S01E01")), folder, true));
        QVERIFY(again.ok());
        QCOMPARE(again->value_or(QString()), hash.toLower());

        // A busy daemon may show the paused add queued for a check for a moment before it settles
        // stopped, as asked.
        TransmissionClient::TorrentInfo info;
        // Starts at -1 to keep a failed request apart from an empty list, which would give 0.
        int listed = -1;
        // The macro evaluates the lambda again on each try, so every poll sends a new request. The
        // record is copied to info because the list it comes from ends with the lambda.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const auto infos = QCoro::waitFor(client().torrentInfos({hash.toLower()}));
                                     listed = infos.ok() ? int(infos->size()) : -1;
                                     if (listed == 1)
                                         info = infos->first();
                                     return listed == 1 && info.status == 0;
                                 })(),
                                 10000);
        QCOMPARE(listed, 1);
        QCOMPARE(info.hash, hash.toLower());
        // With no metadata the name can only come from the link's dn part, so this also shows that
        // the space survived the encoding.
        QCOMPARE(info.name, QStringLiteral("Show S01E01"));
        QCOMPARE(info.downloadDir, folder);
        QCOMPARE(info.percentDone, 0.0);
        QVERIFY(!info.isFinished);
        QVERIFY(info.files.isEmpty());   // no metadata yet
        QCOMPARE(info.uploadRatio, 0.0); // the daemon says -1
        QVERIFY(!info.seedsSeen);        // and -1 seeders
        QVERIFY(!info.stallNote);
        QCOMPARE(info.peersConnected, 0);
    }

    // The relative download folder is what the daemon objects to. The HTTP exchange itself
    // succeeds, so the error kind is refused, carrying the daemon's message, and not badStatus as
    // with a 401. The last check makes sure nothing was added on the way.
    void refusedAddFails() {
        const QString hash = QStringLiteral("aaaa0123456789abcdef0123456789abcdef0002");
        const auto added = QCoro::waitFor(client().addMagnet(magnet(hash, QStringLiteral("Film")),
                                                             QStringLiteral("relative/Working"), true));
        QVERIFY(!added.ok());
        QCOMPARE(added.error().kind(), Kind::refused);
        QVERIFY(!added.error().message().isEmpty());
        QVERIFY(!daemonHas(hash));
    }

    // An unknown hash isn't an error: the call succeeds with an empty list. Callers therefore have
    // to check the size before they take the first entry.
    void unknownHashesGiveNothing() {
        const auto infos = QCoro::waitFor(
            client().torrentInfos({QStringLiteral("ffff0123456789abcdef0123456789abcdef0003")}));
        QVERIFY(infos.ok());
        QVERIFY(infos->isEmpty());
    }

    void listingsAndLocation() {
        // This folder is both the source of the torrent and its download folder, so the data is
        // already where the daemon expects it.
        const QString seed = m_data.filePath(QStringLiteral("listing"));
        QVERIFY(writeFile(seed + QStringLiteral("/Show.S02/Show.S02E01.mkv"), QByteArray(40000, 'a')));
        QVERIFY(writeFile(seed + QStringLiteral("/Show.S02/Show.S02E02.mkv"), QByteArray(30000, 'b')));
        const QString packHash = addTorrentFile(seed + QStringLiteral("/Show.S02"), seed);
        QVERIFY(!packHash.isEmpty());
        const QString magnetHash = QStringLiteral("aaaa0123456789abcdef0123456789abcdef0004");
        QVERIFY(
            QCoro::waitFor(client().addMagnet(magnet(magnetHash, QStringLiteral("Film.2021")), seed, true))
                .ok());

        const auto hashes = QCoro::waitFor(client().allHashes());
        QVERIFY(hashes.ok());
        // Torrents of other tests may be listed too, so these checks ask for presence and not for
        // an exact list.
        QVERIFY(hashes->contains(packHash));
        QVERIFY(hashes->contains(magnetHash));
        for (const QString& h : *hashes)
            QCOMPARE(h, h.toLower());

        const auto names = QCoro::waitFor(client().activeItemNames());
        QVERIFY(names.ok());
        QVERIFY(names->contains(QStringLiteral("Show.S02")));
        QVERIFY(names->contains(QStringLiteral("Film.2021")));

        const auto infos = QCoro::waitFor(client().torrentInfos({packHash}));
        QVERIFY(infos.ok() && infos->size() == 1);
        QCOMPARE(infos->first().name, QStringLiteral("Show.S02"));
        // Sorted on a copy, so the test doesn't depend on the order in which the files were put
        // into the torrent. The paths are relative to the download folder and begin with the
        // torrent's own name.
        QStringList files = infos->first().files;
        files.sort();
        QCOMPARE(files, (QStringList{QStringLiteral("Show.S02/Show.S02E01.mkv"),
                                     QStringLiteral("Show.S02/Show.S02E02.mkv")}));

        auto dirs = QCoro::waitFor(client().downloadDirs());
        QVERIFY(dirs.ok());
        QCOMPARE(dirs->value(packHash), seed);
        QCOMPARE(dirs->value(magnetHash), seed);

        const QString moved = m_data.filePath(QStringLiteral("moved"));
        // Both torrents go in one call. It changes only the folder the daemon has on record; the
        // file check at the end would fail if the data were moved along.
        QCoro::waitFor(client().setLocation({packHash, magnetHash}, moved));
        dirs = QCoro::waitFor(client().downloadDirs());
        QVERIFY(dirs.ok());
        QCOMPARE(dirs->value(packHash), moved);
        QCOMPARE(dirs->value(magnetHash), moved);
        QVERIFY(QFile::exists(seed + QStringLiteral("/Show.S02/Show.S02E01.mkv"))); // nothing was moved
    }

    void publicTrackersAddedOnce() {
        const QString hash = QStringLiteral("aaaa0123456789abcdef0123456789abcdef0005");
        QVERIFY(QCoro::waitFor(client().addMagnet(magnet(hash, QStringLiteral("Trackers")),
                                                  m_daemon->downloadFolder(), true))
                    .ok());
        // Confirms the starting point for the counts below: the loopback tracker named in the link
        // was dropped, so the torrent has none until one is set directly.
        QVERIFY(trackersOf(hash).isEmpty());
        QVERIFY(addOwnTracker(hash, closedTracker));
        const QStringList publicList = m_daemon->clientOptions().publicTrackers;

        QCoro::waitFor(client().addPublicTrackers(hash));
        const QList<QPair<QString, int>> trackers = trackersOf(hash);
        // The torrent's own tracker plus the complete public list: a list of four would make five.
        QCOMPARE(trackers.size(), 1 + publicList.size());
        QCOMPARE(trackers.first().first, closedTracker); // its own, first
        QSet<int> tiers;
        // Index 0 is the torrent's own tracker, which shifts the public ones by one: trackers[1]
        // must be publicList[0], and so on in list order.
        for (int i = 0; i < trackers.size(); ++i) {
            if (i > 0)
                QCOMPARE(trackers[i].first, publicList[i - 1]);
            tiers.insert(trackers[i].second);
        }
        // The set drops repeated tiers, so equal sizes mean no two trackers share one. That
        // matters because trackers of one tier stand in for each other, while separate tiers are
        // announced to independently.
        QCOMPARE(tiers.size(), trackers.size()); // a tier each

        // A second call must change nothing; comparing the complete lists covers order and tiers
        // as well as the count.
        QCoro::waitFor(client().addPublicTrackers(hash));
        QCOMPARE(trackersOf(hash), trackers);
    }

    void publicTrackersKeepAnOwnOne() {
        const QStringList publicList = m_daemon->clientOptions().publicTrackers;
        const QString hash = QStringLiteral("aaaa0123456789abcdef0123456789abcdef0006");
        // Index 3 is read directly, so the configured list needs at least four entries.
        QVERIFY(QCoro::waitFor(client().addMagnet(magnet(hash, QStringLiteral("Own"), publicList[3]),
                                                  m_daemon->downloadFolder(), true))
                    .ok());
        QVERIFY(addOwnTracker(hash, publicList[3]));
        QCoro::waitFor(client().addPublicTrackers(hash));
        QStringList announces;
        for (const auto& tracker : trackersOf(hash))
            announces.append(tracker.first);
        QStringList expected = publicList;
        // The tracker set beforehand stays in front and isn't added again, while the others follow
        // in list order. From A B C D, the expected result is D A B C.
        expected.move(3, 0);
        QCOMPARE(announces, expected);
    }

    void removeWithData() {
        const QString folder = m_data.filePath(QStringLiteral("removal"));
        // The item folder becomes the torrent and its parent the download folder, so the daemon
        // treats the file written here as the torrent's data.
        const QString item = folder + QStringLiteral("/Film.2020");
        QVERIFY(writeFile(item + QStringLiteral("/Film.2020.mkv"), QByteArray(50000, 'f')));
        const QString hash = addTorrentFile(item, folder);
        QVERIFY(!hash.isEmpty());
        // Shows that the torrent was there, so its absence later is the work of remove().
        QVERIFY(daemonHas(hash));

        QCoro::waitFor(client().remove(hash, true));
        // The torrent's disappearance and the deletion of its file are polled separately, as one
        // may be visible before the other.
        QTRY_VERIFY_WITH_TIMEOUT(!daemonHas(hash), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(item + QStringLiteral("/Film.2020.mkv")), 15000);
    }

    // A started magnet link whose tracker answers 404: the daemon's own report classifies as
    // "no tracker". Reannouncing it is taken (the daemon itself holds a manual announce back for
    // two minutes after the last one, too long to wait for here).
    void stalledDownloadWithoutTrackerAndReannounce() {
        FakeWebServer tracker; // every announce and scrape gets 404
        const QString hash = QStringLiteral("aaaa0123456789abcdef0123456789abcdef0008");
        const QUrl link =
            magnet(hash, QStringLiteral("Stalled"), tracker.url(QStringLiteral("/announce")).toString());
        QVERIFY(QCoro::waitFor(client().addMagnet(link, m_daemon->downloadFolder(), false)).ok());
        // addMagnet drops the link's loopback tracker, so it is set again here; otherwise there
        // would be nothing to announce to.
        QVERIFY(addOwnTracker(hash, tracker.url(QStringLiteral("/announce")).toString()));
        // Wait for an announce first: a torrent that has never announced gets no stall note.
        QTRY_VERIFY_WITH_TIMEOUT(tracker.requestsTo(QStringLiteral("/announce")).size() >= 1, 30000);

        // Lives outside the lambda so the last polled record can be checked below. Each poll
        // overwrites it, with nullopt if the torrent couldn't be read.
        std::optional<TransmissionClient::TorrentInfo> info;
        // The tracker sees the request before the daemon has recorded its failure, so the note may
        // need further polls.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto infos = QCoro::waitFor(client().torrentInfos({hash}));
                info = infos && infos->size() == 1 ? std::optional(infos->first()) : std::nullopt;
                return info && info->stallNote.has_value();
            }(),
            30000);
        QCOMPARE(info->status, TransmissionClient::TorrentInfo::downloading);
        QCOMPARE(*info->stallNote, StallReason::noTracker);
        // No scrape succeeded, so there is no seeder count at all. A count of 0 would have given
        // noSeeds instead.
        QVERIFY(!info->seedsSeen);
        QCOMPARE(info->uploadRatio, 0.0);

        QCoro::waitFor(client().reannounce(hash));
        const auto after = QCoro::waitFor(client().torrentInfos({hash}));
        QVERIFY(after.ok() && after->size() == 1);
        QCOMPARE(after->first().status, TransmissionClient::TorrentInfo::downloading);
        // This torrent was started, unlike the paused ones, and would go on announcing to a
        // tracker that ends with this test.
        QCoro::waitFor(client().remove(hash, true));
    }

    void requestsWithoutCredentialsAreRefused() {
        TransmissionClient::Options options = m_daemon->clientOptions(3s);
        // Same options as the shared client except for the credentials, so the 401 can come only
        // from them. It is a badStatus: the request is turned away at the HTTP level, before there
        // is an RPC result to read.
        options.credentials = {};
        TransmissionClient anonymous(options);
        auto answer = QCoro::waitFor(anonymous.rpc(call(QStringLiteral("session-get"))));
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().kind(), Kind::badStatus);
        QCOMPARE(answer.error().status(), 401);

        // The user name is right and only the password differs.
        options.credentials = {m_daemon->credentials().userName, QStringLiteral("wrong")};
        TransmissionClient wrong(options);
        answer = QCoro::waitFor(wrong.rpc(call(QStringLiteral("session-get"))));
        QVERIFY(!answer.ok());
        QCOMPARE(answer.error().status(), 401);
        // addMagnet has to pass the failure on as well. The shared client, which has the right
        // credentials, then confirms that the daemon took nothing.
        const auto added = QCoro::waitFor(wrong.addMagnet(
            magnet(QStringLiteral("aaaa0123456789abcdef0123456789abcdef0009"), QStringLiteral("No")),
            m_daemon->downloadFolder(), true));
        QVERIFY(!added.ok());
        QVERIFY(!daemonHas(QStringLiteral("aaaa0123456789abcdef0123456789abcdef0009")));
    }
};

GF_TEST(TransmissionDaemonTest)

} // namespace tst_transmission_client_daemon

#include "tst_transmission_client_daemon.moc"
