// One download poll of the real store with 200 active downloads (3 files and 4 trackers each; 20
// of them season packs of 50 files) and 1,000 seeding torrents. A fake daemon RPC on a thread of
// its own answers as the daemon does, with every download's progress and every seeding ratio a
// little further on at each poll, so that each poll changes every record it looks at.
//
//   poll [--benchmark_...]
//
// BM_ParseAnswers gives, for comparison, the cost of only reading the two answers as JSON.
// BM_StuckPoll: the poll of one stuck download with the heavy user's 1,000 series and 5,000
// records, beside one series and one record.
//
// Counters: cpu_ms_per_poll (main-thread CPU of one poll, the work after the answers included),
// history_changed_per_poll (the most historyChanged signals one poll sent), requests_per_poll.
// Targets: cpu_ms_per_poll at most 5, history_changed_per_poll at most 1; a poll that sends more
// than one historyChanged ends the run with an error.

#include "watch/watchlist_store.h"

#include "model/episode_code.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <functional>
#include <memory>

namespace {

// Times polls of a real store against canned answers from a fake daemon on loopback. The helpers
// derive hashes, series ids, names and episode codes from a plain index, and both the answers and
// the store's records are made from them, so the two sides match by hash without sharing a table.
// A benchmark builds the answers first, then the fake's thread, then the store on the fake's port,
// and the objects must go in the reverse order. The main thread picks the answer by setting a step
// before a poll; the fake's thread reads it when the request arrives.
constexpr int activeCount = 200;
constexpr int packCount = 20;
constexpr int filesPerPack = 50;
constexpr int seedingCount = 1000;
// Indices are spread over the series by remainder, so 200 active downloads give each series two (i
// and i + 100) and 1,000 seeding torrents give each ten.
constexpr int seriesCount = 100;
constexpr int trackersPerTorrent = 4;
// Answers cycle through this many steps of progress and ratio.
constexpr int answerSteps = 8;

// SHA-1 in hex gives 40 lowercase digits, the shape of a torrent's info hash. The same seed gives
// the same hash, which is how a record in the store finds its torrent in the fake's answer.
QString hashOf(const QString& seed) {
    return QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString seriesName(int i) {
    return QStringLiteral("Series %1").arg(i);
}

// The index fills the last group of the UUID as twelve zero-padded decimal digits: 7 gives
// 00000000-0000-4000-8000-000000000007. The padding matters, because a group of the wrong length
// would not parse and the series would get a null id.
QUuid seriesID(int i) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
}

// `count` series with numbered ids and names.
QList<Show> numberedShows(int count) {
    // The position in the list is the index behind the id, so a record made with seriesID(i %
    // count) belongs to a series that exists here.
    QList<Show> shows;
    for (int i = 0; i < count; ++i) {
        Show show;
        show.id = seriesID(i);
        show.name = seriesName(i);
        show.firstAirYear = QStringLiteral("2019");
        shows.append(show);
    }
    return shows;
}

// The name as a release title writes it: "Series 7" becomes "Series.7".
QString dotted(int series) {
    return seriesName(series).replace(u' ', u'.');
}

QString activeHash(int i) {
    return hashOf(QStringLiteral("active %1").arg(i));
}

QString seedingHash(int i) {
    return hashOf(QStringLiteral("seeding %1").arg(i));
}

// The packs are the first indices, 0 to 19, so they fall on series 0 to 19, one each.
bool isPack(int i) {
    return i < packCount;
}

// Active download i: series i % seriesCount; packs are whole seasons, the others episodes.
QString activeCode(int i) {
    // Download 3 is a pack and gets S02. Download 120 is no pack: it belongs to series 20 and gets
    // season 2, episode 21 (120 / 100 + 1 and 120 % 50 + 1).
    return isPack(i) ? QStringLiteral("S%1").arg(i / seriesCount + 2, 2, 10, QLatin1Char('0'))
                     : episodeCode(i / seriesCount + 1, i % 50 + 1);
}

// The torrent's index changes nothing but downloadCount; the rest depends on the tracker alone.
// The numbers do not move between polls, so the trackers add bulk to an answer but no change.
QJsonArray trackerStats(int torrent) {
    QJsonArray stats;
    for (int t = 0; t < trackersPerTorrent; ++t) {
        const QString host = QStringLiteral("tracker%1.example.org").arg(t);
        stats.append(QJsonObject{
            {"announce", QStringLiteral("udp://%1:1337/announce").arg(host)},
            {"announceState", 1},
            {"downloadCount", 1200 + torrent},
            {"hasAnnounced", true},
            {"hasScraped", true},
            {"host", host + QStringLiteral(":1337")},
            {"id", t},
            {"isBackup", false},
            {"lastAnnouncePeerCount", 50},
            {"lastAnnounceResult", "Success"},
            {"lastAnnounceStartTime", 1772330400},
            {"lastAnnounceSucceeded", true},
            {"lastAnnounceTime", 1772330401},
            {"lastAnnounceTimedOut", false},
            {"lastScrapeResult", ""},
            {"lastScrapeStartTime", 1772330400},
            {"lastScrapeSucceeded", true},
            {"lastScrapeTime", 1772330401},
            {"lastScrapeTimedOut", 0},
            {"leecherCount", 12},
            {"nextAnnounceTime", 1772332200},
            {"nextScrapeTime", 1772332200},
            {"scrape", QStringLiteral("udp://%1:1337/scrape").arg(host)},
            {"scrapeState", 1},
            {"seederCount", 40 + t},
            {"tier", t},
        });
    }
    return stats;
}

QJsonArray filesOf(int i) {
    // The release name is also the folder in front of each file's name; the Answers constructor
    // cuts the torrent's own name out of it again.
    const QString release = dotted(i % seriesCount) + u'.' + activeCode(i) + QStringLiteral(".1080p.WEB.H264-GRP");
    QJsonArray files;
    // Each file is reported half done at every step. The progress that moves is the torrent's own
    // percentDone, not that of its files.
    auto add = [&files](const QString& name, qint64 length) {
        files.append(QJsonObject{{"bytesCompleted", length / 2}, {"length", length}, {"name", name}});
    };
    // The lengths have to add up to the sizes that Answers reports: 50 files of 1,500,000,000
    // bytes make 75,000,000,000 for a pack, and the three files of an episode make 1,520,004,000.
    // Change a length here and the size there must follow.
    if (isPack(i)) {
        for (int e = 1; e <= filesPerPack; ++e)
            add(release + u'/' + dotted(i % seriesCount) + u'.' + activeCode(i) + QStringLiteral("E%1.mkv").arg(e, 2, 10, QLatin1Char('0')),
                1500000000);
    } else {
        add(release + u'/' + release + QStringLiteral(".mkv"), 1500000000);
        add(release + QStringLiteral("/Sample/sample.mkv"), 20000000);
        add(release + u'/' + release + QStringLiteral(".nfo"), 4000);
    }
    return files;
}

// The envelope of a torrent-get reply: the torrents sit under "arguments", beside a "result" of
// "success".
QByteArray answer(const QJsonArray& torrents) {
    return QJsonDocument(QJsonObject{{"arguments", QJsonObject{{"torrents", torrents}}}, {"result", "success"}})
        .toJson(QJsonDocument::Compact);
}

// The daemon's answers for each step, made once so that the fake costs nothing while measuring.
struct Answers {
    std::array<QByteArray, answerSteps> active;
    std::array<QByteArray, answerSteps> seeding;

