#include "app/sidebar.h"
#include "support/quiet_store.h"
#include "support/test_folders.h"
#include "support/test_registry.h"
#include "tray_test_helpers.h"
#include "views/shared/desktop_open.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/how_to_guide.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <memory>

namespace tst_desktop_open {

namespace {

// The message on screen about a failed opening, if any.
// The program's own panel, never a stock message box.
TidyPanelView* shownMessage() {
    return shownPanel(QStringLiteral("desktopOpenFailure"));
}

void closeMessages() {
    while (TidyPanelView* view = shownMessage()) {
        view->window()->close();
        QCoreApplication::processEvents();
    }
}

} // namespace

// What the opener on the search path does.
enum class Opener { missing, exitsAtOnce, exitsLater, exitsAfterSixSeconds, opens, viewerFailsAfterASecond, diesBySignal };

// A desktop where nothing answers: no program on the search path opens files or folders, or the
// desktop's opener (xdg-open) starts and says it found no way to open them.
class DesktopOpenTest : public QObject {
    Q_OBJECT

    TestFolders m_folders;
    QByteArray m_path;

    QString bin() const { return m_folders.path(QStringLiteral("bin")); }
    QString argumentsFile() const { return m_folders.path(QStringLiteral("opener-arguments")); }

    // xdg-open as a small script that notes its arguments and exits with the given status.
    void installOpener(Opener opener) {
        QFile::remove(bin() + QStringLiteral("/xdg-open"));
        QFile::remove(argumentsFile());
        if (opener == Opener::missing)
            return;
        QFile script(bin() + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // xdg-open: 3 found nothing to open it with, 4 what it started failed.
        const QByteArray status = opener == Opener::opens                     ? "0"
                                  : opener == Opener::viewerFailsAfterASecond ? "4"
                                                                              : "3";
        const QByteArray pause = opener == Opener::exitsLater                ? "/bin/sleep 0.5\n"
                                 : opener == Opener::exitsAfterSixSeconds    ? "/bin/sleep 6\n"
                                 : opener == Opener::viewerFailsAfterASecond ? "/bin/sleep 1\n"
                                 : opener == Opener::diesBySignal            ? "kill -SEGV $$\n"
                                                                             : "";
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsFile()) + "'\n" +
                     pause + "exit " + status + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // A resources folder that holds the guide.
    QString guideResources() const {
        const QString resources = m_folders.path(QStringLiteral("resources"));
        QDir().mkpath(resources);
        QFile pdf(QDir(resources).filePath(QLatin1String(kHowToGuideFile)));
        if (!pdf.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(pdf.fileName()));
        pdf.write("%PDF-1.4\n");
        return resources;
    }
    QStringList openerArguments() const {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase() {
        m_path = qgetenv("PATH");
        QVERIFY(QDir().mkpath(bin()));
        qputenv("PATH", QFile::encodeName(bin()));
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void cleanup() {
        closeMessages();
        DesktopOpen::setActivityLog({});
    }

    void howToGuideWithoutViewer_data() {
        QTest::addColumn<Opener>("opener");
        QTest::newRow("no opener") << Opener::missing;
        QTest::newRow("opener finds no viewer") << Opener::exitsAtOnce;
        QTest::newRow("opener finds no viewer after a moment") << Opener::exitsLater;
        // A loaded machine: the opener takes longer to give up than a viewer takes to start.
        QTest::newRow("opener finds no viewer after six seconds") << Opener::exitsAfterSixSeconds;
    }
    void howToGuideWithoutViewer() {
        QFETCH(Opener, opener);
        installOpener(opener);
        const QString resources = guideResources();
        QStringList lines;
        DesktopOpen::setActivityLog([&](const QString& line) { lines << line; });
        openHowToGuide(resources);
        // The opener is waited for without holding the window up.
        if (opener == Opener::exitsLater || opener == Opener::exitsAfterSixSeconds)
            QVERIFY(lines.isEmpty() && !shownMessage());
        QTRY_COMPARE_WITH_TIMEOUT(
            lines, QStringList{QStringLiteral("Could not open the How-To Guide: no PDF viewer answered")}, 15000);
        QTRY_VERIFY(shownMessage());
        TidyPanelView* view = shownMessage();
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("No PDF viewer found"));
        QVERIFY(view->messageLabel()->text().contains(QStringLiteral("the How-To Guide")));
        QVERIFY(!view->confirmButton());
        QCOMPARE(view->defaultButton()->text(), QStringLiteral("OK"));
        if (opener != Opener::missing)
            QCOMPARE(openerArguments(), QStringList{howToGuidePath(resources)});
    }

    // The opener found a viewer and the viewer then failed, or the opener died: that is said with
    // its status, never as a missing viewer, and no "No PDF viewer found" message comes up.
    void howToGuideViewerFails_data() {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<QString>("line");
        QTest::newRow("the viewer fails after a second")
            << Opener::viewerFailsAfterASecond
            << QStringLiteral("Could not open the How-To Guide: the PDF viewer failed (exit status 4)");
        QTest::newRow("the opener dies by SIGSEGV")
            << Opener::diesBySignal
            << QStringLiteral("Could not open the How-To Guide: the PDF viewer failed (ended by signal 11)");
    }
    void howToGuideViewerFails() {
        QFETCH(Opener, opener);
        QFETCH(QString, line);
        installOpener(opener);
        const QString resources = guideResources();
        QStringList lines;
        DesktopOpen::setActivityLog([&](const QString& said) { lines << said; });
        openHowToGuide(resources);
        QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList{line}, 15000);
        QTest::qWait(200);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!shownMessage());
    }

