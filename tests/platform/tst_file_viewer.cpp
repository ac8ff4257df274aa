/*
 * Checks two ways of handing a path to the desktop. revealInFileViewer() gets a private bus and a
 * folder opener that only records: with a file manager on the bus the item must be shown there,
 * without one the folder must reach the opener, and a path that is not absolute must reach
 * neither. openOnDesktop() runs with PATH pointing at a made-up xdg-open script, whose end decides
 * the outcome. Answers come through the event loop, so most tests poll for them.
 */
#include "platform/file_viewer.h"

#include "support/fake_file_manager.h"
#include "support/private_bus.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <QTest>

namespace tst_file_viewer {

namespace {

// The opener keeps a pointer to this object, which must stay in place until the last call.
// Returning true reports the folder as opened.
struct Opened {
    QList<QUrl> folders;
    FolderOpener opener() {
        return [this](const QUrl& folder) {
            folders.append(folder);
            return true;
        };
    }
};

} // namespace

class FileViewerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void asksTheFileManager_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("a folder") << "Glimmer fen";
        QTest::newRow("a file with # and %") << "Glimmer fen/a #1 100%.mkv";
    }
    void asksTheFileManager() {
        QFETCH(QString, item);
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeFileManager manager(bus.connect(QStringLiteral("manager")));
        QVERIFY(manager.claim());
        QTemporaryDir dir;
        const QString path = dir.path() + u'/' + item;
        QDir().mkpath(dir.path() + QStringLiteral("/Glimmer fen"));
        Opened opened;
        revealInFileViewer(path, opened.opener(), bus.connect(QStringLiteral("app")));
        QTRY_COMPARE(manager.shownItems().size(), 1);
        // The address must be fully encoded: "a #1 100%.mkv" ends as a%20%231%20100%25.mkv. A bare
        // # would start a fragment and cut the file name short.
        QCOMPARE(manager.shownItems().first(), QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        if (item.contains(u'#'))
            QVERIFY(manager.shownItems().first().first().contains(QStringLiteral("%23")));
        // The opener is only the fallback. The short wait gives a late call time to show itself.
        QTest::qWait(50);
        QVERIFY(opened.folders.isEmpty());
    }

    void opensTheFolderWithoutAFileManager_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("folder");
        QTest::newRow("a folder opens itself") << "Root" << "Root";
        QTest::newRow("a file opens its folder") << "Root/film.mkv" << "Root";
        // The link leads to Elsewhere, yet the folder expected is Root, which holds the link.
        QTest::newRow("a link to a folder opens where it lies") << "Root/link" << "Root";
        QTest::newRow("a missing item opens its folder") << "Root/gone" << "Root";
    }
    void opensTheFolderWithoutAFileManager() {
        QFETCH(QString, item);
        QFETCH(QString, folder);
        // The bus runs, but nobody claims the file manager's name on it, so the request has no
        // taker.
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + QStringLiteral("/Root"));
        QDir().mkpath(dir.path() + QStringLiteral("/Elsewhere"));
        QFile file(dir.path() + QStringLiteral("/Root/film.mkv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/Elsewhere"), dir.path() + QStringLiteral("/Root/link")));
        Opened opened;
        revealInFileViewer(dir.path() + u'/' + item, opened.opener(), bus.connect(QStringLiteral("app")));
        QTRY_COMPARE(opened.folders.size(), 1);
        QCOMPARE(opened.folders.first(), QUrl::fromLocalFile(dir.path() + u'/' + folder));
    }

    void noBusOpensTheFolder() {
        QTemporaryDir dir;
        Opened opened;
        revealInFileViewer(dir.path(), opened.opener(),
                           QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                         QStringLiteral("no-bus")));
        // Compared without polling: with no bus to ask, the opener must have been called before
        // revealInFileViewer() returned.
        QCOMPARE(opened.folders, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

    void relativePathDoesNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("relative") << "Downloads/Glimmerfen";
        QTest::newRow("empty") << "";
        QTest::newRow("an option") << "--help";
    }
    void relativePathDoesNothing() {
        QFETCH(QString, path);
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeFileManager manager(bus.connect(QStringLiteral("manager")));
        QVERIFY(manager.claim());
        Opened opened;
        revealInFileViewer(path, opened.opener(), bus.connect(QStringLiteral("app")));
        // Nothing is due here, so there is no event to poll for; a fixed wait lets a wrong call
        // arrive before the two checks.
        QTest::qWait(200);
        QVERIFY(manager.shownItems().isEmpty());
        QVERIFY(opened.folders.isEmpty());
    }

    // The desktop's opener is judged by how it ends, however long it takes. Only "found nothing to
    // open it with" (3) or no opener at all is a missing viewer; a viewer that was started and then
    // failed (xdg-open says 4), or an opener that died by a signal, failed with its own status.
    // Each answers once.
    void openerJudgedByHowItEnds_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("bySignal");
        using O = DesktopOpenResult::Outcome;
        // The scripts name /bin/sleep in full because PATH holds nothing but the temporary
        // directory while the opener is started.
        QTest::newRow("finds no program after six seconds") << QByteArray("/bin/sleep 6\nexit 3\n") << int(O::noViewer) << 3 << false;
        QTest::newRow("opens after six seconds") << QByteArray("/bin/sleep 6\nexit 0\n") << int(O::opened) << 0 << false;
        QTest::newRow("finds no program at once") << QByteArray("exit 3\n") << int(O::noViewer) << 3 << false;
        QTest::newRow("the viewer it started fails after a second")
            << QByteArray("/bin/sleep 1\nexit 4\n") << int(O::failed) << 4 << false;
        // $$ is the shell's own process number, so the script kills itself. The status is then the
        // signal number, 11 for SIGSEGV, and not an exit code.
        QTest::newRow("dies by SIGSEGV") << QByteArray("kill -SEGV $$\n/bin/sleep 5\n") << int(O::failed) << 11 << true;
        QTest::newRow("no opener") << QByteArray() << int(O::noViewer) << 0 << false;
    }
    void openerJudgedByHowItEnds() {
        QFETCH(QByteArray, script);
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(bool, bySignal);
        QTemporaryDir bin;
        if (!script.isEmpty()) {
            QFile file(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script);
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // PATH is swapped only around the call, so a search through it finds the script above or,
        // in the last row, nothing. It is put back before any check can leave the function.
        qputenv("PATH", QFile::encodeName(bin.path()));
        // The answer may come after a failed check has left this function.
        auto answers = std::make_shared<QList<DesktopOpenResult>>();
        openOnDesktop(QUrl::fromLocalFile(bin.filePath(QStringLiteral("guide.pdf"))),
                      [answers](DesktopOpenResult answer) { answers->append(answer); });
        qputenv("PATH", path);
        // The slowest scripts sleep for six seconds; 15 seconds leaves room for a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(answers->size(), 1, 15000);
        QCOMPARE(int(answers->first().outcome), outcome);
        // Without a script no process ran, so there is no exit status to compare.
        if (!script.isEmpty()) {
            QCOMPARE(answers->first().status, status);
            QCOMPARE(answers->first().bySignal, bySignal);
        }
        // A second answer would come in during this wait and make the size 2.
        QTest::qWait(100);
        QCOMPARE(answers->size(), 1);
    }
};

GF_TEST(FileViewerTest)

} // namespace tst_file_viewer

#include "tst_file_viewer.moc"
