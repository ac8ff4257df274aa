#include "model/full_disk_helpers.h"
#include "model/state_file.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <atomic>
#include <thread>

namespace tst_state_file {

namespace {

QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray jsonOf(qsizetype size, char fill) {
    return "[\"" + QByteArray(size, fill) + "\"]";
}

} // namespace

class StateFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A small file fits in the write buffer: the failure then showed only when the buffer was
    // flushed, and the empty temporary file replaced the old one.
    void fullDiskKeepsTheOldFile_data() {
        QTest::addColumn<int>("oldSize");
        QTest::addColumn<int>("newSize");
        QTest::newRow("small file") << 100 << 120;
        QTest::newRow("larger than the write buffer") << 40000 << 300000;
    }
    void fullDiskKeepsTheOldFile() {
        QFETCH(int, oldSize);
        QFETCH(int, newSize);
        TestFolders folders;
        FullDisk disk(folders.path(QStringLiteral("disk")));
        const QString path = disk.folder() + QStringLiteral("/settings.json");
        const QByteArray before = jsonOf(oldSize, 'a');
        QVERIFY(StateFile::write(path, before));
        QVERIFY2(disk.fill(), disk.how());

        QString error;
        QVERIFY2(!StateFile::write(path, jsonOf(newSize, 'b'), &error), disk.how());
        QVERIFY(!error.isEmpty());
        QCOMPARE(get(path), before);
        // Nothing of the failed attempt is left behind.
        QCOMPARE(disk.entries(), QStringList{QStringLiteral("settings.json")});

        disk.free();
        const QByteArray after = jsonOf(newSize, 'c');
        QVERIFY(StateFile::write(path, after, &error));
        QCOMPARE(get(path), after);
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    }

    // A disk with room for part of the file: the write is cut short without an error of its own.
    void aShortWriteSaysSo() {
        TestFolders folders;
        FullDisk disk(folders.path(QStringLiteral("disk")));
        const QString path = disk.folder() + QStringLiteral("/history.json");
        const QByteArray before = jsonOf(100, 'a');
        QVERIFY(StateFile::write(path, before));
        QVERIFY2(disk.fill(8192), disk.how());
        QString error;
        QVERIFY(!StateFile::write(path, jsonOf(64 * 1024, 'b'), &error));
        QCOMPARE(error, QStringLiteral("the disk took only part of the file"));
        QCOMPARE(get(path), before);
    }

    // A read that meets a save replacing the file sees the old content or the new one, never no
    // file at all.
    void readsRacingSavesNeverFindTheFileMissing() {
        TestFolders folders;
        const QString path = folders.state() + QStringLiteral("/settings.json");
        QVERIFY(StateFile::write(path, jsonOf(10, 'a')));
        std::atomic<bool> stop = false;
        std::thread saver([&] {
            for (int i = 0; !stop; ++i)
                StateFile::write(path, jsonOf(10 + i % 50, 'b'));
        });
        int missing = 0;
        int unreadable = 0;
        for (int i = 0; i < 20000; ++i) {
            const StateFile::ReadResult result = StateFile::read(path);
            if (result.status == StateFile::Status::missing)
                ++missing;
            else if (result.status != StateFile::Status::ok)
                ++unreadable;
        }
        stop = true;
        saver.join();
        QCOMPARE(missing, 0);
        QCOMPARE(unreadable, 0);
        QCOMPARE(StateFile::read(folders.state() + QStringLiteral("/other.json")).status,
                 StateFile::Status::missing);
    }
};

GF_TEST(StateFileTest)

} // namespace tst_state_file

#include "tst_state_file.moc"
