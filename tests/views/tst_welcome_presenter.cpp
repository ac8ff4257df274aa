// The guide's panel: showing, raising, its four ways out, its placement and the how-to document.
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/how_to_guide.h"
#include "views/welcome/welcome_presenter.h"
#include "views/welcome/welcome_timeline.h"
#include "views/welcome/welcome_view.h"

#include "desktop_open_helpers.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace tst_welcome_presenter {

namespace {

// Keeps the completion's values in order, so one comparison with a list checks both the outcome
// and that it was reported exactly once.
struct Outcomes {
    QList<bool> calls;
    // The returned function holds this, so the Outcomes object must stay in place until the guide
    // has ended.
    WelcomePresenter::Completion completion() {
        return [this](bool finished) {
            // The panel is already hidden and dropped when the completion runs.
            QVERIFY(!WelcomePresenter::shared().panel());
            // A failed QVERIFY above returns from the lambda, so the value is then not recorded
            // and the caller's comparison of the list fails as well.
            calls << finished;
        };
    }
};

// The presenter is shared by all tests here, so a panel left open by one of them would turn the
// next test's show into a mere raise.
void closeAny() {
    WelcomePresenter& presenter = WelcomePresenter::shared();
    if (presenter.panel())
        presenter.dismiss(false, {});
    // Runs the pending deleteLater calls now. Without it the old panel would live on until an
    // event loop got round to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The guide's time comes from m_now, so tests move it by assignment and do not wait. The presenter
// is shared, which is why init and cleanup, run by Qt Test around each test and each data row,
// give it a fresh time and close what is open.
class WelcomePresenterTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        auto now = std::make_shared<double>(0);
        m_now = now;
        // The lambda shares ownership of the number. The presenter can keep it after the test
        // object or a later init has let go of its own pointer.
        WelcomePresenter::shared().setTimeSource([now] { return *now; });
    }
    void cleanup() { closeAny(); }