    // An install without the guide's file says so, as for a missing viewer; nothing is run.
    void howToGuideMissing() {
        installOpener(Opener::opens);
        const QString resources = m_folders.path(QStringLiteral("resources-without-guide"));
        QVERIFY(QDir().mkpath(resources));
        QStringList lines;
        DesktopOpen::setActivityLog([&](const QString& line) { lines << line; });
        openHowToGuide(resources);
        QCOMPARE(lines, QStringList{QStringLiteral(
                            "Could not open the How-To Guide: Glimmerfen-HowTo.pdf is missing from this installation")});
        QTRY_VERIFY(shownMessage());
        TidyPanelView* view = shownMessage();
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("How-To Guide not found"));
        QVERIFY(view->messageLabel()->text().contains(QStringLiteral("Glimmerfen-HowTo.pdf")));
        QVERIFY(!view->confirmButton());
        QCOMPARE(view->defaultButton()->text(), QStringLiteral("OK"));
        QTest::qWait(200);
        QVERIFY(openerArguments().isEmpty());
    }

    void homeFolderWithoutFileManager_data() {
        QTest::addColumn<Opener>("opener");
        QTest::newRow("no opener") << Opener::missing;
        QTest::newRow("opener finds no file manager") << Opener::exitsAtOnce;
    }
    void homeFolderWithoutFileManager() {
        QFETCH(Opener, opener);
        installOpener(opener);
        QuietStore store;
        HomeFolderButton button(*store.get());
        button.click();
        QTRY_VERIFY(!store->activity().isEmpty());
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Could not open the home folder: no file manager answered"));
        QVERIFY(store->activity().first().kind == ActivityEntry::Kind::error);
        QTRY_VERIFY(shownMessage());
        QCOMPARE(shownMessage()->titleLabel()->text(), QStringLiteral("No file manager found"));
    }

    // Where the opener answers, nothing is said.
    void answeredSaysNothing() {
        installOpener(Opener::opens);
        QuietStore store;
        HomeFolderButton button(*store.get());
        button.click();
        QTRY_COMPARE(openerArguments(), QStringList{store->rootFolder()});
        QTest::qWait(200);
        QVERIFY(store->activity().isEmpty());
        QVERIFY(!shownMessage());
    }

    // The folder's button goes (its window closed) while the opener still looks for a file
    // manager: the line still reaches the store.
    void buttonGoneWhileOpening() {
        installOpener(Opener::exitsLater);
        QuietStore store;
        auto button = std::make_unique<HomeFolderButton>(*store.get());
        button->click();
        button.reset();
        QTRY_VERIFY(!store->activity().isEmpty());
        QTRY_VERIFY(shownMessage());
    }

    // The store goes too (the program quits): the late answer reaches nothing that is gone.
    void storeGoneWhileOpening() {
        installOpener(Opener::exitsLater);
        auto store = std::make_unique<QuietStore>();
        auto button = std::make_unique<HomeFolderButton>(*store->get());
        button->click();
        button.reset();
        store.reset();
        QTRY_VERIFY_WITH_TIMEOUT(shownMessage(), 3000);
    }
};

GF_TEST(DesktopOpenTest)

} // namespace tst_desktop_open

#include "tst_desktop_open.moc"
