#include "app/instance_lock.h"

#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether another open file description could take the lock now (it is released again).
bool lockIsFree(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

class InstanceLockTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldByAnotherHolderFailsAfterEveryAttempt() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state/instance.lock"));
        const mode_t oldMask = ::umask(022);
        QVERIFY(acquireInstanceLock(path, 1, 0));
        ::umask(oldMask);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0644));
        const int holder = instanceLockDescriptor();
        QVERIFY(holder >= 0);
        QVERIFY2(fcntl(holder, F_GETFD) & FD_CLOEXEC, "the daemon must not inherit the lock");

        // A second copy (its own open of the file) fails, having tried every attempt.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!acquireInstanceLock(path, 4, 0.05));
        QVERIFY2(timer.elapsed() >= 140, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(instanceLockDescriptor(), holder);
        QVERIFY(!lockIsFree(path));
    }

    // The holder is asked to answer after each attempt that finds the lock held: one that
    // answers ends the attempts at once, one that does not gets every attempt.
    void anAnsweringHolderEndsTheAttempts_data() {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("asked");
        QTest::newRow("a copy answers") << true << 1;
        QTest::newRow("nobody answers") << false << 4;
    }
    void anAnsweringHolderEndsTheAttempts() {
        QFETCH(bool, answers);
        QFETCH(int, asked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.lock"));
        const int holder = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        int calls = 0;
        const bool ours = acquireInstanceLock(path, 4, 0.05, [&calls, answers] {
            ++calls;
            return answers;
        });
        ::close(holder);
        QVERIFY(!ours);
        QCOMPARE(calls, asked);
        QVERIFY(lockIsFree(path));
    }

    void freedByAnExitedHolder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.lock"));
        QProcess holder;
        holder.start(QStringLiteral("flock"), {path, QStringLiteral("-c"), QStringLiteral("sleep 0.7")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!lockIsFree(path), 5000);

        // The holder keeps it a little longer; a relaunch gets it within its attempts.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(acquireInstanceLock(path, 15, 0.2));
        QVERIFY2(timer.elapsed() >= 200, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(holder.waitForFinished(5000));
        QVERIFY(!lockIsFree(path));
    }

    void unopenableFileRunsWithoutLock() {
        QTemporaryDir dir;
        // The lock's folder cannot be made: a plain file stands where it would be.
        QFile blocker(dir.filePath(QStringLiteral("state")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const int before = instanceLockDescriptor();
        QVERIFY(acquireInstanceLock(dir.filePath(QStringLiteral("state/instance.lock")), 15, 0.2));
        QCOMPARE(instanceLockDescriptor(), before);
    }
};

GF_TEST(InstanceLockTests)
#include "tst_instance_lock.moc"
