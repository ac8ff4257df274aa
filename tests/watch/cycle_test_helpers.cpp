/*
 * Runs a WatchlistStore against a web server inside the test process that answers as
 * Transmission's RPC endpoint, and builds the shows, matches, records and torrent listings such
 * tests feed it. The fixture's constructor installs the RPC answer, options() points the store's
 * settings at that server, and make() builds the engine and then the store on top of it. The RPC
 * answer reads the fixture's fields at every request, so a test changes the daemon's behaviour
 * midway by setting them. DaemonRig puts the same store in front of a running test daemon, either
 * directly or with the fixture's server relaying and recording the calls.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "search/default_indexes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Finishes as soon as it is awaited, so a stubbed operation never keeps the store waiting.
QCoro::Task<> noTask() {
    co_return;
}

} // namespace

CycleFixture::CycleFixture() {
    web.on("POST", QStringLiteral("/transmission/rpc"), [this](const FakeRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Recorded before the daemonUp check, so calls answered with 503 still show up in
        // rpcCalls().
        rpcRequests.append(body);
        if (!daemonUp)
            return FakeResponse::withStatus(503);
        const QString method = body.value(QStringLiteral("method")).toString();
        QJsonObject arguments;
        QString result = QStringLiteral("success");
        if (method == QLatin1String("torrent-add"))
            result = addResult;
        // Transmission answers an add with torrent-duplicate when it already has the torrent and
        // torrent-added otherwise; daemonHas picks between them. The lookup uses the hash as
        // infoHash() gives it, while the answer carries it in upper case. A link without a
        // readable hash answers with an empty one.
        if (method == QLatin1String("torrent-add") && addAnswersHash && result == QLatin1String("success")) {
            const QUrl link(body.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("filename")).toString());
            const QString hash = infoHash(link).value_or(QString());
            arguments.insert(daemonHas.contains(hash) ? QStringLiteral("torrent-duplicate") : QStringLiteral("torrent-added"),
                             QJsonObject{{QStringLiteral("hashString"), hash.toUpper()}, {QStringLiteral("id"), 1}});
        }
        // With nothing listed, the torrents key is left out altogether rather than sent as an
        // empty array.
        if (method == QLatin1String("torrent-get") && !torrents.isEmpty())
            arguments.insert(QStringLiteral("torrents"), torrents);
        FakeResponse response =
            FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("result"), result},
                                                         {QStringLiteral("arguments"), arguments}})
                                   .toJson(QJsonDocument::Compact));
        response.held = holdAdds && method == QLatin1String("torrent-add");
        return response;
    });
}

// The recording callbacks hold a pointer to this fixture, so the fixture has to outlive any store
// built from these options.
WatchlistStore::Options CycleFixture::options() {
    WatchlistStore::Options o;
    o.stateFolder = folders.state();
    o.defaultRootFolder = folders.path(QStringLiteral("default-root"));
    o.clock = clock.clock();
    o.sources = TorrentIndexList{index};
    o.tmdbBase = web.url(QStringLiteral("/3")).toString();
    o.tvmazeBase = web.url(QStringLiteral("")).toString();
    // The fake services take requests as fast as they come; tests of the pace set their own.
    o.tmdbPace = RequestPace::Limits{1000, 1s, 10ms};
    o.tvmazePace = RequestPace::Limits{1000, 1s, 10ms};
    o.rpc.timeout = 2s;
    // An hour is far longer than a test runs, so neither timer fires by itself and tests trigger
    // the work directly.
    o.pollInterval = 1h;
    o.countdownInterval = 1h;
    o.operations.pollDownloads = [] { return noTask(); };
    o.operations.removeLeftoverTorrents = [](int) { return noTask(); };
    o.operations.pauseEngine = [](int, bool) { return noTask(); };
    // The start-up refresh is left out; tests run refreshes themselves.
    o.operations.refreshAirInfoNow = [] { return noTask(); };
    o.operations.refreshCalendar = [](bool) {};
    o.operations.huntMovies = [this] { ++movieHunts; };
    // Keeps what the store passed on and returns missAnswer as it stands at that moment, so a test
    // can change the decision between two misses.
    o.operations.handleQualityMiss = [this](const QString& code, const QList<SearchResult>& alternates,
                                            const QUuid& showID) {
        misses.append({code, alternates, showID});
        return missAnswer;
    };
    o.operations.promptIfPaused = [this](const QString& text) { prompts.append(text); };
    return o;
}

// The fixture owns the engine and the store gets a bare pointer to it. A further call replaces the
// engine, so a store from an earlier call has to be gone by then. An rpcPort of 0 means the
// fixture's own web server.
std::unique_ptr<WatchlistStore> CycleFixture::make(WatchlistStore::Options o) {
    // Only the engine's folders and RPC port are used; its daemon is never started.
    engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                  folders.state(), rpcPort ? rpcPort : web.port());
    // A fake server of the test, or the test daemon, holds the port in its place.
    if (!o.rpc.daemonProcess)
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
    auto store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
    // The settings are read back and only the key is changed, so whatever else the store started
    // with is kept.
    AppSettings settings = store->settings();
    settings.tmdbAPIKey = QStringLiteral("test-key");
    store->setSettings(settings);
    return store;
}

QList<QJsonObject> CycleFixture::rpcCalls(const QString& method) const {
    QList<QJsonObject> calls;
    for (const QJsonObject& request : rpcRequests)
        if (request.value(QStringLiteral("method")).toString() == method)
            calls.append(request);
    return calls;
}

Show makeShow(const QString& name) {
    Show show;
    show.name = name;
    show.isEnabled = true;
    show.startWithLatest = true;
    return show;
}

ActiveDownload activeFor(const Show& show, const QString& code, const QString& source) {
    ActiveDownload download;
    download.showID = show.id;
    download.episodeCode = code;
    download.source = source;
    return download;
}

DownloadRecord recordFor(const QString& hash, const Show& show, const QString& code, const QString& title) {
    DownloadRecord record;
    record.id = hash;
    record.showID = show.id;
    record.showName = show.name;
    record.episode = code;
    record.title = title;
    // A fixed moment in UTC keeps records the same whatever the machine's clock or time zone.
    record.addedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    return record;
}

FeedMatch makeMatch(const Show& show, const QString& code, qint64 seeders, const QString& tracker) {
    FeedMatch match;
    match.showID = show.id;
    match.episodeCode = code;
    // "Some Show" with code S01E02 becomes "Some.Show.S01E02.1080p.WEB". The magnet is made from
    // this title alone; seeders and tracker play no part in it.
    match.torrentTitle = QString(show.name).replace(u' ', u'.') + u'.' + code + QStringLiteral(".1080p.WEB");
    match.magnetURL = magnetOf(match.torrentTitle);
    match.seeders = seeders;
    match.tracker = tracker;
    return match;
}

void addNotTakenRows() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("why");
    QTest::newRow("daemon down") << QString() << QStringLiteral("engine unreachable");
    QTest::newRow("add refused") << QStringLiteral("invalid or corrupt torrent file")
                                 << QStringLiteral("the download engine refused it: invalid or corrupt torrent file");
}

// Works on the rows of addNotTakenRows(): an empty refusal takes the daemon down, so every call
// gets 503. Any other text leaves it up and becomes the result of torrent-add in place of
// "success", which also keeps the hash out of the answer.
void refuseAdds(CycleFixture& f, const QString& refusal) {
    f.daemonUp = !refusal.isEmpty();
    if (!refusal.isEmpty())
        f.addResult = refusal;
}

QStringList messages(const WatchlistStore& store) {
    QStringList lines;
    // Prepending reverses the order in which activity() lists the entries.
    for (const ActivityEntry& entry : store.activity())
        lines.prepend(entry.message);
    return lines;
}

// Flushes first, so that the file read is not behind the store. A file that can't be opened and
// one that isn't valid JSON both give a null document.
QJsonDocument stateFile(WatchlistStore& store, const QString& path) {
    store.flushStateFiles();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

QUrl magnetOf(const QString& title) {
    return *makeMagnetURL(hashOf(title), title);
}

QJsonObject ListedTorrent::json() const {
    QJsonArray fileList;
    for (const QString& file : files)
        fileList.append(QJsonObject{{QStringLiteral("name"), file}});
    return QJsonObject{{QStringLiteral("hashString"), hash},         {QStringLiteral("name"), name},
                       {QStringLiteral("percentDone"), percentDone}, {QStringLiteral("status"), status},
                       {QStringLiteral("peersConnected"), peers},    {QStringLiteral("rateDownload"), rate},
                       {QStringLiteral("sizeWhenDone"), size},       {QStringLiteral("downloadDir"), folder},
                       {QStringLiteral("uploadRatio"), uploadRatio}, {QStringLiteral("files"), fileList}};
}

// Writes the same bytes to every listed file and returns the listing. The size field stays as the
// caller set it, whatever the length of the bytes.
QJsonObject ListedTorrent::onDisk(const QByteArray& bytes) const {
    for (const QString& name : files) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size())
            QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
    }
    return json();
}

TorrentIndexList closedIndexes(const FakeWebServer* knaben) {
    // A port just given up: connections to it are refused.
    quint16 port = 0;
    {
        // The probe has to be destroyed before the port is used: while it listens, the system
        // would accept connections instead of refusing them.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString root = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    IndexAddresses addresses;
    addresses.knaben = knaben ? knaben->url(QStringLiteral("/v1")) : QUrl(root + QStringLiteral("/v1"));
    addresses.apibay = root + QStringLiteral("/q.php");
    addresses.eztvMirrors = {root + QStringLiteral("/eztv")};
    addresses.torrentsCsv = root + QStringLiteral("/service/search");
    addresses.nyaa = QUrl(root + QStringLiteral("/"));
    addresses.yts = root;
    addresses.transport.timeout = 2s;
    return defaultIndexes(addresses);
}

// Blocks the calling thread until the answer is in, waiting up to 5 s for the connection and for
// each further piece. No connection, or no complete header block, becomes a 502.
FakeResponse forwardTo(quint16 port, const FakeRequest& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return FakeResponse::withStatus(502);
    QByteArray head = "POST " + request.path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // Only the headers the daemon needs for login, session and body type are passed on; Host and
    // Content-Length are written afresh.
    for (const auto& [name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "authorization" || lower == "x-transmission-session-id" || lower == "content-type")
            head += name + ": " + value + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n\r\n";
    socket.write(head + request.body);
    QByteArray reply;
    qsizetype split = -1;
    qsizetype length = -1;
    // The second condition picks up bytes still buffered once waiting has failed, as when the peer
    // has closed the connection.
    while (socket.waitForReadyRead(5000) || socket.bytesAvailable() > 0) {
        reply += socket.readAll();
        split = reply.indexOf("\r\n\r\n");
        if (split >= 0 && length < 0) {
            for (const QByteArray& line : reply.left(split).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
        }
        // The blank line takes 4 bytes: with split at 100 and a length of 50, the reply is whole
        // at 154 bytes. Without a Content-Length the loop runs until the peer closes or goes
        // quiet.
        if (split >= 0 && length >= 0 && reply.size() - split - 4 >= length)
            break;
    }
    if (split < 0)
        return FakeResponse::withStatus(502);
    const QList<QByteArray> lines = reply.left(split).split('\n');
    FakeResponse response;
    // "HTTP/1.1 409 Conflict" gives 409; a status line without a second word gives 0.
    response.status = lines.first().split(' ').value(1).toInt();
    response.body = reply.mid(split + 4);
    // Transmission hands out its session id in this header along with a 409, and the client must
    // repeat it, so dropping it would break the handshake.
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("x-transmission-session-id:"))
            response.headers.append({"X-Transmission-Session-Id", line.mid(26).trimmed()});
    return response;
}

bool DaemonRig::start(QString* error, const std::function<void(WatchlistStore::Options&)>& adjust) {
    TransmissionCredentials credentials;
    {
        // The daemon needs its login before make() builds the store's engine, so a short-lived
        // engine on the same folders supplies it.
        const TransmissionEngine probe(f.folders.path(QStringLiteral("resources")), f.folders.root(),
                                       f.folders.state(), 1);
        credentials = probe.rpcCredentials();
    }
    TestDaemon::Options options;
    options.userName = credentials.userName;
    options.password = credentials.password;
    daemon = std::make_unique<TestDaemon>(options);
    if (!daemon->start()) {
        *error = daemon->errorString();
        return false;
    }
    WatchlistStore::Options storeOptions = f.options();
    // Replaces the whole rpc block, including the 2 s timeout set by options().
    storeOptions.rpc = daemon->clientOptions();
    if (throughWeb) {
        // The fixture's server holds the port; make() names this process as its owner.
        f.web.on("POST", QStringLiteral("/transmission/rpc"), [this](const FakeRequest& request) {
            // Answers come from the daemon here, so daemonUp, addResult and torrents have no
            // effect on them; only holdAdds does.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            f.rpcRequests.append(body);
            FakeResponse response = forwardTo(daemon->rpcPort(), request);
            // Only an answer of the daemon's own: the session handshake goes through.
            response.held = f.holdAdds && response.status == 200 &&
                body.value(QStringLiteral("method")).toString() == QLatin1String("torrent-add");
            return response;
        });
    } else {
        f.rpcPort = daemon->rpcPort();
        storeOptions.rpc.daemonProcess = [pid = daemon->processId()] { return pid; };
    }
    // Runs last, so a test can override anything set above, the RPC options included.
    if (adjust)
        adjust(storeOptions);
    store = f.make(storeOptions);
    return true;
}

// The store goes first, while the daemon it talks to is still running. The daemon is null if
// start() was never called.
DaemonRig::~DaemonRig() {
    store.reset();
    if (daemon)
        daemon->stop();
}
