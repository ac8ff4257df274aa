#include "own_daemon_helpers.h"
#include "support/test_clock.h"
#include "support/test_registry.h"
#include "support/torrent_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

namespace tst_filing_daemon {

using namespace std::chrono_literals;

namespace {

const QUuid seriesID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid filmID = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
const QString tracker = QStringLiteral("http://127.0.0.1:9/announce");
constexpr std::chrono::milliseconds quitWait{300};

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The film "Heat" (1995) or the series "Example Show" (first aired 2019), one of whose finished
// downloads is filed; moved into the library, as with sharing off.
struct Download {
    bool movie = false;
    QString release; // the torrent's name
    QString video; // the video's name in the torrent and in the library
    QByteArray data;

    static Download of(bool movie) {
        Download download;
        download.movie = movie;
        download.release = movie ? QStringLiteral("Heat.1995.1080p") : QStringLiteral("Example.Show.S01E01.1080p");
        download.video = download.release + QStringLiteral(".mkv");
        download.data = QByteArray(70000, 'v');
        return download;
    }

    QString libraryFolder(OwnDaemon& daemon) const {
        return daemon.folders().root() +
               (movie ? QStringLiteral("/Movies/Heat") : QStringLiteral("/Series/Example Show.2019/Season_01"));
    }
    QString filed(OwnDaemon& daemon) const { return libraryFolder(daemon) + u'/' + video; }

    // The lists as a running program saves them while the torrent downloads.
    void follow(WatchlistStore& store, const QString& hash) const {
        Show show;
        show.id = seriesID;
        show.name = QStringLiteral("Example Show");
        show.firstAirYear = QStringLiteral("2019");
        store.setShows({show});
        Movie film;
        film.id = filmID;
        film.name = QStringLiteral("Heat");
        film.year = QStringLiteral("1995");
        store.setMovies({film});
        AppSettings settings = store.settings();
        settings.seedRatioEnabled = true;
        settings.seedRatioLimit = 0;
        store.setSettings(settings);
        ActiveDownload download;
        download.kind = movie ? ActiveDownload::Kind::movie : ActiveDownload::Kind::episode;
        download.showID = movie ? filmID : seriesID;
        download.episodeCode = movie ? QString() : QStringLiteral("S01E01");
        store.setActiveDownloads({{hash, download}});
        DownloadRecord record;
        record.id = hash;
        record.showID = download.showID;
        record.showName = movie ? film.name : show.name;
        record.episode = movie ? QStringLiteral("Movie") : download.episodeCode;
        record.title = video;
        record.addedAt = QDateTime::currentDateTimeUtc();
        record.state = DownloadRecord::State::downloading;
        store.setHistory({record});
        store.saveShows();
        store.saveMovies();
        store.saveSettings();
        store.saveDownloads();
        store.saveHistory();
        store.flushStateFiles();
    }
};

// Holds every filing at one step until released; on leaving, lets it go and waits until the
// sorter has nothing left to do.
class HeldFiling {
public:
    explicit HeldFiling(EpisodeSorter::Step step) {
        EpisodeSorter::setStepHook([this, step](EpisodeSorter::Step reached) {
            if (reached != step)
                return;
            m_reached.release();
            m_go.acquire();
        });
    }
    ~HeldFiling() {
        m_go.release(100);
        waitForTheSorter();
        EpisodeSorter::setStepHook({});
    }
    // Waits with the event loop running: the filing has its name noted on this thread first.
    bool reached() {
        return QTest::qWaitFor([this] { return m_reached.tryAcquire(); }, 15000);
    }
    void release() { m_go.release(); }

