#include "app/status_strip.h"
#include "views/shared/palette_colors.h"
#include "watch/own_daemon_helpers.h"

#include "support/test_registry.h"

#include <QFile>
#include <QTest>

#include <csignal>

namespace tst_engine_unavailable {

using namespace std::chrono_literals;

// Another daemon holds the engine's RPC port and answers with our credentials; ours runs but
// cannot take the port. The window says so, and the other daemon's answers cancel nothing.
class EngineUnavailableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stripAndLineNameThePortInUse() {
        OwnDaemon own; // its folders, credentials and daemon program; never started itself
        if (!own.engine().daemonExists())
            QSKIP("transmission-daemon is not installed");
        TestDaemon foreign(own.foreignDaemonOptions());
        QVERIFY2(foreign.start(), qPrintable(foreign.errorString()));
        TransmissionEngine engine = own.engineOnPort(foreign.rpcPort());

        WatchlistStore::Options options = own.options();
        options.engineRetryDelay = 100ms;
        WatchlistStore store(&engine, options);
        StatusStrip strip(store, Palette::rgb(0.55, 0.75, 1.0), Palette::rgb(0.45, 0.85, 0.55));
        QVERIFY(strip.shownText().startsWith(QString::fromUtf8(StatusStrip::kListeningText)));

        engine.start();
        const QString text = QStringLiteral("Download engine unavailable — port %1 is in use").arg(foreign.rpcPort());
        QTRY_COMPARE_WITH_TIMEOUT(strip.shownText(), text, 15000);
        QCOMPARE(store.activity().first().message, text);
        QVERIFY(store.activity().first().kind == ActivityEntry::Kind::error);

        // Checked again while the other daemon answers: no second line.
        QTest::qWait(300);
        int lines = 0;
        for (const ActivityEntry& entry : store.activity())
            lines += entry.message == text ? 1 : 0;
        QCOMPARE(lines, 1);
        QCOMPARE(strip.shownText(), text);
        engine.stop();
    }

    // Another program held the port for longer than the daemon's tries: 3.00 gives up after ten
    // (about 110 s) and runs on without RPC. Once the port is free the engine is back within
    // seconds, and the strip with it.
    void theEngineIsBackOnceAPortHeldTooLongIsFree() {
        OwnDaemon own;
        if (!own.engine().daemonExists())
            QSKIP("transmission-daemon is not installed");
        auto holder = std::make_unique<FakeWebServer>();
        const quint16 port = holder->port();
        TransmissionEngine engine = own.engineOnPort(port);
        WatchlistStore::Options options = own.options();
        options.engineRetryDelay = 100ms;
        WatchlistStore store(&engine, options);
        StatusStrip strip(store, Palette::rgb(0.55, 0.75, 1.0), Palette::rgb(0.45, 0.85, 0.55));

        engine.start();
        const QString inUse = QStringLiteral("Download engine unavailable — port %1 is in use").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(strip.shownText(), inUse, 15000);
        const auto engineLog = [&engine] {
            QFile log(engine.logFile());
            return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(engineLog().contains("giving up"), 200000);
        QCOMPARE(strip.shownText(), inUse);

        holder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(strip.shownText().startsWith(QString::fromUtf8(StatusStrip::kListeningText)), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(store.ownDaemonAnswers(), std::optional<bool>(true), 15000);
        const auto session = QCoro::waitFor(store.transmission().rpc(QJsonObject{{"method", "session-get"}}));
        QVERIFY(session);
        QCOMPARE(session->value("arguments").toObject().value("config-dir").toString(), engine.configDir());
        QVERIFY(strip.shownText().startsWith(QString::fromUtf8(StatusStrip::kListeningText)));

        const qint64 pid = engine.processId();
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0, 15000);
    }
};

GF_TEST(EngineUnavailableTest)

} // namespace tst_engine_unavailable

#include "tst_engine_unavailable.moc"
