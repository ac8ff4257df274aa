/*
 * Runs a real transmission-daemon under a TransmissionEngine in temporary folders and drives it
 * over RPC. The constructor lays out the folders, picks the ports and writes the daemon's
 * settings; start() has to succeed before the torrent helpers can get an answer. Those helpers all
 * go through call(), which turns a failed request into an empty object, so they read answers
 * without separate error paths. Stores get a raw pointer to the engine, which stays owned here.
 */
#include "own_daemon_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {
// Finishes at once; the co_return makes this a coroutine, so the lambdas in options() can stand in
// for asynchronous jobs.
QCoro::Task<> nothing() {
    co_return;
}
} // namespace

OwnDaemon::OwnDaemon(const QJsonObject& extraSettings) {
    m_resources = m_folders.path(QStringLiteral("resources"));
    const QString system = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
    const QString daemonPath = m_resources + QStringLiteral("/TransmissionEngine/bin/transmission-daemon");
    QDir().mkpath(QFileInfo(daemonPath).absolutePath());
    // findExecutable gives an empty string when nothing is installed. No link is made then, and
    // start() reports the daemon as missing.
    if (!system.isEmpty())
        QFile::link(system, daemonPath);
    // Both ports are chosen before the settings are written, because the settings file and the
    // engine must be given the same numbers.
    const quint16 rpcPort = TestDaemon::freeLoopbackPort();
    const quint16 peerPort = TestDaemon::freeLoopbackPort();
    // Off the internet; the supervisor writes its own RPC keys over these.
    const QString config = m_folders.state() + QStringLiteral("/transmission-config");
    QDir().mkpath(config);
    QJsonObject settings = TestDaemon::quietSettings(rpcPort, peerPort, {}, m_folders.root());
    // insert replaces an existing value, so a key passed by the test wins over the quiet default.
    for (auto it = extraSettings.begin(); it != extraSettings.end(); ++it)
        settings.insert(it.key(), it.value());
    TestDaemon::writeSettings(config, settings);
    m_engine = std::make_unique<TransmissionEngine>(m_resources, m_folders.root(), m_folders.state(), rpcPort, peerPort);
    TransmissionEngine::Timings timings;
    timings.restartDelay = 100ms;
    m_engine->setTimings(timings);
}

// Resetting in the body ends the daemon while the members holding its folders still exist.
OwnDaemon::~OwnDaemon() {
    // The engine's destructor ends the daemon by its process id and waits for it.
    m_engine.reset();
}

bool OwnDaemon::start(QString* error) {
    if (!m_engine->daemonExists()) {
        *error = QStringLiteral("transmission-daemon is not installed");
        return false;
    }
    // Generous: beside a parallel sanitizer run a start can take long, and a failed start fails
    // the test rather than skipping it.
    m_engine->start();
    // qWaitFor keeps processing events while it polls, so the engine's own timers and signals go
    // on working during the wait.
    if (!QTest::qWaitFor([&] { return m_engine->isRunning(); }, 60000)) {
        *error = QStringLiteral("the daemon did not start within 60 s");
        return false;
    }
    // A running process may not answer RPC yet, so this is a second wait with its own 60 s limit.
    return TestDaemon::waitForRpc(m_engine->rpcPort(), m_engine->rpcCredentials(), 60s, nullptr, error,
                                  m_engine->configDir());
}

bool OwnDaemon::crashAndWaitForRestart(QString* error) {
    // Pid and launch count are taken before the kill. Just after it isRunning() may still describe
    // the dead process, so the wait also needs a higher count: with 1 launch noted, it ends at 2
    // or more.
    const qint64 pid = m_engine->processId();
    const int launches = m_engine->launchCount();
    // kill() with pid 0 would signal the test's own process group, and with -1 every process it
    // may signal, so neither may reach it.
    if (pid <= 0) {
        *error = QStringLiteral("no daemon running");
        return false;
    }
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (!QTest::qWaitFor([&] { return m_engine->launchCount() > launches && m_engine->isRunning(); }, 60000)) {
        *error = QStringLiteral("the daemon was not restarted within 60 s");
        return false;
    }
    return TestDaemon::waitForRpc(m_engine->rpcPort(), m_engine->rpcCredentials(), 60s, nullptr, error,
                                  m_engine->configDir());
}

TestDaemon::Options OwnDaemon::foreignDaemonOptions() {
    TestDaemon::Options options;
    options.userName = m_engine->rpcCredentials().userName;
    options.password = m_engine->rpcCredentials().password;
    return options;
}

// Same folders and peer port as the main engine, with only the RPC port different. The engine is
// returned unstarted.
TransmissionEngine OwnDaemon::engineOnPort(quint16 rpcPort) {
    return TransmissionEngine(m_resources, m_folders.root(), m_folders.state(), rpcPort, m_engine->peerPort());
}