    // Filings run one after another: one queued now ends after all that came before.
    static void waitForTheSorter() { QCoro::waitFor(fileNothing()); }
    static QCoro::Task<> fileNothing() {
        co_await EpisodeSorter::sortMovieInBackground({}, QDir::tempPath(), QDir::tempPath(), QString(), false);
    }

private:
    QSemaphore m_reached;
    QSemaphore m_go;
};

// What a start does for a download: the daemon's torrents tidied, then a poll, then what it
// started has ended.
void start(WatchlistStore& store, const QString& hash) {
    QCoro::waitFor(store.removeLeftoverTorrents(5));
    QCoro::waitFor(store.pollDownloads());
    QTRY_VERIFY_WITH_TIMEOUT(!store.isFiling(hash), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRemovalInFlight(hash), 15000);
}

// The daemon ends with the program and runs again at the next start.
void restart(OwnDaemon& daemon) {
    daemon.engine().stop();
    QTRY_VERIFY_WITH_TIMEOUT(!daemon.engine().isRunning(), 15000);
    QString error;
    QVERIFY2(daemon.start(&error), qPrintable(error));
}

// Filed once and known as filed: the record, the lists, the daemon and the library agree.
void expectFiledOnce(OwnDaemon& daemon, WatchlistStore& store, const QString& hash, const Download& download) {
    const DownloadRecord* record = store.historyRecord(hash);
    QVERIFY(record);
    QCOMPARE(toString(record->state), toString(DownloadRecord::State::sorted));
    QCOMPARE(record->detail, std::optional<QString>(download.filed(daemon)));
    QVERIFY(!record->unfiled);
    QVERIFY(store.activeDownloads().isEmpty());
    store.flushStateFiles();
    QVERIFY(!QJsonDocument::fromJson(readAll(daemon.state(QStringLiteral("downloads.json")))).object().contains(hash));
    QTRY_VERIFY_WITH_TIMEOUT(!daemon.statuses().contains(hash), 15000);
    QCOMPARE(entries(download.libraryFolder(daemon)), QStringList{download.video});
    QCOMPARE(readAll(download.filed(daemon)), download.data);
    if (download.movie) {
        QVERIFY(store.movies().at(0).downloaded);
        QCOMPARE(toString(store.movies().at(0).status.state), toString(ShowStatus::State::sorted));
    } else {
        QCOMPARE(store.shows().at(0).downloadedEpisodes, QStringList{QStringLiteral("S01E01")});
    }
    QStringList sorted;
    for (const ActivityEntry& entry : store.activity())
        if (entry.message.startsWith(QLatin1String("Sorted ")))
            sorted.append(entry.message);
    QCOMPARE(sorted, QStringList{(download.movie ? QStringLiteral("Sorted movie Heat (1995) → ")
                                                 : QStringLiteral("Sorted Example Show S01E01 → ")) +
                                 download.filed(daemon)});
}

// The download's video whole in the working folder, its torrent finished in the daemon; none when
// the daemon did not take it.
std::optional<TorrentFile> finishedInDaemon(OwnDaemon& daemon, const Download& download) {
    TorrentFile torrent = makeTorrentFile(download.video, download.data, tracker);
    put(daemon.working() + u'/' + download.video, download.data);
    if (daemon.addFinished(torrent.metainfo) != std::optional<QString>(torrent.hash))
        return std::nullopt;
    return torrent;
}

// The claim "downloads.json" holds for the download, as a start reads it.
std::optional<FilingClaim> notedClaim(OwnDaemon& daemon, const QString& hash) {
    const QJsonObject downloads = QJsonDocument::fromJson(readAll(daemon.state(QStringLiteral("downloads.json")))).object();
    const auto download = ActiveDownload::fromJson(downloads.value(hash));
    return download ? download->claim : std::nullopt;
}

// A run whose filing of the download is held at `step` when the program ends: killed, nothing
// more is written; else it quits, and the filing gets the quit's wait and is released after it.
void endRunAt(OwnDaemon& daemon, const Download& download, const QString& hash, EpisodeSorter::Step step,
              bool killed) {
    HeldFiling held{step};
    auto store = daemon.makeStore();
    download.follow(*store, hash);
    QCoro::waitFor(store->pollDownloads());
    QVERIFY(store->isFiling(hash));
    QVERIFY(held.reached());
    if (!killed) {
        QObject releaser;
        QTimer::singleShot(quitWait + 150ms, &releaser, [&] { held.release(); });
        store->finishFilingsBeforeQuit(quitWait);
    }
    // What was saved is on disk; what the store holds besides goes with it.
    store->flushStateFiles();
    store.reset();
}

// Killed once the video had its name in the library: the file is whole there, gone from the
// working folder, and the download's record names it; nothing else was recorded.
void killOnceFiled(OwnDaemon& daemon, const Download& download, const QString& hash) {
    endRunAt(daemon, download, hash, EpisodeSorter::Step::filed, true);
    QCOMPARE(readAll(download.filed(daemon)), download.data);
    const auto claim = notedClaim(daemon, hash);
    QVERIFY(claim);
    QCOMPARE(claim->path, download.filed(daemon));
}

// The start after a run that ended with the video gone from the working folder and something
// else at its name in the library: the filing is tried at the next polls, a minute apart, and then
// given up, told as missing.
void startAndGiveUp(WatchlistStore& store, TestClock& clock, const QString& hash) {
    start(store, hash);
    for (int attempt = 1; attempt < WatchlistStore::filingAttempts; ++attempt) {
        clock.advance(WatchlistStore::filingRetryDelay.count());
        QCoro::waitFor(store.pollDownloads());
        QTRY_VERIFY_WITH_TIMEOUT(!store.isFiling(hash), 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!store.isRemovalInFlight(hash), 15000);
}

// Not filed: nothing says so, the download is told as missing and its item is looked for again;
// the torrent goes and the file at the library name is left exactly as it was.
void expectToldMissing(OwnDaemon& daemon, WatchlistStore& store, const QString& hash, const Download& download,
                       const QString& stranger, const QStringList& library) {
    const QString missing = QStringLiteral("file not found at ") + daemon.working() + u'/' + download.video;
    const DownloadRecord* record = store.historyRecord(hash);
    QVERIFY(record);
    QCOMPARE(toString(record->state), toString(DownloadRecord::State::error));
    QCOMPARE(record->detail, std::optional<QString>(missing));
    QVERIFY(store.activeDownloads().isEmpty());
    for (const ActivityEntry& entry : store.activity())
        QVERIFY2(!entry.message.startsWith(QLatin1String("Sorted ")), qPrintable(entry.message));
    QCOMPARE(store.activity().value(0).message,
             QStringLiteral("Sort failed for ") +
                 (download.movie ? QStringLiteral("Heat (1995)") : QStringLiteral("Example Show S01E01")) +
                 QStringLiteral(": ") + missing);
    if (download.movie) {
        QVERIFY(!store.movies().at(0).downloaded);
        QCOMPARE(toString(store.movies().at(0).status.state), toString(ShowStatus::State::error));
    } else {
        QCOMPARE(store.shows().at(0).downloadedEpisodes, QStringList{});
        QCOMPARE(toString(store.shows().at(0).status.state), toString(ShowStatus::State::error));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!daemon.statuses().contains(hash), 15000);
    QCOMPARE(entries(download.libraryFolder(daemon)), library);
    QCOMPARE(readAll(stranger), QByteArray(download.data.size(), 's'));
}

} // namespace

// Filings cut short by a quit, on the engine's own daemon: whatever point the quit meets a
// filing at, the next start knows the download as filed, once.
class FilingAcrossQuitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filingThatEndsJustAfterTheQuitsWait_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<int>("heldAt");
        for (const bool movie : {true, false}) {
            const char* item = movie ? "film" : "episode";
            QTest::addRow("%s, held before it writes into the library", item)
                << movie << int(EpisodeSorter::Step::writing);
            QTest::addRow("%s, held once the name it takes is noted", item)
                << movie << int(EpisodeSorter::Step::noted);
            QTest::addRow("%s, held once its file is in the library", item)
                << movie << int(EpisodeSorter::Step::filed);
        }
    }
    void filingThatEndsJustAfterTheQuitsWait() {
        QFETCH(bool, movie);
        QFETCH(int, heldAt);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const Download download = Download::of(movie);
        const std::optional<TorrentFile> finished = finishedInDaemon(daemon, download);
        QVERIFY(finished);
        const TorrentFile& torrent = *finished;

        {
            HeldFiling held{EpisodeSorter::Step(heldAt)};
            auto store = daemon.makeStore();
            download.follow(*store, torrent.hash);
            QCoro::waitFor(store->pollDownloads());
            QVERIFY(store->isFiling(torrent.hash));
            QVERIFY(held.reached());

            // The program quits: the daemon is stopped, the filing gets the quit's wait, the
            // lists are written and the process ends. The filing ends just after the wait.
            bool released = false;
            QObject releaser; // a failed check leaves no timer behind that writes into this scope
            QTimer::singleShot(quitWait + 150ms, &releaser, [&] {
                released = true;
                held.release();
            });
            daemon.engine().stop();
            store->finishFilingsBeforeQuit(quitWait);
            // The quit recorded the file that reached the library, or stopped the filing before.
            const bool filedAtQuit = heldAt == int(EpisodeSorter::Step::filed);
            QVERIFY(store->historyRecord(torrent.hash));
            QCOMPARE(toString(store->historyRecord(torrent.hash)->state),
                     toString(filedAtQuit ? DownloadRecord::State::sorted : DownloadRecord::State::downloading));
            QCOMPARE(released, filedAtQuit);
            store->flushStateFiles();
            store.reset();
            QTRY_VERIFY(released);
        }
        if (heldAt != int(EpisodeSorter::Step::filed)) {
            // Released after the quit, the stopped filing left the move undone.
            QCOMPARE(readAll(daemon.working() + u'/' + download.video), download.data);
            QCOMPARE(entries(download.libraryFolder(daemon)), QStringList{});
        }
        // The record names the name the filing was to take only once it was noted.
        QCOMPARE(notedClaim(daemon, torrent.hash).has_value(), heldAt == int(EpisodeSorter::Step::noted));
        if (heldAt == int(EpisodeSorter::Step::noted))
            QCOMPARE(notedClaim(daemon, torrent.hash).value_or(FilingClaim()).path, download.filed(daemon));

        QTRY_VERIFY_WITH_TIMEOUT(!daemon.engine().isRunning(), 15000);
        QVERIFY2(daemon.start(&error), qPrintable(error));
        auto next = daemon.makeStore();
        start(*next, torrent.hash);
        expectFiledOnce(daemon, *next, torrent.hash, download);
        QVERIFY(!QFile::exists(daemon.working() + u'/' + download.video));
    }

