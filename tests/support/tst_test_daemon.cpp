/*
 * Starts real daemon processes through TestDaemon and checks what a caller relies on: the settings
 * written to disk, a working RPC login, a process that is gone after stopping, and a clear failure
 * when the program is absent. Each case builds its own daemons, so no state passes from one to the
 * next. Requests go through a TransmissionClient made from the daemon's clientOptions(), and
 * QCoro::waitFor blocks until the answer arrives. The last group of cases hands waitForRpc a port
 * held by different listeners, to check which of them it accepts.
 */
#include "support/fake_web_server.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <cerrno>
#include <csignal>

namespace tst_test_daemon {

namespace {

// Signal 0 delivers nothing and only asks whether the pid can be signalled. An error such as EPERM
// still means that a process is there, so only ESRCH counts as gone. A child that has exited but
// has not been waited for still counts as existing, so the checks below need the daemon to be
// reaped too.
bool processExists(qint64 pid) {
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

// The real daemon that engine tests run against.
class TestDaemonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsQuietAndStopsOnDestruction() {
        // Kept outside the block so that the number outlives the daemon object, whose destructor
        // runs at the closing brace before the last check.
        qint64 pid = 0;
        {
            TestDaemon daemon;
            QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
            QVERIFY(daemon.isRunning());
            pid = daemon.processId();
            QVERIFY(pid > 0);
            QVERIFY(daemon.rpcPort() != 0 && daemon.peerPort() != 0 && daemon.rpcPort() != daemon.peerPort());
            QVERIFY(!daemon.credentials().password.isEmpty());

            QFile file(daemon.configFolder() + QStringLiteral("/settings.json"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
            QCOMPARE(settings.value(QLatin1String("rpc-port")).toInt(), int(daemon.rpcPort()));
            QCOMPARE(settings.value(QLatin1String("rpc-bind-address")).toString(),
                     QStringLiteral("127.0.0.1"));
            // Compared as QJsonValue, not through toBool(): a missing key would read as false
            // there and let the switched-off settings below pass without being written at all.
            QCOMPARE(settings.value(QLatin1String("rpc-authentication-required")), QJsonValue(true));
            QCOMPARE(settings.value(QLatin1String("download-dir")).toString(), daemon.downloadFolder());
            for (const char* off : {"dht-enabled", "lpd-enabled", "pex-enabled", "port-forwarding-enabled"})
                QCOMPARE(settings.value(QLatin1String(off)), QJsonValue(false));

            // A second one runs beside it.
            TestDaemon other;
            QVERIFY2(other.start(), qPrintable(other.errorString()));
            QVERIFY(other.rpcPort() != daemon.rpcPort());

            // Asked while the second daemon is also running, so the port and login in
            // clientOptions() have to belong to this one.
            TransmissionClient client(daemon.clientOptions());
            const auto answer = QCoro::waitFor(
                client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}));
            QVERIFY(answer.ok());
        }
        QVERIFY(!processExists(pid));
    }

    void stopEndsTheProcess() {
        TestDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        // Read while the daemon runs, because the number is needed after stop() to look for the
        // process.
        const qint64 pid = daemon.processId();
        daemon.stop();
        QVERIFY(!daemon.isRunning());
        QVERIFY(!processExists(pid));
        daemon.stop(); // again: nothing to do
    }

    void extraSettingsWin() {
        TestDaemon::Options options;
        options.userName = QStringLiteral("someone");
        options.password = QStringLiteral("secret");
        // The value is read back from the daemon's session-get answer, not from the file, which
        // shows that the daemon loaded it. A missing key would give 0 from toInt() and fail
        // against 17.
        options.extraSettings.insert(QStringLiteral("queue-stalled-minutes"), 17);
        TestDaemon daemon(options);
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        QCOMPARE(daemon.credentials().password, QStringLiteral("secret"));
        TransmissionClient client(daemon.clientOptions());
        const auto answer = QCoro::waitFor(
            client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}));
        QVERIFY(answer.ok());
        QCOMPARE(answer->value(QLatin1String("arguments"))
                     .toObject()
                     .value(QLatin1String("queue-stalled-minutes"))
                     .toInt(),
                 17);
    }

    // The port a test picked can be taken before its daemon binds it, by another suite's daemon
    // or web stand-in: only the daemon of the test's own configuration folder counts as started.
    void waitForRpcKnowsItsOwnDaemon_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a web stand-in answering 200") << "web 200" << false;
        QTest::newRow("a web stand-in answering 409") << "web 409" << false;
        QTest::newRow("another daemon with the same credentials") << "other daemon" << false;
        QTest::newRow("its own daemon") << "own daemon" << true;
    }
    void waitForRpcKnowsItsOwnDaemon() {
        QFETCH(QString, holder);
        QFETCH(bool, accepted);
        TestDaemon::Options options;
        options.password = QStringLiteral("shared-secret");
        // Started only in the "own daemon" row. In the other rows it just supplies the credentials
        // and the configuration folder that waitForRpc has to match against a stranger on the
        // port.
        TestDaemon own(options);
        FakeWebServer web;
        // Transmission itself answers 409 to a request without a session id, so neither that
        // status nor a plausible 200 with a success body may be taken as proof of the right
        // daemon.
        web.on("POST", QStringLiteral("/transmission/rpc"),
               holder == QStringLiteral("web 200")
                   ? FakeResponse::json(R"({"result":"success","arguments":{"version":"3.00"}})")
                   : FakeResponse::withStatus(409));
        // Built from the same options as own, so a login succeeds on either one and cannot tell
        // them apart; the configuration folder is what differs.
        TestDaemon other(options);
        quint16 port = web.port();
        if (holder == QStringLiteral("own daemon")) {
            QVERIFY2(own.start(), qPrintable(own.errorString()));
            port = own.rpcPort();
        } else if (holder == QStringLiteral("other daemon")) {
            QVERIFY2(other.start(), qPrintable(other.errorString()));
            port = other.rpcPort();
        }
        QString error;
        const bool answered = TestDaemon::waitForRpc(port, own.credentials(), std::chrono::seconds(5), nullptr,
                                                     &error, own.configFolder());
        // Both outcomes are checked here: a refusal in the "own daemon" row fails just as an
        // acceptance in the other three does, with the reported error as the message.
        QVERIFY2(answered == accepted, qPrintable(error));
        if (!accepted)
            QVERIFY(!error.isEmpty());
    }

    void missingProgram() {
        TestDaemon::Options options;
        options.program = QStringLiteral("/nonexistent/transmission-daemon");
        TestDaemon daemon(options);
        QVERIFY(!daemon.start());
        QVERIFY(!daemon.errorString().isEmpty());
        QVERIFY(!daemon.isRunning());
    }
};

GF_TEST(TestDaemonTest)

} // namespace tst_test_daemon

#include "tst_test_daemon.moc"
