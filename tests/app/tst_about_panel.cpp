/*
 * Tests the About panel's texts, link, guide buttons, placement and opening from the sidebar, and
 * how the daemon's version reaches it while it is open. The first test class needs no daemon to
 * answer. The second puts a shell script, or a link to an installed daemon, where the engine looks
 * for its program. The script waits for a gate file, so the test decides when the version arrives,
 * and logs each start, so the test can tell whether panels share one run.
 */
#include "app/about_panel.h"
#include "app/app_version.h"
#include "app/main_content_view.h"
#include "app_build.h"
#include "build_config.h"
#include "engine/transmission_engine.h"
#include "support/quiet_store.h"
#include "support/test_folders.h"
#include "support/test_registry.h"
#include "views/tooltip_helpers.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace tst_about_panel {

namespace {

const QString kDash = QStringLiteral("\u2014");

// A "daemon" that says its version only once the test lets it, counting its runs. Left shut it
// still ends by itself, well after the engine has given up on it.
struct GatedDaemon {
    TestFolders folders;
    QString resources() const { return folders.path(QStringLiteral("resources")); }
    QString runLog() const { return folders.path(QStringLiteral("runs")); }
    QString gate() const { return folders.path(QStringLiteral("gate")); }

    // The script ignores its arguments, adds a line to the log, then looks for the gate every 0.05
    // s, at most 600 times, so about 30 s, before it prints 9.87.
    GatedDaemon() {
        const QString daemon = resources() + QStringLiteral("/TransmissionEngine/bin/transmission-daemon");
        QDir().mkpath(QFileInfo(daemon).absolutePath());
        QFile file(daemon);
        // Without a script no run is ever logged, so the test fails at its wait for the first run.
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("#!/bin/sh\necho run >> '%1'\ni=0\n"
                                  "while [ ! -e '%2' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                  "echo 9.87\n")
                       .arg(runLog(), gate())
                       .toUtf8());
        // Closing writes out the buffered text, and Linux may refuse to run a file that is still
        // open for writing.
        file.close();
        QFile::setPermissions(daemon, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~GatedDaemon() { answer(); }
    // Only the file's existence matters to the script; opening it for writing creates it, and it
    // stays empty.
    void answer() const {
        QFile file(gate());
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    // Each start adds one line, so newlines count runs. No log yet means no run.
    int runs() const {
        QFile file(runLog());
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // The engine works on this object's folders, so the GatedDaemon is declared before it and
    // outlives it.
    std::unique_ptr<TransmissionEngine> engine() const {
        return std::make_unique<TransmissionEngine>(resources(), folders.root(), folders.state(), quint16(1),
                                                    quint16(1));
    }
};

// QDesktopServices calls its handler by slot name through the meta-object, hence a QObject with a
// slot that takes a QUrl.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// Sends the press straight to the receiver, even when the point lies outside it. That is how a
// popup gets presses made elsewhere, since it grabs the mouse.
void press(QWidget* receiver, QPoint global) {
    QMouseEvent event(QEvent::MouseButtonPress, receiver->mapFromGlobal(global), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

} // namespace

class AboutPanelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A link's tip shows its address as it is, whatever characters it holds.
    void aLinkTipShowsTheAddressAsItIs_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("ampersand") << QStringLiteral("https://example.org/search?q=a&page=2");
        // Qt renders a tip that looks like markup as rich text, so an unescaped address would lose
        // its tags and show bold text.
        QTest::newRow("angle brackets") << QStringLiteral("https://example.org/<b>bold</b>");
        QTest::newRow("plain") << QStringLiteral("https://example.org/guide");
    }
    void aLinkTipShowsTheAddressAsItIs() {
        QFETCH(QString, address);
        const QUrl url(address);
        AboutLink link(QStringLiteral("Guide"), url);
        // Compared with QUrl's own text, as parsing can change how some characters are encoded.
        QCOMPARE(shownToolTip(link.toolTip()), url.toString());
    }

    void versionLine_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("line");
        QTest::newRow("both") << "1.4" << "27" << "Version 1.4 (build 27)";
        // Each missing part is replaced by a dash by itself; the words around it stay.
        QTest::newRow("no build") << "0.1" << "" << "Version 0.1 (build \u2014)";
        QTest::newRow("neither") << "" << "" << "Version \u2014 (build \u2014)";
    }
    void versionLine() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, line);
        QCOMPARE(AboutPanel::versionLine(version, build), line);
    }

