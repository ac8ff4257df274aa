#include "app/instance_lock.h"

#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tst_instance_lock {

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

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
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

    // Another program holds the lock until the relaunch has found it held (its first attempt
    // asks whether a copy answers); the relaunch gets it within its attempts once it is let go.
    void freedByAnExitedHolder() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.lock"));
        const QString gate = dir.filePath(QStringLiteral("gate"));
        QProcess holder;
        // Left shut, the gate still ends the holder after half a minute.
        holder.start(QStringLiteral("flock"),
                     {path, QStringLiteral("-c"),
                      QStringLiteral("i=0; while [ ! -e '%1' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done")
                          .arg(gate)});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!lockIsFree(path), 5000);

        int calls = 0;
        const bool ours = acquireInstanceLock(path, 50, 0.2, [&calls, &gate] {
            if (++calls == 1)
                write(gate, QByteArray());
            return false;
        });
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY(ours);
        QVERIFY(calls >= 1);
        QVERIFY(!lockIsFree(path));
    }

    // A holder that says it is quitting is not asked to answer, and is waited for past the
    // attempts: the lock is ours once it lets go; one that never does is waited for as long as
    // a quit may take, and no longer. The bounds lie halfway between the outcomes: taking the
    // lock as it is let go, or at the end of a long wait; giving up at the end of the wait, or
    // never.
    void aQuittingHolderIsWaitedFor_data() {
        QTest::addColumn<int>("holdMs"); // -1: never lets go
        QTest::addColumn<double>("quitWaitSeconds");
        QTest::newRow("lets go within the wait") << 1000 << 30.0;
        QTest::newRow("never lets go") << -1 << 2.5;
    }
    void aQuittingHolderIsWaitedFor() {
        QFETCH(int, holdMs);
        QFETCH(double, quitWaitSeconds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.lock"));
        const int holder = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        write(path, "quitting\n");
        std::thread letGo;
        if (holdMs >= 0)
            letGo = std::thread([holder, holdMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                ::close(holder);
            });

        int calls = 0;
        QElapsedTimer timer;
        timer.start();
        const bool ours = acquireInstanceLock(path, 2, 0.05, [&calls] { return ++calls > 0; }, quitWaitSeconds);
        const qint64 elapsed = timer.elapsed();
        if (letGo.joinable())
            letGo.join();
        else
            ::close(holder);
        QCOMPARE(ours, holdMs >= 0);
        QCOMPARE(calls, 0);
        if (ours) {
            QVERIFY2(elapsed >= holdMs - 50 && elapsed < 15000, qPrintable(QString::number(elapsed)));
            // The mark went with the copy that made it.
            QCOMPARE(contents(path), QByteArray());
            QVERIFY(!lockIsFree(path));
        } else {
            QVERIFY2(elapsed >= 2500 && elapsed < 15000, qPrintable(QString::number(elapsed)));
            QVERIFY(lockIsFree(path));
        }
    }

    // The mark goes on the lock this process holds, and no other; one left by a copy killed
    // while it quit keeps nobody waiting and is cleared by the next holder. Any wait at all
    // would outlast the test's own time limit: an hour between attempts, an hour for a quit.
    void quittingMarkOnTheHeldLockOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("instance.lock"));
        const QString other = dir.filePath(QStringLiteral("other.lock"));
        write(path, "quitting\n");
        write(other, QByteArray());
        QVERIFY(acquireInstanceLock(path, 2, 3600, {}, 3600));
        QCOMPARE(contents(path), QByteArray());

        QVERIFY(!markInstanceQuitting(other));
        QVERIFY(!markInstanceQuitting(dir.filePath(QStringLiteral("missing.lock"))));
        QCOMPARE(contents(other), QByteArray());
        QVERIFY(markInstanceQuitting(path));
        QCOMPARE(contents(path), QByteArray("quitting\n"));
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

} // namespace tst_instance_lock

#include "tst_instance_lock.moc"