    // One stuck download: the same answer at every poll (no peer, nothing moving), nothing seeding.
    struct Stuck {};
    // The empty Stuck tag only selects this constructor. The hash is that of active download 0,
    // which BM_StuckPoll registers with the store.
    explicit Answers(Stuck) {
        const QString release = QStringLiteral("Series.0.S01E01.1080p.WEB.H264-GRP");
        const QJsonObject torrent{
            {"downloadDir", "/home/user/Downloads/Glimmerfen/Working"},
            {"files", QJsonArray{QJsonObject{{"bytesCompleted", 0}, {"length", 1500000000},
                                             {"name", release + u'/' + release + QStringLiteral(".mkv")}}}},
            {"hashString", activeHash(0)},
            {"isFinished", false},
            {"leftUntilDone", 1500000000},
            {"name", release},
            {"peersConnected", 0},
            {"percentDone", 0},
            {"rateDownload", 0},
            {"sizeWhenDone", 1500000000},
            {"status", 4},
            {"trackerStats", trackerStats(0)},
            {"uploadRatio", 0},
        };
        // All steps hold the same bytes, so it does not matter which step the fake is on;
        // BM_StuckPoll never sets one.
        for (int step = 0; step < answerSteps; ++step) {
            active[size_t(step)] = answer({torrent});
            seeding[size_t(step)] = answer({});
        }
    }

