/*
 * Brings up a transmission-daemon as a child process and reports success once its RPC answers as
 * the expected daemon. start() rules out a missing folder or program, then lets startOnce() try up
 * to three times. Each try picks ports, writes settings.json, launches the process and polls it
 * through waitForRpc(). The settings must be on disk before the launch, because the daemon reads
 * them as it starts. A failed try leaves its reason in m_error, and stop() gathers the last output
 * before the process object goes.
 */
#include "support/test_daemon.h"

#include "support/child_process.h"

#include "engine/transmission_engine.h"
#include "model/state_file.h"
#include "platform/http_fetch.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

using namespace std::chrono_literals;

namespace {

QString randomPassword() {
    QString out;
    // bounded(26) gives 0 to 25, so the password is 24 letters from a to z and needs no escaping
    // in JSON.
    for (int i = 0; i < 24; ++i)
        out += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return out;
}

} // namespace

TestDaemon::TestDaemon() : TestDaemon(Options{}) {}

TestDaemon::TestDaemon(Options options) : m_options(std::move(options)) {
    if (m_options.password.isEmpty())
        m_options.password = randomPassword();
    // The outcome is not looked at here: start() reports a temporary folder that could not be
    // made.
    QDir(m_folder.path()).mkpath(QStringLiteral("config"));
    QDir(m_folder.path()).mkpath(QStringLiteral("downloads"));
}

TestDaemon::~TestDaemon() {
    stop();
}

bool TestDaemon::start() {
    if (isRunning())
        return true;
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The first test searches PATH for a bare name, the second accepts a path to an existing file.
    // A missing program is settled here, before any try.
    if (QStandardPaths::findExecutable(m_options.program).isEmpty() && !QFile::exists(m_options.program)) {
        m_error = m_options.program + QStringLiteral(" is not installed");
        return false;
    }
    // Whatever made a try fail, the next one follows with new ports, and m_error keeps the reason
    // of the last. A daemon that never answers thus costs three times startTimeout, about a minute
    // with the default of 20 s.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (startOnce())
            return true;
    return false;
}

bool TestDaemon::startOnce() {
    m_rpcPort = freeLoopbackPort();
    m_peerPort = freeLoopbackPort();
    QJsonObject settings = quietSettings(m_rpcPort, m_peerPort, credentials(), downloadFolder());
    // insert() replaces the value of a key already there, so extraSettings has the last word. An
    // rpc-port given this way would not reach m_rpcPort, which is the port polled below and handed
    // to clients.
    for (auto it = m_options.extraSettings.begin(); it != m_options.extraSettings.end(); ++it)
        settings.insert(it.key(), it.value());
    if (!writeSettings(configFolder(), settings)) {
        m_error = QStringLiteral("cannot write ") + configFolder() + QStringLiteral("/settings.json");
        return false;
    }

    // Each try starts with no output, so an error message quotes only the daemon it is about.
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Take the daemon down with the test process, whatever ends it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--config-dir"), configFolder()};
    // With the launcher {ip, netns, exec, x}, the program started is ip and its arguments are
    // netns exec x, then the daemon's program and its own arguments.
    if (m_options.launcher.isEmpty())
        m_process->start(m_options.program, arguments);
    else
        m_process->start(m_options.launcher.first(),
                         m_options.launcher.mid(1) + QStringList{m_options.program} + arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start ") + m_options.program + QStringLiteral(": ") +
                  m_process->errorString();
        m_process.reset();
        return false;
    }
    // Handing over the process ends the wait as soon as the daemon exits. Handing over the folder
    // rejects another daemon that took the port after it was found free.
    if (!waitForRpc(m_options.rpcAddress, m_rpcPort, credentials(), m_options.startTimeout, m_process.get(),
                    &m_error, configFolder())) {
        m_error += QStringLiteral("; daemon output: ") + output();
        stop();
        return false;
    }
    // Drops the reason an earlier try may have left.
    m_error.clear();
    return true;
}

