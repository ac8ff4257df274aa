#include "model/state_file_writer.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <mutex>

namespace tst_state_file_writer {

namespace {

QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the contents in the order the writer made them.
struct EncodeLog {
    std::mutex mutex;
    QList<QByteArray> made;

    // With a gate: says it started, then waits until the gate opens.
    StateFileWriter::Encode content(QByteArray bytes, QSemaphore* started = nullptr, QSemaphore* gate = nullptr) {
        return [this, bytes, started, gate] {
            if (started)
                started->release();
            if (gate)
                gate->acquire();
            const std::lock_guard lock(mutex);
            made.append(bytes);
            return bytes;
        };
    }
};

// A writer in temporary folders whose first save, [1] to a.json, holds it until the gate opens:
// the saves enqueued after it wait behind.
struct HeldWriter {
    TestFolders folders;
    const QString a = folders.path(QStringLiteral("a.json"));
    EncodeLog log;
    QSemaphore started;
    QSemaphore gate;
    StateFileWriter writer;
    QSignalSpy written{&writer, &StateFileWriter::written};

    // True once the held save has started.
    bool hold() {
        writer.enqueue(a, log.content("[1]", &started, &gate));
        return started.tryAcquire(1, 5000);
    }
};

QStringList reportedNames(const QSignalSpy& spy) {
    QStringList names;
    for (const QList<QVariant>& call : spy)
        names.append(call.at(0).toString().section(u'/', -1));
    return names;
}

} // namespace

class StateFileWriterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first save holds the writer while the others queue behind it.
    void savesLandInTheOrderMarked() {
        HeldWriter w;
        const QString b = w.folders.path(QStringLiteral("b.json"));
        const QString c = w.folders.path(QStringLiteral("c.json"));
        QVERIFY(w.hold());
        w.writer.enqueue(b, w.log.content("[2]"));
        // The first save of a.json is under way: this one follows it.
        w.writer.enqueue(w.a, w.log.content("[3]"));
        w.writer.enqueue(b, w.log.content("[4]")); // replaces [2], which had not started
        w.writer.enqueue(c, w.log.content("[5]"));
        QTest::qWait(20);
        QVERIFY(w.written.isEmpty());
        QVERIFY(!QFile::exists(w.a));
        w.gate.release();
        QTRY_COMPARE(w.written.size(), 4);
        QCOMPARE(reportedNames(w.written), (QStringList{"a.json", "b.json", "a.json", "c.json"}));
        QCOMPARE(w.log.made, (QList<QByteArray>{"[1]", "[4]", "[3]", "[5]"}));
        QCOMPARE(get(w.a), QByteArray("[3]"));
        QCOMPARE(get(b), QByteArray("[4]"));
        QCOMPARE(get(c), QByteArray("[5]"));
    }

    // A save placed last goes behind what was queued after its waiting predecessor.
    void aSavePlacedLastLandsAfterEverythingQueued() {
        HeldWriter w;
        const QString history = w.folders.path(QStringLiteral("history.json"));
        const QString downloads = w.folders.path(QStringLiteral("downloads.json"));
        QVERIFY(w.hold());
        w.writer.enqueue(downloads, w.log.content("{\"a\":1}"));
        w.writer.enqueue(history, w.log.content("[2]"));
        w.writer.enqueue(downloads, w.log.content("{}"), StateFileWriter::Place::last);
        w.gate.release();
        QTRY_COMPARE(w.written.size(), 3);
        QCOMPARE(reportedNames(w.written), (QStringList{"a.json", "history.json", "downloads.json"}));
        QCOMPARE(w.log.made, (QList<QByteArray>{"[1]", "[2]", "{}"}));
        QCOMPARE(get(downloads), QByteArray("{}"));
    }