WatchlistStore::Options OwnDaemon::options() {
    WatchlistStore::Options o;
    o.stateFolder = m_folders.state();
    o.defaultRootFolder = m_folders.root();
    o.sources = TorrentIndexList{};
    o.tmdbBase = m_web.url(QStringLiteral("/3")).toString();
    o.tvmazeBase = m_web.url(QStringLiteral("")).toString();
    // Hour-long intervals keep the periodic work from firing within a normal test.
    o.countdownInterval = 1h;
    o.pollInterval = 1h;
    o.operations.pollDownloads = [] { return nothing(); };
    o.operations.removeLeftoverTorrents = [](int) { return nothing(); };
    o.operations.refreshAirInfoNow = [] { return nothing(); };
    o.operations.refreshCalendar = [](bool) {};
    o.operations.startCheckCycle = [](bool) {};
    return o;
}

std::unique_ptr<WatchlistStore> OwnDaemon::makeStore(WatchlistStore::Options options) {
    return std::make_unique<WatchlistStore>(m_engine.get(), std::move(options));
}

QJsonObject OwnDaemon::call(const QString& method, const QJsonObject& arguments) {
    TransmissionClient client(m_engine->clientOptions());
    QJsonObject request{{QStringLiteral("method"), method}};
    if (!arguments.isEmpty())
        request.insert(QStringLiteral("arguments"), arguments);
    // Blocks in a nested event loop until the answer is there, so the local client outlives its
    // request.
    const auto answer = QCoro::waitFor(client.rpc(request));
    return answer ? *answer : QJsonObject();
}

std::optional<QString> OwnDaemon::addTorrent(const QString& name, bool paused, const QString& folder, qint64 bytes) {
    // Each torrent gets a numbered folder, such as sources/1, so two with the same file name do
    // not overwrite each other.
    const QString sources = m_folders.path(QStringLiteral("sources/%1").arg(++m_torrents));
    QDir().mkpath(sources);
    QFile data(sources + u'/' + name);
    if (!data.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The fill letter follows the counter, so torrents of equal name and size still differ in
    // content: the first is filled with 'b', the 25th with 'z', the 26th with 'a', and the 27th
    // repeats 'b'.
    data.write(QByteArray(bytes, char('a' + m_torrents % 26)));
    data.close();
    const QString torrentPath = sources + QStringLiteral(".torrent");
    if (!TestDaemon::createTorrent(data.fileName(), QStringLiteral("http://127.0.0.1:9/announce"), torrentPath))
        return std::nullopt;
    QFile torrent(torrentPath);
    if (!torrent.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject answer =
        call(QStringLiteral("torrent-add"),
             {{QStringLiteral("metainfo"), QString::fromLatin1(torrent.readAll().toBase64())},
              {QStringLiteral("download-dir"), folder.isEmpty() ? working() : folder},
              {QStringLiteral("paused"), paused}});
    // Only "torrent-added" is read, so a torrent the daemon already has comes back as none, unlike
    // in addFinished().
    const QJsonObject added =
        answer.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("torrent-added")).toObject();
    const QString hash = added.value(QStringLiteral("hashString")).toString().toLower();
    if (hash.isEmpty())
        return std::nullopt;
    return hash;
}

QHash<QString, int> OwnDaemon::statuses() {
    const QJsonObject answer = call(
        QStringLiteral("torrent-get"),
        {{QStringLiteral("fields"), QJsonArray{QStringLiteral("hashString"), QStringLiteral("status")}}});
    QHash<QString, int> out;
    const QJsonArray torrents =
        answer.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("torrents")).toArray();
    // Hashes are lower-cased as in addTorrent(), so its result can be used as a key. A failed call
    // gives the same empty map as a daemon without torrents.
    for (const QJsonValue& torrent : torrents)
        out.insert(torrent[QStringLiteral("hashString")].toString().toLower(), torrent[QStringLiteral("status")].toInt());
    return out;
}

std::optional<QString> OwnDaemon::addFinished(const QByteArray& metainfo) {
    const QJsonObject added = call(QStringLiteral("torrent-add"),
                                   {{QStringLiteral("metainfo"), QString::fromLatin1(metainfo.toBase64())},
                                    {QStringLiteral("download-dir"), working()}});
    if (added.value(QStringLiteral("result")).toString() != QLatin1String("success"))
        return std::nullopt;
    const QJsonObject arguments = added.value(QStringLiteral("arguments")).toObject();
    QJsonObject torrent = arguments.value(QStringLiteral("torrent-added")).toObject();
    // A duplicate is accepted too: its hash is just as good for the verification below.
    if (torrent.isEmpty())
        torrent = arguments.value(QStringLiteral("torrent-duplicate")).toObject();
    const QString hash = torrent.value(QStringLiteral("hashString")).toString().toLower();
    if (hash.isEmpty())
        return std::nullopt;
    call(QStringLiteral("torrent-verify"), {{QStringLiteral("ids"), QJsonArray{hash}}});
    // The daemon verifies after it has answered the request, so completion is polled for up to 15
    // s. A missing field or failed call reads as 0.0 and simply means another try.
    const bool whole = QTest::qWaitFor(
        [&] {
            return call(QStringLiteral("torrent-get"),
                        {{QStringLiteral("ids"), QJsonArray{hash}},
                         {QStringLiteral("fields"), QJsonArray{QStringLiteral("percentDone")}}})
                       .value(QStringLiteral("arguments"))[QStringLiteral("torrents")][0][QStringLiteral("percentDone")]
                       .toDouble() == 1.0;
        },
        15000);
    return whole ? std::optional<QString>(hash) : std::nullopt;
}
