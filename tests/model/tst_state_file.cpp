#include "model/full_disk_helpers.h"
#include "model/state_file.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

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

    void leftoversAreRemoved_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("temporary file") << "shows.json.Ab3xYz" << true;
        QTest::newRow("all digits") << "shows.json.123456" << true;
        QTest::newRow("set aside") << "shows.json.unreadable-20260301T120000Z" << false;
        QTest::newRow("five characters") << "shows.json.Ab3xY" << false;
        QTest::newRow("seven characters") << "shows.json.Ab3xYz7" << false;
        QTest::newRow("not a letter or digit") << "shows.json.Ab3-Yz" << false;
        QTest::newRow("another file's") << "notes.json.Ab3xYz" << false;
        QTest::newRow("name without its extension") << "shows.Ab3xYz" << false;
        QTest::newRow("the file itself") << "shows.json" << false;
    }
    void leftoversAreRemoved() {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        TestFolders folders;
        const QString path = folders.state() + u'/' + name;
        put(path, "[]");
        const QStringList gone = StateFile::removeLeftovers(folders.state() + QStringLiteral("/shows.json"));
        QCOMPARE(gone, removed ? QStringList{name} : QStringList());
        QCOMPARE(QFile::exists(path), !removed);
    }

    // A folder of that name is no leftover of ours.
    void leftoverFoldersStay() {
        TestFolders folders;
        const QString path = folders.state() + QStringLiteral("/shows.json.Ab3xYz");
        QVERIFY(QDir().mkpath(path));
        QVERIFY(StateFile::removeLeftovers(folders.state() + QStringLiteral("/shows.json")).isEmpty());
        QVERIFY(QDir(path).exists());
    }
};

GF_TEST(StateFileTest)
#include "tst_state_file.moc"