    Answers() {
        // Files and trackers are the same at every step, so they are built once per torrent and
        // the JSON arrays are shared between the eight answers instead of being made again.
        std::vector<QJsonArray> files;
        std::vector<QJsonArray> trackers;
        for (int i = 0; i < activeCount; ++i) {
            files.push_back(filesOf(i));
            trackers.push_back(trackerStats(i));
        }
        for (int step = 0; step < answerSteps; ++step) {
            QJsonArray torrents;
            for (int i = 0; i < activeCount; ++i) {
                const qint64 size = isPack(i) ? 75000000000 : 1520004000;
                // Progress rises by 0.01 per step and differs a little between torrents. The
                // highest value is 0.3 + 0.07 + 0.009 = 0.379, so no download finishes during a
                // run. After step 7 the answers return to step 0 and progress drops back, which is
                // still a change for every record.
                const double done = 0.3 + 0.01 * step + 0.001 * (i % 10);
                torrents.append(QJsonObject{
                    {"downloadDir", "/home/user/Downloads/Glimmerfen/Working"},
                    {"files", files[size_t(i)]},
                    {"hashString", activeHash(i)},
                    {"isFinished", false},
                    {"leftUntilDone", qint64(double(size) * (1 - done))},
                    {"name", files[size_t(i)].first().toObject().value("name").toString().section(u'/', 0, 0)},
                    {"peersConnected", 5 + i % 7},
                    {"percentDone", done},
                    {"rateDownload", 200000 + 1000 * step + i},
                    {"sizeWhenDone", size},
                    {"status", 4},
                    {"trackerStats", trackers[size_t(i)]},
                    {"uploadRatio", 0.05 * step},
                });
            }
            active[size_t(step)] = answer(torrents);

            // A seeding entry carries just the hash and the ratio, the two fields that its request
            // asks for. The ratios run from 0.5 to 0.5 + 0.07 + 0.0999 = 0.6699.
            QJsonArray ratios;
            for (int i = 0; i < seedingCount; ++i)
                ratios.append(QJsonObject{{"hashString", seedingHash(i)}, {"uploadRatio", 0.5 + 0.01 * step + 0.0001 * i}});
            seeding[size_t(step)] = answer(ratios);
        }
    }
};

// A small HTTP/1.1 server with keep-alive answering torrent-get: the seeding check asks for two
// fields, the poll for more.
class FakeDaemon : public QTcpServer {
public:
    // Port 0 lets the system choose a free port, which serverPort() then tells. The answers are
    // kept by reference and must outlive the daemon.
    explicit FakeDaemon(const Answers& answers) : m_answers(answers) { listen(QHostAddress::LocalHost, 0); }