    // The panel shows this build's values, and the texts of the acknowledgements as written.
    void contents() {
        AboutPanel panel(nullptr, {});
        // Written out here, so it changes together with the program's version, as does the line
        // below that repeats it.
        QCOMPARE(AboutPanel::versionString(), QStringLiteral("0.1"));
        const QString build = QStringLiteral(GLIMMERFEN_BUILD_NUMBER);
        QCOMPARE(AboutPanel::buildString(), build.isEmpty() ? kDash : build);
        QCOMPARE(panel.versionText(), QStringLiteral("Version 0.1 (build ") + AboutPanel::buildString() + u')');
        // One line in both places.
        QCOMPARE(panel.versionText(), appVersionString());
        // With no engine to ask, the version is a dash.
        QCOMPARE(panel.engineLine(), QStringLiteral("Download engine \u00b7 Transmission \u2014"));
        QCOMPARE(panel.width(), 260);
        QStringList texts;
        for (QLabel* label : panel.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("ACKNOWLEDGEMENTS")));
        QVERIFY(texts.contains(
            QStringLiteral("Downloads are powered by Transmission, an open-source BitTorrent engine licensed under "
                           "GPLv2/GPLv3 and MIT. Source and license: transmissionbt.com")));
        QVERIFY(texts.contains(
            QStringLiteral("This product uses the TMDB API but is not endorsed or certified by TMDB.")));
        QCOMPARE(panel.tvmazeLink()->text(), QStringLiteral("TV season data from TVmaze (CC BY-SA)"));
        QCOMPARE(panel.howToButton()->text(), QStringLiteral("How-To Guide"));
        QCOMPARE(panel.welcomeButton()->text(), QStringLiteral("Welcome tour"));
        // QLabel guesses by default whether its text is markup. Each label that has text must have
        // turned that off.
        for (QLabel* label : panel.findChildren<QLabel*>())
            QVERIFY(label->text().isEmpty() || label->textFormat() == Qt::PlainText);
    }

    void tvmazeLinkOpens() {
        UrlRecorder recorder;
        // Takes over https links for the whole process, so the click opens no browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        AboutPanel panel(nullptr, {});
        // Shown as an ordinary window, without a popup's grab of the mouse and keyboard.
        panel.setWindowFlags(Qt::Window);
        panel.show();
        QTest::mouseClick(panel.tvmazeLink(), Qt::LeftButton);
        // Done before the comparison: a failed QCOMPARE returns at once, and the handler would
        // then still point at a recorder that is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(recorder.urls, QList<QUrl>({QUrl(QStringLiteral("https://www.tvmaze.com/"))}));
    }

    // The guide buttons run the hooks they were given, and nothing without them.
    void guides() {
        int howTo = 0, tour = 0;
        AboutPanel panel(nullptr, AboutActions{[&] { ++howTo; }, [&] { ++tour; }});
        panel.setWindowFlags(Qt::Window);
        panel.show();
        QTest::mouseClick(panel.howToButton(), Qt::LeftButton);
        QTest::mouseClick(panel.welcomeButton(), Qt::LeftButton);
        // Clicked twice so that the counts differ, 1 and 2, and swapped hooks would show.
        QTest::mouseClick(panel.welcomeButton(), Qt::LeftButton);
        QCOMPARE(howTo, 1);
        QCOMPARE(tour, 2);
        // No hooks are given here. The check is that both calls return.
        AboutPanel bare(nullptr, {});
        bare.showHowTo();
        bare.showWelcomeTour();
    }

    // About opens the panel beside the sidebar; a press on About while it is open keeps it (and
    // opens no second one); a press elsewhere closes it.
    void pressWhileOpen() {
        QuietStore store;
        MainContentView view(*store.get(), {});
        view.show();
        AboutButton* about = view.aboutButton();
        QTest::mouseClick(about, Qt::LeftButton);
        // Closing may delete the panel; the QPointer then turns null instead of dangling.
        QPointer<AboutPanel> panel = about->panel();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(about->showingAbout());
        QVERIFY(panel->windowFlags().testFlag(Qt::Popup));
        // Compared in screen coordinates, since the panel is a window of its own: its left edge is
        // at or past the sidebar's right edge.
        QVERIFY(panel->x() >= view.sidebar()->mapToGlobal(QPoint(view.sidebar()->width(), 0)).x());

        // A real click on About reaches the open popup first and may then reach the button. Both
        // steps are played in that order, and the same single panel must survive them.
        const QPoint onAbout = about->mapToGlobal(about->rect().center());
        press(panel, onAbout);
        QVERIFY(panel->isVisible());
        QTest::mouseClick(about, Qt::LeftButton);
        QCOMPARE(about->panel(), panel.data());
        QVERIFY(panel->isVisible());
        QCOMPARE(view.findChildren<AboutPanel*>().size(), 1);

        // A point near the bottom right corner of the window, away from the sidebar and its
        // button.
        const QPoint elsewhere = view.mapToGlobal(QPoint(view.width() - 20, view.height() - 20));
        press(panel, elsewhere);
        // Hidden or already deleted, either counts as closed.
        QTRY_VERIFY(panel.isNull() || !panel->isVisible());
        QVERIFY(!about->showingAbout());
        QTest::mouseClick(about, Qt::LeftButton);
        QVERIFY(about->showingAbout());
        about->panel()->close();
    }

