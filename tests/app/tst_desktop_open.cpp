#include "app/sidebar.h"
#include "views/shared/desktop_open.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/how_to_guide.h"

#include "support/quiet_store.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

// The message on screen about a failed opening, if any.
// The program's own panel, never a stock message box.
TidyPanelView* shownMessage() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<KeyablePanel*>(w);
            panel && panel->isVisible() && panel->objectName() == QStringLiteral("desktopOpenFailure"))
            return panel->findChild<TidyPanelView*>();
    return nullptr;
}

void closeMessages() {
    while (TidyPanelView* view = shownMessage()) {
        view->window()->close();
        QCoreApplication::processEvents();
    }
}

} // namespace

// A desktop where nothing answers: no program on the search path opens files or folders.
class DesktopOpenTest : public QObject {
    Q_OBJECT

    TestFolders m_folders;
    QByteArray m_path;

private Q_SLOTS:
    void initTestCase() {
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_folders.path(QStringLiteral("empty-bin"))));
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void cleanup() {
        closeMessages();
        DesktopOpen::setActivityLog({});
    }

    void howToGuideWithoutViewer() {
        const QString resources = m_folders.path(QStringLiteral("resources"));
        QVERIFY(QDir().mkpath(resources));
        QFile pdf(resources + QStringLiteral("/Glimmerfen-HowTo.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();
        QStringList lines;
        DesktopOpen::setActivityLog([&](const QString& line) { lines << line; });
        openHowToGuide(resources);
        QCOMPARE(lines, QStringList{QStringLiteral("Could not open the How-To Guide: no PDF viewer answered")});
        TidyPanelView* view = shownMessage();
        QVERIFY(view);
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("No PDF viewer found"));
        QVERIFY(view->messageLabel()->text().contains(QStringLiteral("the How-To Guide")));
        QVERIFY(!view->confirmButton());
        QCOMPARE(view->defaultButton()->text(), QStringLiteral("OK"));
    }

    void homeFolderWithoutFileManager() {
        QuietStore store;
        HomeFolderButton button(*store.get());
        button.click();
        QVERIFY(!store->activity().isEmpty());
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Could not open the home folder: no file manager answered"));
        QVERIFY(store->activity().first().kind == ActivityEntry::Kind::error);
        TidyPanelView* view = shownMessage();
        QVERIFY(view);
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("No file manager found"));
    }

    // Where something answers, nothing is said.
    void answeredSaysNothing() {
        QuietStore store;
        QList<QUrl> opened;
        DesktopOpen::setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        HomeFolderButton button(*store.get());
        button.click();
        DesktopOpen::setOpener({});
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(store->rootFolder())});
        QVERIFY(store->activity().isEmpty());
        QVERIFY(!shownMessage());
    }
};

GF_TEST(DesktopOpenTest)
#include "tst_desktop_open.moc"
