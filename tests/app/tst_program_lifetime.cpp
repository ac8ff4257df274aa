// How the real program ends: by the signals a desktop or a terminal sends, killed outright, and
// while start-up waits on an alert or the first-run guide.
#include "program_helpers.h"

#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace tst_program_lifetime {

using namespace ProgramProcesses;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class ProgramLifetimeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The terminal of `make run` closed: the program ends as on SIGTERM, its daemon with it.
    void hangUp() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        QVERIFY(program.start());
        const qint64 daemon = program.waitForDaemon();
        QVERIFY(daemon);

        QCOMPARE(::kill(pid_t(program.pid()), SIGHUP), 0);
        // The daemon is given up to ten seconds to close its session before it is killed; how
        // fast it closes depends on the machine's load, which is no fault of the program's.
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(daemon), 15000);
        // That loop may already have taken in the program's end.
        QVERIFY(program.waitForExit(10000));
        // Its own shutdown ran: a normal exit, the state written whole.
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        const QStringList leftovers = QDir(program.stateFolder()).entryList({QStringLiteral("*.tmp*")}, QDir::Files);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u' ')));
        QVERIFY(!readObject(program.stateFolder() + QStringLiteral("/settings.json")).isEmpty());
        QVERIFY(daemonsUsing(program.daemonConfigFolder()).isEmpty());
    }

    // Killed outright, the program cannot stop its daemon: the daemon stops by itself.
    void killed() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        QVERIFY(program.start());
        const qint64 daemon = program.waitForDaemon();
        QVERIFY(daemon);

        QCOMPARE(::kill(pid_t(program.pid()), SIGKILL), 0);
        QVERIFY(program.process().waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(daemon), 10000);
        QVERIFY(daemonsUsing(program.daemonConfigFolder()).isEmpty());
        // It stopped as on a quit, told once: its session closed whole, with no broken heap.
        const QByteArray log = readAll(program.daemonConfigFolder() + QStringLiteral("/engine.log"));
        QVERIFY2(log.trimmed().endsWith("Closing transmission session... done."), log.right(600).constData());
    }

    // SIGTERM while the folder-tidy alert waits at start-up: the alert closes and the program
    // ends; the daemon that start-up went on to launch is stopped.
    void terminatedDuringFolderTidyAlert() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        const QString incomplete = program.rootFolder() + QStringLiteral("/Incomplete");
        QVERIFY(QDir().mkpath(incomplete));
        QFile leftover(incomplete + QStringLiteral("/Leftover.Show.S01E01.mkv"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(program.isListeningForShowRequests(), 30000);
        // The alert holds start-up: no daemon yet.
        QTest::qWait(1500);
        QVERIFY(program.process().state() == QProcess::Running);
        QCOMPARE(daemonChild(program.pid()), 0);

        QCOMPARE(::kill(pid_t(program.pid()), SIGTERM), 0);
        QVERIFY2(program.waitForExit(20000), "the program carried on after the alert");
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(daemonsUsing(program.daemonConfigFolder()).isEmpty(), 5000);
        // The alert only informed: the rename it announced was made.
        QVERIFY(QFile::exists(program.rootFolder() + QStringLiteral("/Working/Leftover.Show.S01E01.mkv")));
    }

    // SIGTERM while the first-run guide is open: quitting is no Skip, so the guide comes again.
    void terminatedDuringGuide() {
        RealProgram program;
        if (const QString why = program.unavailable(); !why.isEmpty())
            GF_SKIP_IF_MISSING_ELSE_FAIL(program.missing(), why);
        QVERIFY(program.start());
        QVERIFY(program.waitForDaemon());

        QCOMPARE(::kill(pid_t(program.pid()), SIGTERM), 0);
        QVERIFY(program.waitForExit(20000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        const QJsonObject settings = readObject(program.stateFolder() + QStringLiteral("/settings.json"));
        QVERIFY2(!settings.value(QStringLiteral("hasSeenWelcome")).toBool(),
                 QJsonDocument(settings).toJson().constData());
    }
};

GF_TEST(ProgramLifetimeTests)

} // namespace tst_program_lifetime

#include "tst_program_lifetime.moc"