void TestDaemon::stop(std::chrono::milliseconds grace) {
    if (!m_process)
        return;
    stopChild(*m_process, int(grace.count()));
    output(); // keep what it printed
    m_process.reset();
}

bool TestDaemon::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

qint64 TestDaemon::processId() const {
    return isRunning() ? m_process->processId() : 0;
}

// readAll() takes the bytes out of the process, so they are gathered in m_output: every call
// returns the whole text, also after stop(). Decoding it whole keeps a character intact that was
// split between two reads.
QString TestDaemon::output() const {
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromLocal8Bit(m_output);
}

TransmissionClient::Options TestDaemon::clientOptions(std::chrono::milliseconds timeout) const {
    TransmissionClient::Options options;
    options.address = m_options.rpcAddress;
    options.port = m_rpcPort;
    options.credentials = credentials();
    options.timeout = timeout;
    // Closed loopback ports: a scrape of these stays on this machine.
    options.publicTrackers.clear();
    for (int i = 0; i < publicTrackers().size(); ++i)
        options.publicTrackers.append(QStringLiteral("udp://127.0.0.1:%1/announce").arg(9 + i));
    return options;
}

quint16 TestDaemon::freeLoopbackPort() {
    // Port 0 lets the system choose. The server closes on return, which frees the port for the
    // daemon but also for any other program. 0 means that listening failed.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

QJsonObject TestDaemon::quietSettings(quint16 rpcPort, quint16 peerPort,
                                      const TransmissionCredentials& credentials,
                                      const QString& downloadFolder) {
    // The engine's own RPC keys, so that the test daemon is reached the way the product's is.
    QJsonObject settings = TransmissionEngine::rpcSettings(credentials);
    const QJsonObject quiet{
        {QStringLiteral("rpc-port"), int(rpcPort)},
        {QStringLiteral("rpc-whitelist-enabled"), true},
        {QStringLiteral("rpc-whitelist"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("rpc-host-whitelist-enabled"), false},
        {QStringLiteral("dht-enabled"), false},
        {QStringLiteral("lpd-enabled"), false},
        {QStringLiteral("pex-enabled"), false},
        {QStringLiteral("utp-enabled"), false},
        {QStringLiteral("port-forwarding-enabled"), false},
        {QStringLiteral("blocklist-enabled"), false},
        {QStringLiteral("peer-port"), int(peerPort)},
        {QStringLiteral("peer-port-random-on-start"), false},
        {QStringLiteral("bind-address-ipv4"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("bind-address-ipv6"), QStringLiteral("::1")},
        {QStringLiteral("download-dir"), downloadFolder},
        {QStringLiteral("incomplete-dir-enabled"), false},
        {QStringLiteral("watch-dir-enabled"), false},
        {QStringLiteral("script-torrent-done-enabled"), false},
        {QStringLiteral("message-level"), 1},
    };
    // These values replace the engine's where both have a key. In startOnce(), extraSettings then
    // goes over the result.
    for (auto it = quiet.begin(); it != quiet.end(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

bool TestDaemon::writeSettings(const QString& configFolder, const QJsonObject& settings) {
    return StateFile::write(configFolder + QStringLiteral("/settings.json"), QJsonDocument(settings).toJson());
}

bool TestDaemon::waitForRpc(quint16 rpcPort, const TransmissionCredentials& credentials,
                            std::chrono::milliseconds timeout, const QProcess* process, QString* error,
                            const QString& configDir) {
    return waitForRpc(QStringLiteral("127.0.0.1"), rpcPort, credentials, timeout, process, error, configDir);
}

namespace {

// canonicalFilePath() resolves symbolic links, so two spellings of one folder match. It is empty
// for a path that does not exist; when that happens to the first path, the cleaned texts are
// compared, and /tmp/x/../y equals /tmp/y.
bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() ? ca == cb : QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

bool TestDaemon::waitForRpc(const QString& address, quint16 rpcPort, const TransmissionCredentials& credentials,
                            std::chrono::milliseconds timeout, const QProcess* process, QString* error,
                            const QString& configDir) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QByteArray authorization = credentials.basicAuthorization();
    QByteArray sessionId;
    // Looked at only after a request has brought no verdict, so even a zero timeout gets one
    // request, and the wait can overrun by about the length of a request.
    QDeadlineTimer deadline(timeout);
    while (true) {
        // The process state changes while an event loop runs, which the waiting further down
        // provides. Without a process, only the answers and the deadline end the loop.
        if (process && process->state() == QProcess::NotRunning)
            return fail(QStringLiteral("the daemon ended (exit code %1)").arg(process->exitCode()));

        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://%1:%2/transmission/rpc").arg(address).arg(rpcPort));
        request.method = "POST";
        request.body = R"({"method":"session-get"})";
        request.headers.append(qMakePair(QByteArray("Authorization"), authorization));
        if (!sessionId.isEmpty())
            request.headers.append(qMakePair(QByteArray("X-Transmission-Session-Id"), sessionId));
        request.timeout = 1000ms;
        const HttpReply reply = QCoro::waitFor(httpFetch(request));
        // A daemon asks for its session id first; anything else that answers 409 is not one.
        if (reply.status == 409 && !reply.header("X-Transmission-Session-Id").isEmpty()) {
            // The next round sends this id at once, without the pause at the end of the loop.
            sessionId = reply.header("X-Transmission-Session-Id");
            continue;
        }
        // A loaded daemon may not finish its answer within the request's time: asked again.
        if (reply.status == 200 && reply.isOK()) {
            // A body that is not JSON gives an empty object, so it fails the check of result below
            // instead of passing as a daemon.
            const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
            const QString heldBy =
                answer.value(QStringLiteral("arguments")).toObject().value(QStringLiteral("config-dir")).toString();
            if (answer.value(QStringLiteral("result")).toString() != QStringLiteral("success") || heldBy.isEmpty())
                return fail(QStringLiteral("port %1 answers, but not as a daemon: %2")
                                .arg(rpcPort)
                                .arg(QString::fromUtf8(reply.body.left(120))));
            // An empty configDir accepts whichever daemon took the credentials.
            if (!configDir.isEmpty() && !sameFolder(heldBy, configDir))
                return fail(QStringLiteral("port %1 answers for the daemon of %2").arg(rpcPort).arg(heldBy));
            return true;
        }
        // Another daemon holds the port: ours would have taken our password.
        if (reply.status == 401)
            return fail(QStringLiteral("port %1 answers for another daemon").arg(rpcPort));
        // Some other web service holds it.
        if (reply.status != 0 && reply.status != 200)
            return fail(QStringLiteral("port %1 answers with HTTP %2, not as a daemon").arg(rpcPort).arg(reply.status));
        // Reached with status 0 or an unfinished 200: the daemon may still be starting, so these
        // alone are asked again until the deadline, while other answers have already settled the
        // matter.
        if (deadline.hasExpired())
            return fail(QStringLiteral("no RPC answer on %1:%2 in time").arg(address).arg(rpcPort));
        QTest::qWait(100);
    }
}

bool TestDaemon::createTorrent(const QString& source, const QString& tracker, const QString& torrentPath,
                               QString* error) {
    QProcess create;
    create.setProcessChannelMode(QProcess::MergedChannels);
    create.start(QStringLiteral("transmission-create"),
                 {QStringLiteral("-o"), torrentPath, QStringLiteral("-t"), tracker, source});
    const bool finished = create.waitForFinished(30000);
    // Also taken when the program could not be started; the kill then has nothing to end.
    if (!finished) {
        create.kill();
        create.waitForFinished(5000);
    }
    // The exit code means something only after a normal exit, and the file itself must be there as
    // well.
    const bool ok = finished && create.exitStatus() == QProcess::NormalExit && create.exitCode() == 0 &&
                    QFile::exists(torrentPath);
    if (!ok && error)
        *error = QStringLiteral("transmission-create failed: ") + QString::fromLocal8Bit(create.readAll());
    return ok;
}
