#include "app/status_strip.h"
#include "views/shared/palette_colors.h"
#include "watch/own_daemon_helpers.h"

#include "support/test_registry.h"

#include <QTest>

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
};

GF_TEST(EngineUnavailableTest)
#include "tst_engine_unavailable.moc"