    // Called on the main thread while the daemon runs on its own, hence the atomic. Relaxed order
    // is enough, since the answers themselves do not change once built. The remainder lets a
    // caller count up without end: step 8 is answered as step 0.
    void setStep(int step) { m_step.storeRelaxed(step % answerSteps); }
    int requests() const { return m_requests.loadRelaxed(); }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        // One buffer per connection, held by the lambda, so that a request split over several
        // reads is still there when the next part arrives.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One read may bring several requests or a part of one. Each complete request is
            // answered in turn; an incomplete one stays in the buffer until the next readyRead.
            while (true) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Without a Content-Length header the body counts as empty. The 15 skipped
                // characters are "content-length:", and trimming also removes the carriage return
                // that splitting at '\n' leaves behind.
                qsizetype length = 0;
                for (const QByteArray& line : buffer->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The header block, its four closing bytes and the body must all be there: with
                // the header ending at 120 and a length of 80, that is 204 bytes.
                if (buffer->size() < end + 4 + length)
                    return;
                const QJsonObject request = QJsonDocument::fromJson(buffer->mid(end + 4, length)).object();
                buffer->remove(0, end + 4 + length);
                m_requests.fetchAndAddRelaxed(1);
                // The number of fields alone decides the answer. A request without a field list
                // counts as zero fields and so gets the seeding answer too.
                const QJsonArray fields = request.value("arguments").toObject().value("fields").toArray();
                const int step = m_step.loadRelaxed();
                const QByteArray& body =
                    fields.size() <= 2 ? m_answers.seeding[size_t(step)] : m_answers.active[size_t(step)];
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    const Answers& m_answers;
    QAtomicInt m_step;
    QAtomicInt m_requests;
};

// Runs the daemon on its own thread, so that its work does not enter the main thread's CPU time
// and it can answer while the main thread waits for a poll.
class FakeDaemonThread {
public:
    // A server and its sockets must be created on the thread whose event loop serves them, so
    // m_context is moved there first and the daemon is made through it. The blocking call returns
    // only once the daemon exists and has tried to listen, so daemon() and its port can be used
    // straight after construction.
    explicit FakeDaemonThread(const Answers& answers) {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context, [this, &answers] { m_daemon = std::make_unique<FakeDaemon>(answers); },
            Qt::BlockingQueuedConnection);
    }
    // The daemon is destroyed on its own thread, and before quit(): the blocking call needs a
    // running event loop there and would otherwise wait for ever. The wait() is needed because a
    // QThread must not be destroyed while it still runs.
    ~FakeDaemonThread() {
        QMetaObject::invokeMethod(&m_context, [this] { m_daemon.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    FakeDaemon& daemon() { return *m_daemon; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeDaemon> m_daemon;
};

// CPU time of the calling thread only. Neither the fake's work nor the time spent waiting for its
// answer counts.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// A coroutine that is finished at once, to stand in for the operations that the store is not to
// carry out.
QCoro::Task<> noTask() {
    co_return;
}

// A store on the fake daemon that never polls, checks or refreshes by itself.
WatchlistStore::Options pollStoreOptions(const QTemporaryDir& dir, quint16 port) {
    // The caller's temporary folder must outlive the store, which keeps its state files in it.
    QDir(dir.path()).mkpath("state");
    WatchlistStore::Options options;
    options.stateFolder = dir.path() + "/state";
    options.defaultRootFolder = dir.path() + "/root";
    options.sources = TorrentIndexList{};
    options.rpc.port = port;
    // An hour is far longer than a run, so neither timer comes due while polls are measured.
    options.countdownInterval = std::chrono::hours(1);
    options.pollInterval = std::chrono::hours(1);
    // The benchmark runs the polls itself.
    options.operations.pollDownloads = [] { return noTask(); };
    options.operations.removeLeftoverTorrents = [](int) { return noTask(); };
    options.operations.pauseEngine = [](int, bool) { return noTask(); };
    options.operations.refreshAirInfoNow = [] { return noTask(); };
    options.operations.refreshCalendar = [](bool) {};
    options.operations.startCheckCycle = [](bool) {};
    options.operations.huntMovies = [] {};
    return options;
}

void BM_Poll(benchmark::State& state) {
    // The order of these declarations matters: the store goes first at the end, then its folder,
    // then the fake, and last the answers that the fake refers to.
    const Answers answers;
    FakeDaemonThread fake(answers);
    QTemporaryDir dir;
    WatchlistStore store(nullptr, pollStoreOptions(dir, fake.daemon().serverPort()));
    AppSettings settings = store.settings();
    // The highest ratio in the answers is 0.6699, so with a limit of 5 the 1,000 torrents go on
    // seeding from poll to poll.
    settings.seedRatioEnabled = true;
    settings.seedRatioLimit = 5; // nothing reaches it
    store.setSettings(settings);

    store.setShows(numberedShows(seriesCount));

    const QDateTime added(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QList<DownloadRecord> history;
    // Record 0 is the oldest, 1,000 hours before the base time, and record 999 is one hour before
    // it. Prepending them in this order leaves the newest first. Record 250 is series 50, season
    // 3, episode 11.
    for (int i = 0; i < seedingCount; ++i) {
        DownloadRecord record;
        record.id = seedingHash(i);
        record.showID = seriesID(i % seriesCount);
        record.showName = seriesName(i % seriesCount);
        record.episode = episodeCode(i / seriesCount + 1, i % 20 + 1);
        record.title = dotted(i % seriesCount) + u'.' + record.episode + QStringLiteral(".1080p.WEB.H264-GRP");
        record.addedAt = added.addSecs(-3600 * (seedingCount - i));
        record.state = DownloadRecord::State::sorted;
        record.progress = 1;
        record.detail = QStringLiteral("/home/user/Downloads/Glimmerfen/Series/") + record.showName + u'/' + record.title;
        record.isSeeding = true;
        history.prepend(record);
    }
    QMap<QString, ActiveDownload> downloads;
    // The active hash is the key of the download, the id of its record and the hashString in the
    // fake's answer. The times go on from the base time by a minute each, so these records stay in
    // front of the seeding ones.
    for (int i = 0; i < activeCount; ++i) {
        ActiveDownload download;
        download.showID = seriesID(i % seriesCount);
        download.episodeCode = activeCode(i);
        download.source = QStringLiteral("Knaben");
        downloads.insert(activeHash(i), download);
        DownloadRecord record;
        record.id = activeHash(i);
        record.showID = download.showID;
        record.showName = seriesName(i % seriesCount);
        record.episode = download.episodeCode;
        record.title = dotted(i % seriesCount) + u'.' + download.episodeCode + QStringLiteral(".1080p.WEB.H264-GRP");
        record.addedAt = added.addSecs(60 * i);
        history.prepend(record);
    }
    store.setHistory(history);
    store.setActiveDownloads(downloads);
    // Saving and flushing here keeps the writes that the setup causes out of the measured polls.
    store.saveHistory();
    store.saveDownloads();
    store.flushStateFiles();

    // Connected after the setup, so the signals sent while the lists were filled are not counted.
    int historyChanges = 0;
    QObject::connect(&store, &WatchlistStore::historyChanged, [&historyChanges] { ++historyChanges; });

    // One poll to warm up: the connection, the session, the first records.
    fake.daemon().setStep(0);
    QCoro::waitFor(store.pollDownloads());
    QCoreApplication::processEvents();

    // The warm-up saw step 0, so starting at 1 gives the first measured poll an answer that
    // differs from the last one. Neighbouring steps differ at the wrap from 7 to 0 as well.
    int step = 1;
    int mostChanges = 0;
    double cpuTotal = 0;
    // Taken after the warm-up, so its requests are left out of requests_per_poll.
    const int requestsBefore = fake.daemon().requests();
    for (auto _ : state) {
        fake.daemon().setStep(step++);
        historyChanges = 0;
        // The wait for the answer is inside this span, but a thread that sleeps in its event loop
        // uses no CPU time; what remains is the store's own work.
        const double cpuBefore = threadCpuMs();
        QCoro::waitFor(store.pollDownloads());
        // Whatever the poll left for the end of the event-loop turn (state-file writes) counts too.
        QCoreApplication::processEvents();
        cpuTotal += threadCpuMs() - cpuBefore;
        mostChanges = std::max(mostChanges, historyChanges);
        // SkipWithError does not end a range-based loop by itself, so the break is needed.
        if (historyChanges > 1) {
            state.SkipWithError(qPrintable(QStringLiteral("one poll sent historyChanged %1 times").arg(historyChanges)));
            break;
        }
    }
    // A store that lost downloads on the way would have done less work per poll, and the figures
    // would look better than they are.
    if (store.activeDownloads().size() != activeCount)
        state.SkipWithError("the poll dropped active downloads");

    // At least one, so that the divisions below cannot be by zero.
    const double polls = double(std::max<int64_t>(1, state.iterations()));
    state.counters["cpu_ms_per_poll"] = cpuTotal / polls;
    state.counters["history_changed_per_poll"] = mostChanges;
    state.counters["requests_per_poll"] = double(fake.daemon().requests() - requestsBefore) / polls;
    // Missing the CPU target only labels the result, since the time depends on the machine; too
    // many signals is an error.
    if (cpuTotal / polls > 5)
        state.SetLabel("main-thread CPU over the 5 ms target");
}
// The library may call the function several times with growing iteration counts until three
// seconds are reached, and each call builds its own answers, daemon and store.
BENCHMARK(BM_Poll)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The heavy user (1,000 series, 5,000 history records) or one series with one record, following
// one stuck download: every poll answers the same. Counter: cpu_ms_per_poll, as above; the heavy
// figure is read beside the one-series figure of the same run.
void BM_StuckPoll(benchmark::State& state) {
    const int series = int(state.range(0));
    const int records = series == 1 ? 1 : 5000;
    const Answers answers{Answers::Stuck{}};
    FakeDaemonThread fake(answers);
    QTemporaryDir dir;
    WatchlistStore store(nullptr, pollStoreOptions(dir, fake.daemon().serverPort()));

    store.setShows(numberedShows(series));
    const QDateTime added(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QList<DownloadRecord> history;
    // Starts at 1 because the stuck download's record makes up the total: 4,999 filed records and
    // one stuck for the heavy user, and no filed record at all for the single series. Record 4,999
    // is series 999, season 5, episode 20.
    for (int i = 1; i < records; ++i) {
        DownloadRecord record;
        record.id = hashOf(QStringLiteral("filed %1").arg(i));
        record.showID = seriesID(i % series);
        record.showName = seriesName(i % series);
        record.episode = episodeCode(i / series + 1, i % 20 + 1);
        record.title = dotted(i % series) + u'.' + record.episode + QStringLiteral(".1080p.WEB.H264-GRP");
        record.addedAt = added.addSecs(-3600 * i);
        record.state = DownloadRecord::State::sorted;
        record.progress = 1;
        // The times go backwards with i, so appending keeps the newest first; the stuck record, at
        // the base time itself, is put in front afterwards.
        history.append(record);
    }
    ActiveDownload download;
    download.showID = seriesID(0);
    download.episodeCode = QStringLiteral("S01E01");
    DownloadRecord stuck;
    stuck.id = activeHash(0);
    stuck.showID = download.showID;
    stuck.showName = seriesName(0);
    stuck.episode = download.episodeCode;
    stuck.addedAt = added;
    history.prepend(stuck);
    store.setHistory(history);
    store.setActiveDownloads({{activeHash(0), download}});
    store.flushStateFiles();

    int historyChanges = 0;
    QObject::connect(&store, &WatchlistStore::historyChanged, [&historyChanges] { ++historyChanges; });
    // The first poll finds it stuck; the rest answer the same.
    QCoro::waitFor(store.pollDownloads());
    QCoreApplication::processEvents();
    // Cleared once, after the first poll, and not per iteration: history_changed is the sum over
    // all measured polls, where BM_Poll reports the most that a single poll sent.
    historyChanges = 0;
    double cpuTotal = 0;
    for (auto _ : state) {
        const double cpuBefore = threadCpuMs();
        QCoro::waitFor(store.pollDownloads());
        QCoreApplication::processEvents();
        cpuTotal += threadCpuMs() - cpuBefore;
    }
    const double polls = double(std::max<int64_t>(1, state.iterations()));
    state.counters["cpu_ms_per_poll"] = cpuTotal / polls;
    state.counters["history_changed"] = historyChanges;
}
// Both sizes get the same answer from the daemon, so the difference between their figures is what
// the size of the store costs.
BENCHMARK(BM_StuckPoll)->ArgName("series")->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// For comparison: reading the two answers of one poll as JSON documents, nothing else.
void BM_ParseAnswers(benchmark::State& state) {
    // Step 1 stands for all steps, which differ only in a few numbers. DoNotOptimize keeps the
    // parsing from being dropped as unused.
    const Answers answers;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(answers.active[1]));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(answers.seeding[1]));
    }
    state.counters["answer_kb"] = double(answers.active[1].size() + answers.seeding[1].size()) / 1024.0;
}
BENCHMARK(BM_ParseAnswers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the benchmarks run, since the store, its sockets
    // and QCoro::waitFor need Qt's event loop on this thread.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
