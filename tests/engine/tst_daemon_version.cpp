#include "engine/transmission_engine.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace tst_daemon_version {

namespace {

// A resource folder whose "daemon" answers --version the way it is told, counting its runs.
struct VersionStandIn {
    TestFolders folders;
    QString resources() const { return folders.path(QStringLiteral("resources")); }
    QString daemon() const { return resources() + QStringLiteral("/TransmissionEngine/bin/transmission-daemon"); }
    QString runLog() const { return folders.path(QStringLiteral("runs")); }

    // body: shell lines after the run is logged.
    void write(const QString& body) {
        QDir().mkpath(QFileInfo(daemon()).absolutePath());
        QFile file(daemon());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n%2\n").arg(runLog(), body).toUtf8());
        file.close();
        QFile::setPermissions(daemon(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    int runs() const {
        QFile file(runLog());
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    std::unique_ptr<TransmissionEngine> engine() const {
        return std::make_unique<TransmissionEngine>(resources(), folders.root(), folders.state(), quint16(1),
                                                    quint16(1));
    }
};

} // namespace

class DaemonVersionProbeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Read from standard error as 3.00 prints it, or from standard output; "—" without a number.
    void output_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("version");
        QTest::newRow("3.00 on standard error") << "echo 'transmission-daemon 3.00 (bb6b5a062e)' >&2" << "3.00";
        QTest::newRow("standard output") << "echo 'Transmission 4.0.6 (38c164933e)'" << "4.0.6";
        QTest::newRow("no number") << "echo 'unknown option'; exit 2" << "\u2014";
        QTest::newRow("fails without a word") << "exit 1" << "\u2014";
    }
    void output() {
        QFETCH(QString, body);
        QFETCH(QString, version);
        VersionStandIn place;
        place.write(body);
        auto engine = place.engine();
        QVERIFY(!engine->knownDaemonVersion());
        QSignalSpy known(engine.get(), &TransmissionEngine::daemonVersionKnown);
        QCOMPARE(QCoro::waitFor(engine->fetchDaemonVersion()), version);
        QCOMPARE(engine->knownDaemonVersion(), std::optional<QString>(version));
        QCOMPARE(known.count(), 1);
        QCOMPARE(known.first().first().toString(), version);
        // Cached: asking again runs nothing.
        QCOMPARE(QCoro::waitFor(engine->fetchDaemonVersion()), version);
        QCOMPARE(place.runs(), 1);
    }

    void missingProgram() {
        VersionStandIn place;
        auto engine = place.engine();
        QCOMPARE(QCoro::waitFor(engine->fetchDaemonVersion()), QStringLiteral("\u2014"));
    }

    // A program that cannot be run (no execute permission) gives the dash, without waiting for
    // the time-out.
    void notExecutable() {
        VersionStandIn place;
        place.write(QStringLiteral("echo 1.2"));
        QFile::setPermissions(place.daemon(), QFile::ReadOwner | QFile::WriteOwner);
        auto engine = place.engine();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(QCoro::waitFor(engine->fetchDaemonVersion()), QStringLiteral("\u2014"));
        QVERIFY(timer.elapsed() < 5000);
    }

    // A slow program: the event loop keeps running meanwhile, and every asker shares one run.
    void slowProgramSharedByAskers() {
        VersionStandIn place;
        place.write(QStringLiteral("sleep 3\necho 9.87"));
        auto engine = place.engine();
        int ticks = 0;
        QTimer timer;
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        engine->probeDaemonVersion();
        QCoro::Task<QString> first = engine->fetchDaemonVersion();
        QCoro::Task<QString> second = engine->fetchDaemonVersion();
        QVERIFY(engine->isProbingDaemonVersion());
        QCOMPARE(QCoro::waitFor(std::move(first)), QStringLiteral("9.87"));
        QCOMPARE(QCoro::waitFor(std::move(second)), QStringLiteral("9.87"));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(place.runs(), 1);
    }

    // An engine that goes while its probe runs: the probe ends quietly.
    void engineGoesFirst() {
        VersionStandIn place;
        const QString ended = place.folders.path(QStringLiteral("ended"));
        place.write(QStringLiteral("sleep 1\necho 9.87\ntouch '%1'").arg(ended));
        auto engine = place.engine();
        engine->probeDaemonVersion();
        engine.reset();
        // The probe sees its program end (it looks every 20 ms) with the engine gone.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ended), 15000);
        QTest::qWait(200);
        QCOMPARE(place.runs(), 1);
    }

    // The real daemon through the engine's own folder layout.
    void realDaemon() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
        if (program.isEmpty())
            QSKIP("transmission-daemon is not installed");
        VersionStandIn place;
        QDir().mkpath(QFileInfo(place.daemon()).absolutePath());
        QVERIFY(QFile::link(program, place.daemon()));
        auto engine = place.engine();
        QCOMPARE(QCoro::waitFor(engine->fetchDaemonVersion()), QStringLiteral("3.00"));
    }
};

GF_TEST(DaemonVersionProbeTest)

} // namespace tst_daemon_version

#include "tst_daemon_version.moc"