    // A second show only raises the panel: the first completion stays, the second is dropped.
    void secondShowKeepsTheFirstCompletion() {
        Outcomes first, second;
        WelcomePresenter& presenter = WelcomePresenter::shared();
        presenter.show(first.completion());
        // A QPointer turns null when the panel is deleted, which lets the test tell hidden and
        // dropped from truly gone.
        QPointer<KeyablePanel> panel = presenter.panel();
        QVERIFY(panel && panel->isVisible());
        presenter.show(second.completion());
        QCOMPARE(presenter.panel(), panel.data());
        QTest::mouseClick(presenter.view()->skipButton(), Qt::LeftButton);
        QCOMPARE(first.calls, QList<bool>{false});
        QVERIFY(second.calls.isEmpty());
        // The presenter forgets the panel at once, but the object itself lives until its deferred
        // deletion is run below.
        QVERIFY(!presenter.panel());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!panel);
        // A later show starts a new guide from the beginning.
        *m_now = 500;
        presenter.show(second.completion());
        QVERIFY(presenter.panel() && presenter.panel() != panel.data());
        // The source now says 500 and the new guide still reads 0, so its clock counts from its
        // own show and not from the source's zero.
        QCOMPARE(presenter.view()->clock().time, 0.0);
    }

    // Finished is true only when the guide was ended from its last card; leaving by Skip or Escape
    // reports false.
    void outcomes_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("finished");
        QTest::newRow("Skip") << "skip" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Escape reaching the panel") << "panel-escape" << false;
        QTest::newRow("Return once finished") << "return" << true;
        QTest::newRow("Got it") << "got-it" << true;
    }
    void outcomes() {
        QFETCH(QString, action);
        QFETCH(bool, finished);
        Outcomes outcomes;
        WelcomePresenter& presenter = WelcomePresenter::shared();
        presenter.show(outcomes.completion());
        WelcomeView* view = presenter.view();
        QVERIFY(view);
        QPointer<KeyablePanel> panel = presenter.panel();
        if (action == QLatin1String("skip")) {
            QTest::mouseClick(view->skipButton(), Qt::LeftButton);
            // A second click before the panel goes does not end the guide twice.
            QTest::mouseClick(view->skipButton(), Qt::LeftButton);
        } else if (action == QLatin1String("escape")) {
            QTest::keyClick(view, Qt::Key_Escape);
        } else if (action == QLatin1String("panel-escape")) {
            // Sent to the window and not to the view inside it, since a key can arrive there when
            // the view lacks the focus.
            QTest::keyClick(panel.data(), Qt::Key_Escape);
        } else {
            // Jumps to 21.35, when the closing card is up, so Return and "Got it" act as they do
            // at the end without playing the whole guide.
            view->setMoment(21.35, 25, true);
            if (action == QLatin1String("return"))
                QTest::keyClick(view, Qt::Key_Return);
            else
                QTest::mouseClick(view->gotItButton(), Qt::LeftButton);
        }
        // A list of exactly one value, so the second click on Skip would fail this if it were
        // reported too.
        QCOMPARE(outcomes.calls, QList<bool>{finished});
        QVERIFY(!presenter.panel());
        // No deferred deletion has been run yet, so the panel object still exists and can be asked
        // whether it is hidden.
        QVERIFY(panel && !panel->isVisible());
    }

    // Return before the end presses Next, not "Got it".
    void returnWhilePlayingPressesNext() {
        Outcomes outcomes;
        WelcomePresenter& presenter = WelcomePresenter::shared();
        presenter.show(outcomes.completion());
        *m_now = 2;
        QTest::keyClick(presenter.view(), Qt::Key_Return);
        // From time 2, before the first highlight, Next jumps to that highlight's start at 13.6.
        // The small tolerance allows for the sums behind the clock.
        QVERIFY(qAbs(presenter.view()->clock().time - 13.6) < 1e-9);
        QVERIFY(outcomes.calls.isEmpty());
        QVERIFY(presenter.panel()->isVisible());
    }

    void withoutCompletionOnlyCloses() {
        WelcomePresenter& presenter = WelcomePresenter::shared();
        presenter.show();
        QTest::mouseClick(presenter.view()->skipButton(), Qt::LeftButton);
        QVERIFY(!presenter.panel());
    }

    // The origin is the area's corner plus half of what the 720 x 470 card leaves free. In the
    // second row y is 27 + (1053 - 470) / 2 = 318.5, so 319. In the last one x is -1281 + 280.5 =
    // -1000.5, so -1001: rounding goes away from zero on both sides.
    void centredOrigin_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1080) << QPoint(600, 305);
        QTest::newRow("panel below a top bar") << QRect(0, 27, 1920, 1053) << QPoint(600, 319);
        QTest::newRow("second screen on the right") << QRect(1920, 0, 1280, 1024) << QPoint(2200, 277);
        QTest::newRow("halves round up") << QRect(0, 0, 1001, 601) << QPoint(141, 66);
        QTest::newRow("halves round away from zero") << QRect(-1281, -601, 1281, 601) << QPoint(-1001, -536);
    }
    void centredOrigin() {
        QFETCH(QRect, available);
        QFETCH(QPoint, origin);
        // Takes a plain rectangle, so a second screen or negative coordinates can be tested
        // without having such a desktop.
        QCOMPARE(WelcomePresenter::centredOrigin(available), origin);
    }

    // The panel is a 720 x 470 card centred on the pointer's screen, its shadow around it.
    void showsCentredOnThePointersScreen() {
        WelcomePresenter& presenter = WelcomePresenter::shared();
        presenter.show();
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt gives null when the pointer is on no screen; the primary screen then takes its
        // place.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        KeyablePanel* panel = presenter.panel();
        // The window is larger than the card by the shadow, so its own position is not the card's.
        // The view's offset inside the window has to be added.
        const QPoint card = panel->pos() + presenter.view()->pos();
        QCOMPARE(card, WelcomePresenter::centredOrigin(screen->availableGeometry()));
        QCOMPARE(presenter.view()->size(), QSize(720, 470));
        QVERIFY(panel->windowFlags() & Qt::FramelessWindowHint);
        // The window must let the desktop show through around the card, or its shadow would sit on
        // a solid rectangle.
        QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
    }

    void howToGuide() {
        // Opened addresses are collected here, so the test can compare them. It has to exist
        // before the first openHowToGuide call.
        RecordedOpens recorder;
        QTemporaryDir empty;
        openHowToGuide(empty.path());
        QVERIFY(recorder.urls.isEmpty());
        QVERIFY(howToGuidePath(empty.path()).isEmpty());
        // It says the file is missing.
        bool told = false;
        // Finds the message by its object name and closes it, so it does not stay up for later
        // tests. close() returns true only if the widget really closed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("desktopOpenFailure") && widget->isVisible())
                told = widget->close();
        QVERIFY(told);

        QTemporaryDir folder;
        QFile file(QDir(folder.path()).filePath(QStringLiteral("Glimmerfen-HowTo.pdf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        // Closed first, so the content is written out before the guide is looked up.
        file.close();
        openHowToGuide(folder.path());
        // The list held nothing after the first half, so one entry means one open, with the file's
        // absolute path as a local file address.
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())});
    }

    // Skip while the end watch waits: the panel and its view go, the watch wakes to nothing.
    void closedWhileTheEndWatchWaits() {
        WelcomePresenter& presenter = WelcomePresenter::shared();
        presenter.show();
        QPointer<WelcomeView> view = presenter.view();
        QVERIFY(view && view->endWatchRunning());
        // Gives the watch time to settle into its wait, so that the click below interrupts it.
        QTest::qWait(50);
        QTest::mouseClick(view->skipButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!view);
        // Long enough for a pending wake-up to arrive after the view is gone. There is no value to
        // compare: a wake-up that used the deleted view would show as a crash.
        QTest::qWait(450);
    }

    // A pulse drawn in the panel looks as the whole panel does there: the panel leaves its
    // shadow out under the card, which hides it.
    void pulseInItsPanelLooksAsTheWholePanel() {
        // Built directly, apart from the shared presenter, with a time source that stays at 100.
        // The frames below are set by hand, and the unique_ptr owns the panel.
        std::unique_ptr<KeyablePanel> panel(WelcomePresenter::makePanel({}, {}, [] { return 100.0; }));
        auto* view = panel->findChild<WelcomeView*>();
        QVERIFY(view);
        panel->show();
        for (double hold : Welcome::holdPoints()) {
            // The clock stands at the hold point while the live time is 0.4 further on, which puts
            // the pulse in the middle of its movement.
            view->setMoment(hold, hold + 0.4);
            QVERIFY(view->pulseTimerActive());
            const QImage whole = panel->grab().toImage();
            // Same size, format and pixel ratio as the full grab and clear at first, so pixels can
            // be compared at equal positions.
            QImage part(whole.size(), whole.format());
            part.setDevicePixelRatio(whole.devicePixelRatio());
            part.fill(Qt::transparent);
            // The region is given in the view's coordinates and has to be moved by the view's
            // position to fit the panel's.
            const QRegion pulse = view->pulseRegion().translated(view->pos());
            // An empty region would let the loops below pass without comparing one pixel.
            QVERIFY(!pulse.isEmpty());
            // The region's corner lands at the offset given.
            panel->render(&part, pulse.boundingRect().topLeft(), pulse);
            const double ratio = whole.devicePixelRatio();
            for (const QRect& rect : pulse) {
                // Goes from widget units to image pixels. QRect::bottom() is the last row inside,
                // hence the + 1: rows 10 to 19 at a ratio of 2 are image rows 20 to 39.
                for (int y = int(rect.top() * ratio); y < int((rect.bottom() + 1) * ratio); ++y) {
                    for (int x = int(rect.left() * ratio); x < int((rect.right() + 1) * ratio); ++x)
                        QVERIFY2(whole.pixel(x, y) == part.pixel(x, y),
                                 qPrintable(QStringLiteral("%1 at %2,%3: %4 %5").arg(hold).arg(x).arg(y).arg(whole.pixel(x, y), 8, 16).arg(part.pixel(x, y), 8, 16)));
                }
            }
        }
    }

private:
    // The time in seconds that the guide reads. init replaces it, so a value set by one test does
    // not reach the next.
    std::shared_ptr<double> m_now;
};

GF_TEST(WelcomePresenterTests)

} // namespace tst_welcome_presenter

#include "tst_welcome_presenter.moc"