    // The panel stands 16 to the right of the button, centred on it and kept on the screen. In the
    // first row x is 100 + 140 + 16 = 256, and y would be 914 - 200 = 714, but 714 + 400 passes
    // 1080, so it is 680. The second would start above 0. In the third, x is held at 1920 - 260 =
    // 1660 and y is 514 - 200 = 314, as QRect::center() rounds 514.5 down.
    void placement() {
        const QRect screen(0, 0, 1920, 1080);
        QCOMPARE(AboutPanel::placement(QRect(100, 900, 140, 30), QSize(260, 400), screen), QPoint(256, 680));
        QCOMPARE(AboutPanel::placement(QRect(100, 40, 140, 30), QSize(260, 400), screen), QPoint(256, 0));
        QCOMPARE(AboutPanel::placement(QRect(1700, 500, 140, 30), QSize(260, 400), screen), QPoint(1660, 314));
    }
};

// The daemon's version arrives while the panel is open; nothing waits for it.
class AboutEngineVersionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slowDaemon() {
        GatedDaemon daemon;
        auto engine = daemon.engine();
        // While the version is still being asked for, the line ends after the name, without the
        // dash that contents() expects when there is no engine.
        const QString unknown = QStringLiteral("Download engine \u00b7 Transmission ");
        AboutPanel panel(engine.get(), {});
        panel.setWindowFlags(Qt::Window);
        panel.show();
        // Shown while the daemon cannot have answered: it says nothing before the gate opens.
        QCOMPARE(panel.engineLine(), unknown);
        // The event loop runs while the daemon does.
        QTRY_COMPARE_WITH_TIMEOUT(daemon.runs(), 1, 8000);
        bool fired = false;
        // A zero timer fires only if the event loop turns, so this shows that the waiting script
        // does not block it.
        QTimer::singleShot(0, [&] { fired = true; });
        QTRY_VERIFY(fired);
        QCOMPARE(panel.engineLine(), unknown);
        QVERIFY(engine->isProbingDaemonVersion());
        // A second asker shares the run.
        AboutPanel second(engine.get(), {});
        QCOMPARE(second.engineLine(), unknown);
        daemon.answer();
        QTRY_COMPARE_WITH_TIMEOUT(panel.engineLine(), QStringLiteral("Download engine \u00b7 Transmission 9.87"), 12000);
        // Checked without a wait of its own: both panels must have the answer from the same run.
        QCOMPARE(second.engineLine(), QStringLiteral("Download engine \u00b7 Transmission 9.87"));
        QCOMPARE(daemon.runs(), 1);
        // Known now: a new panel shows it at once.
        AboutPanel third(engine.get(), {});
        QCOMPARE(third.engineLine(), QStringLiteral("Download engine \u00b7 Transmission 9.87"));
        QCOMPARE(daemon.runs(), 1);
    }

    // The real daemon, read at start-up as the delegate does.
    void realDaemon() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("transmission-daemon"));
        if (program.isEmpty())
            QSKIP("transmission-daemon is not installed");
        TestFolders folders;
        const QString daemon = folders.path(QStringLiteral("resources/TransmissionEngine/bin/transmission-daemon"));
        QDir().mkpath(QFileInfo(daemon).absolutePath());
        // The engine looks for the daemon under its resource folder, so the installed one is
        // linked there instead of being run from its own place.
        QVERIFY(QFile::link(program, daemon));
        TransmissionEngine engine(folders.path(QStringLiteral("resources")), folders.root(), folders.state(),
                                  quint16(1), quint16(1));
        // Asked before the panel exists, so the panel may find the answer ready or still on its
        // way; the comparison below retries for both cases.
        engine.probeDaemonVersion();
        AboutPanel panel(&engine, {});
        // The version is that of the installed daemon, so a machine with another release fails
        // here and is not skipped.
        QTRY_COMPARE_WITH_TIMEOUT(panel.engineLine(), QStringLiteral("Download engine \u00b7 Transmission 3.00"), 10000);
    }
};

// The moc file included at the end needs the Q_OBJECT classes above to be defined already, so it
// stays last.
GF_TEST(AboutPanelTest)
GF_TEST(AboutEngineVersionTest)

} // namespace tst_about_panel

#include "tst_about_panel.moc"