    // While the last save of history.json failed, a save of downloads.json that follows it waits:
    // the newest such save lands right after the next save of history.json that succeeds, and
    // none lands when none does.
    void aSaveThatFollowsAFailedSaveWaitsForItsNextSuccess() {
        TestFolders folders;
        const QString history = folders.path(QStringLiteral("later/history.json")); // no folder yet
        const QString downloads = folders.path(QStringLiteral("downloads.json"));
        const QString shows = folders.path(QStringLiteral("shows.json"));
        const auto bytes = [](QByteArray content) {
            return StateFileWriter::Encode([content] { return content; });
        };
        const auto last = StateFileWriter::Place::last;
        auto writer = std::make_unique<StateFileWriter>();
        QSignalSpy written(writer.get(), &StateFileWriter::written);
        // No save of history.json has failed yet.
        writer->enqueue(downloads, bytes("{\"a\":1}"), last, history);
        writer->flush();
        writer->enqueue(history, bytes("[1]"));
        writer->enqueue(downloads, bytes("{}"), last, history);
        writer->enqueue(shows, bytes("[\"s\"]"));
        writer->flush();
        QCOMPARE(reportedNames(written), (QStringList{"downloads.json", "history.json", "shows.json"}));
        QCOMPARE(written.at(1).at(1).toBool(), false);
        QCOMPARE(get(downloads), QByteArray("{\"a\":1}"));
        QCOMPARE(get(shows), QByteArray("[\"s\"]"));

        // A newer save of the downloads takes the waiting one's place.
        writer->enqueue(downloads, bytes("{\"b\":2}"), last, history);
        writer->flush();
        QCOMPARE(written.size(), 3);
        QCOMPARE(get(downloads), QByteArray("{\"a\":1}"));

        QVERIFY(QDir().mkpath(folders.path(QStringLiteral("later"))));
        writer->enqueue(history, bytes("[2]"));
        writer->flush();
        QCOMPARE(reportedNames(written).mid(3), (QStringList{"history.json", "downloads.json"}));
        QCOMPARE(get(history), QByteArray("[2]"));
        QCOMPARE(get(downloads), QByteArray("{\"b\":2}"));

        // A save still waiting when the writer goes is dropped.
        QVERIFY(QDir(folders.path(QStringLiteral("later"))).removeRecursively());
        writer->enqueue(history, bytes("[3]"));
        writer->enqueue(downloads, bytes("{\"c\":3}"), last, history);
        writer.reset();
        QCOMPARE(get(downloads), QByteArray("{\"b\":2}"));
    }

    void eachSaveIsReportedOnTheOwnersThread_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ok");
        QTest::newRow("saved") << QStringLiteral("shows.json") << true;
        QTest::newRow("folder missing") << QStringLiteral("gone/shows.json") << false;
    }
    void eachSaveIsReportedOnTheOwnersThread() {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        TestFolders folders;
        StateFileWriter writer;
        struct Report {
            QThread* thread = nullptr;
            bool ok = false;
            QString error;
        };
        QList<Report> reports;
        connect(&writer, &StateFileWriter::written, this,
                [&](const QString&, bool saved, const QString& error) {
                    reports.append({QThread::currentThread(), saved, error});
                });
        writer.enqueue(folders.path(file), [] { return QByteArray("[]"); });
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(reports[0].thread, QThread::currentThread());
        QCOMPARE(reports[0].ok, ok);
        QCOMPARE(reports[0].error.isEmpty(), ok);
        QCOMPARE(QFile::exists(folders.path(file)), ok);
    }

    void flushWaitsForTheWriterAndReports() {
        TestFolders folders;
        const QString path = folders.path(QStringLiteral("history.json"));
        StateFileWriter writer;
        QSignalSpy written(&writer, &StateFileWriter::written);
        writer.enqueue(path, [] {
            QThread::msleep(200);
            return QByteArray("[\"slow\"]");
        });
        writer.enqueue(folders.path(QStringLiteral("shows.json")), [] { return QByteArray("[]"); });
        writer.flush();
        QCOMPARE(reportedNames(written), (QStringList{"history.json", "shows.json"}));
        QCOMPARE(get(path), QByteArray("[\"slow\"]"));
        // Reported once only, though the writer had queued its own report too.
        QTest::qWait(20);
        QCOMPARE(written.size(), 2);
    }

    void queuedSavesOutliveTheWriter() {
        TestFolders folders;
        const QString path = folders.path(QStringLiteral("downloads.json"));
        auto writer = std::make_unique<StateFileWriter>();
        writer->enqueue(path, [] {
            QThread::msleep(100);
            return QByteArray("{}");
        });
        writer->enqueue(path + QStringLiteral(".2"), [] { return QByteArray("{\"a\":1}"); });
        writer.reset();
        QCOMPARE(get(path), QByteArray("{}"));
        QCOMPARE(get(path + QStringLiteral(".2")), QByteArray("{\"a\":1}"));
    }
};

GF_TEST(StateFileWriterTest)

} // namespace tst_state_file_writer

#include "tst_state_file_writer.moc"