    // The program was killed once the file was in the library and the download gone from the
    // working folder, before anything but the name it took was recorded: the next start records
    // it as filed and never downloads it again. A sample video left of the torrent is not taken
    // for the film.
    void startFindsTheFileInTheLibrary_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<bool>("extras");
        QTest::newRow("film") << true << false;
        QTest::newRow("episode") << false << false;
        QTest::newRow("film, its sample and notes left") << true << true;
        QTest::newRow("episode, its sample and notes left") << false << true;
    }
    void startFindsTheFileInTheLibrary() {
        QFETCH(bool, movie);
        QFETCH(bool, extras);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const Download download = Download::of(movie);
        const QString& release = download.release;
        // Where the video lies in the working folder.
        const QString video = extras ? release + u'/' + download.video : download.video;
        put(daemon.working() + u'/' + video, download.data);
        QByteArray metainfo;
        if (extras) {
            put(daemon.working() + u'/' + release + QStringLiteral("/Sample/sample.mkv"), QByteArray(3000, 's'));
            put(daemon.working() + u'/' + release + u'/' + release + QStringLiteral(".nfo"), "notes");
            const QString torrentPath = daemon.folders().path(QStringLiteral("made")) + QStringLiteral("/t.torrent");
            QVERIFY(QDir().mkpath(QFileInfo(torrentPath).absolutePath()));
            QVERIFY2(TestDaemon::createTorrent(daemon.working() + u'/' + release, tracker, torrentPath, &error),
                     qPrintable(error));
            metainfo = readAll(torrentPath);
        } else {
            metainfo = makeTorrentFile(download.video, download.data, tracker).metainfo;
        }
        const std::optional<QString> hash = daemon.addFinished(metainfo);
        QVERIFY(hash);

        killOnceFiled(daemon, download, *hash);
        QVERIFY(!QFile::exists(daemon.working() + u'/' + video));
        restart(daemon);

        auto next = daemon.makeStore();
        start(*next, *hash);
        expectFiledOnce(daemon, *next, *hash, download);
        // The torrent went with what was left of it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(daemon.working() + u'/' + (extras ? release : video)), 15000);
    }

    // The video is gone from the working folder and a file of its size, but not its bytes, lies
    // at its library name: that file is someone else's, not a filing's result.
    void strangerAtTheLibraryName_data() {
        QTest::addColumn<bool>("movie");
        QTest::addColumn<QString>("run"); // how the last run ended
        for (const bool movie : {true, false}) {
            const char* item = movie ? "film" : "episode";
            QTest::addRow("%s, a record of an earlier version", item) << movie << "earlier version";
            QTest::addRow("%s, killed once filed, the file then replaced", item) << movie << "killed once filed";
            QTest::addRow("%s, quit once its name was noted, the video then gone", item) << movie << "quit once noted";
        }
    }
    void strangerAtTheLibraryName() {
        QFETCH(bool, movie);
        QFETCH(QString, run);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const Download download = Download::of(movie);
        const std::optional<TorrentFile> finished = finishedInDaemon(daemon, download);
        QVERIFY(finished);
        const TorrentFile& torrent = *finished;
        if (run == u"earlier version") {
            auto store = daemon.makeStore();
            download.follow(*store, torrent.hash);
        } else if (run == u"killed once filed") {
            killOnceFiled(daemon, download, torrent.hash);
        } else {
            endRunAt(daemon, download, torrent.hash, EpisodeSorter::Step::noted, false);
            QCOMPARE(notedClaim(daemon, torrent.hash).value_or(FilingClaim()).path, download.filed(daemon));
        }
        QFile::remove(daemon.working() + u'/' + download.video);
        const QString stranger = download.filed(daemon);
        QFile::remove(stranger);
        put(stranger, QByteArray(download.data.size(), 's'));
        restart(daemon);

        TestClock clock;
        WatchlistStore::Options options = daemon.options();
        options.clock = clock.clock();
        auto next = daemon.makeStore(std::move(options));
        startAndGiveUp(*next, clock, torrent.hash);
        expectToldMissing(daemon, *next, torrent.hash, download, stranger, QStringList{download.video});
    }

    // A quit between noting the name and taking it, and a stranger at that name by the next
    // start: the video, still in the working folder, is filed beside it under a free name.
    void strangerAtTheNotedNameWhileTheVideoIsThere_data() {
        QTest::addColumn<bool>("movie");
        QTest::newRow("film") << true;
        QTest::newRow("episode") << false;
    }
    void strangerAtTheNotedNameWhileTheVideoIsThere() {
        QFETCH(bool, movie);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const Download download = Download::of(movie);
        const std::optional<TorrentFile> finished = finishedInDaemon(daemon, download);
        QVERIFY(finished);
        const TorrentFile& torrent = *finished;
        endRunAt(daemon, download, torrent.hash, EpisodeSorter::Step::noted, false);
        const QString stranger = download.filed(daemon);
        put(stranger, QByteArray(download.data.size(), 's'));
        restart(daemon);

        auto next = daemon.makeStore();
        start(*next, torrent.hash);
        const QString filed = download.libraryFolder(daemon) + u'/' + download.release + QStringLiteral(" 2.mkv");
        const DownloadRecord* record = next->historyRecord(torrent.hash);
        QVERIFY(record);
        QCOMPARE(toString(record->state), toString(DownloadRecord::State::sorted));
        QCOMPARE(record->detail, std::optional<QString>(filed));
        QCOMPARE(readAll(filed), download.data);
        QCOMPARE(readAll(stranger), QByteArray(download.data.size(), 's'));
        QCOMPARE(entries(download.libraryFolder(daemon)), (QStringList{QFileInfo(filed).fileName(), download.video}));
        QCOMPARE(next->activity().value(0).message,
                 (movie ? QStringLiteral("Sorted movie Heat (1995) → ") : QStringLiteral("Sorted Example Show S01E01 → ")) +
                     filed);
    }
};

GF_TEST(FilingAcrossQuitTest)

} // namespace tst_filing_daemon

#include "tst_filing_daemon.moc"
