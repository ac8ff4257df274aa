/*
 * Checks that waitForExit() reports a child's end whether or not an event loop has already noticed
 * it, and returns false while the child still runs.
 */
#include "support/child_process.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_child_process {

// Waiting for a child the test started, however much of its end an event loop has taken in.
class ChildProcessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitForExit_data() {
        QTest::addColumn<bool>("loopSawTheEnd");
        QTest::newRow("its end not yet taken in") << false;
        QTest::newRow("a QTRY's loop took in its end") << true;
    }
    void waitForExit() {
        QFETCH(bool, loopSawTheEnd);
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("0.2")});
        QVERIFY(child.waitForStarted());
        // The macro runs the event loop until QProcess has recorded the end; QProcess's own
        // waitForFinished() returns false from then on.
        if (loopSawTheEnd)
            QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 30000);
        // The leading :: is needed, as this slot hides the function of the same name.
        QVERIFY(::waitForExit(child, 30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void aChildThatRunsOnIsNotEnded() {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        QVERIFY(!::waitForExit(child, 100));
        stopChild(child);
        // The child has ended by now, so no waiting time is needed.
        QVERIFY(::waitForExit(child, 0));
    }
};

GF_TEST(ChildProcessTest)

} // namespace tst_child_process

#include "tst_child_process.moc"
