// The guide's clock, its controls and its end watch, driven by an injected time source.
#include "views/shared/symbols.h"
#include "views/welcome/mock_window.h"
#include "views/welcome/welcome_stage.h"
#include "views/welcome/welcome_timeline.h"
#include "views/welcome/welcome_view.h"

#include "support/test_registry.h"

#include <QPainter>
#include <QPointer>
#include <QtMath>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <memory>
#include <utility>

namespace tst_welcome_view {

namespace {

bool near(double a, double b) {
    return std::abs(a - b) <= 1e-6;
}

// A view whose "now" is a number the test sets; its clock starts at 0.
struct Guide {
    std::shared_ptr<double> now = std::make_shared<double>(0);
    int skips = 0;
    int finishes = 0;
    int howTos = 0;
    std::unique_ptr<WelcomeView> view;

    Guide() {
        auto clock = now;
        view = std::make_unique<WelcomeView>([this] { ++skips; }, [this] { ++finishes; }, [clock] { return *clock; });
        view->setHowToAction([this] { ++howTos; });
        view->start(); // the first frame, at 0
    }
    void at(double seconds) {
        *now = seconds;
        view->updateControls();
    }
    // Shown and waiting on `step`, `since` seconds after it got there: the scene's time and the
    // live time.
    std::pair<double, double> showHeldOn(int step, double since) {
        view->show();
        const double hold = Welcome::holdPoints().at(size_t(step));
        view->setMoment(hold, hold + since);
        return {hold, hold + since};
    }
    double time() { return view->clock().time; }
    bool held() { return view->clock().held; }
    // Releases every hold up to the closing card.
    void playToEnd() {
        at(13.6);
        for (double hold : Welcome::holdPoints()) {
            at(*now + (hold - time()));
            view->next();
        }
    }
};

QString barState(WelcomeView* view) {
    QStringList items;
    if (view->stepDots()->isVisibleTo(view))
        items << QStringLiteral("dots%1").arg(view->stepDots()->current());
    for (QAbstractButton* button : {view->replayButton(), view->howToButton(), view->skipButton(), view->backButton(),
                                    view->nextButton(), view->gotItButton()}) {
        if (button->isVisibleTo(view))
            items << (button->isEnabled() ? button->text() : button->text() + QStringLiteral("(off)"));
    }
    return items.join(u' ');
}

} // namespace

class WelcomeViewTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A missing image draws nothing at all, so each one the scene names has to be there.
    void sceneImagesExist() {
        const QStringList names = WelcomeStage::imageNames();
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QVERIFY2(Symbols::exists(name), qPrintable(name));
    }

    void startsLazilyAtTheFirstFrame() {
        auto now = std::make_shared<double>(50);
        WelcomeView view({}, {}, [now] { return *now; });
        *now = 70;
        QCOMPARE(view.clock().time, 0.0);
        *now = 71;
        QCOMPARE(view.clock().time, 1.0);
        QCOMPARE(view.skipped(), 0.0);
        QCOMPARE(view.holdIdx(), 0);
        QVERIFY(!view.finished());
    }

    void nextSkipsTheIntroThenReleasesHolds() {
        Guide g;
        g.at(5);
        g.view->next();
        QVERIFY(near(g.time(), 13.6));
        QCOMPARE(g.view->currentHighlight(), std::optional<int>(0));
        QCOMPARE(g.view->holdIdx(), 0);
        g.at(5.4); // = 14.0 on the clock
        QVERIFY(near(g.time(), 14.0));
        g.view->next();
        QVERIFY(near(g.time(), 14.9));
        QVERIFY(!g.held());
        QCOMPARE(g.view->holdIdx(), 1);
        // It runs on: the second highlight starts 0.05 s later.
        g.at(5.44);
        QCOMPARE(g.view->currentHighlight(), std::optional<int>(0));
        g.at(5.46);
        QCOMPARE(g.view->currentHighlight(), std::optional<int>(1));
        // All holds released: Next does nothing more.
        Guide h;
        h.playToEnd();
        const double before = h.view->skipped();
        h.view->next();
        QCOMPARE(h.view->skipped(), before);
        QCOMPARE(h.view->holdIdx(), 5);
    }

    void holdsAtFourteenNine() {
        Guide g;
        g.at(14.89);
        QVERIFY(!g.held());
        g.at(14.9);
        QVERIFY(g.held());
        g.at(300);
        QVERIFY(near(g.time(), 14.9));
        QVERIFY(g.held());
        QCOMPARE(g.view->sceneTime(), g.time());
        QVERIFY(near(g.view->liveTime(), 300));
        // Next's ring pulses on the live clock while held.
        g.at(1.3 * 250 + 0.13); // phase 0.1
        QVERIFY(std::abs(g.view->ringOpacity() - 0.495) < 1e-3);
        QVERIFY(std::abs(g.view->ringScale() - 1.022) < 1e-3);
        g.at(*g.now + 0.65); // phase 0.6
        QVERIFY(std::abs(g.view->ringOpacity() - 0.22) < 1e-3);
        QVERIFY(std::abs(g.view->ringScale() - 1.132) < 1e-3);
        // Released, the ring is gone.
        g.view->next();
        QCOMPARE(g.view->ringOpacity(), 0.0);
    }

    void back_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<double>("expected");
        QTest::addColumn<int>("holdIdx");
        QTest::addColumn<bool>("held");
        QTest::newRow("12.5: back to the first card") << "12.5" << 11.6 << 0 << false;
        QTest::newRow("14.0: first highlight, back to the card") << "14.0" << 11.6 << 0 << false;
        QTest::newRow("17.6: third held, second shown held") << "17.6" << 16.25 << 1 << true;
        QTest::newRow("20.5: closing card, fourth shown") << "20.5" << 18.95 << 3 << true;
        QTest::newRow("finished: fifth shown held") << "finished" << 20.3 << 4 << true;
    }
    void back() {
        QFETCH(QString, where);
        QFETCH(double, expected);
        QFETCH(int, holdIdx);
        QFETCH(bool, held);
        Guide g;
        const int run = g.view->run();
        if (where == QLatin1String("12.5") || where == QLatin1String("14.0")) {
            g.at(where.toDouble());
        } else if (where == QLatin1String("17.6")) {
            g.at(13.6);
            g.view->next(); // to 14.9
            g.view->next(); // to 16.25
            g.at(*g.now + 5);
            QVERIFY(near(g.time(), 17.6));
            QVERIFY(g.held());
        } else {
            g.playToEnd();
            g.at(*g.now + (20.5 - g.time()));
            if (where == QLatin1String("finished"))
                g.view->setMoment(21.35, *g.now, true);
        }
        const bool wasFinished = g.view->finished();
        g.view->back();
        QVERIFY2(near(g.time(), expected), qPrintable(QString::number(g.time())));
        QCOMPARE(g.view->holdIdx(), holdIdx);
        QCOMPARE(g.held(), held);
        QVERIFY(!g.view->finished());
        QCOMPARE(g.view->run(), wasFinished ? run + 1 : run);
    }

    void replay() {
        Guide g;
        g.playToEnd();
        g.view->setMoment(21.35, *g.now + 1, true);
        const int run = g.view->run();
        g.at(40);
        g.view->replay();
        QCOMPARE(g.view->start(), 40.0);
        QCOMPARE(g.time(), 0.0);
        QCOMPARE(g.view->holdIdx(), 0);
        QCOMPARE(g.view->skipped(), 0.0);
        QVERIFY(!g.view->finished());
        QCOMPARE(g.view->run(), run + 1);
        QCOMPARE(g.view->sceneTime(), 0.0);
    }

    // The end watch marks the guide finished within 0.2 s of the clock reaching 20.85, not before.
    void endWatchFinishes() {
        Guide g;
        g.view->show();
        QVERIFY(g.view->endWatchRunning());
        QVERIFY(g.view->frameTimerActive());
        g.playToEnd();
        g.at(*g.now + (20.8 - g.time()));
        QTest::qWait(450);
        QVERIFY(!g.view->finished());
        g.at(*g.now + 0.05);
        QTRY_VERIFY_WITH_TIMEOUT(g.view->finished(), 400);
        QCOMPARE(g.view->sceneTime(), Welcome::kFinalFrame);
        QVERIFY(!g.view->frameTimerActive());
        QVERIFY(!g.view->endWatchRunning());
        QCOMPARE(barState(g.view.get()), QStringLiteral("Replay How-To Guide Back Got it"));
        // Back after the end watches again; left alone on a hold it never finishes.
        g.view->back();
        QVERIFY(g.view->endWatchRunning());
        QVERIFY(g.view->pulseTimerActive());
        g.at(*g.now + 30);
        QTest::qWait(450);
        QVERIFY(!g.view->finished());
    }

    // Whole frames are drawn while the scene moves. Waiting on a step, only the pulsing rings
    // move: the frame timer stops and only their places are drawn again, until Next, Back or
    // Replay set the clock going.
    void framesOnlyWhileTheSceneMoves() {
        Guide g;
        g.view->show();
        QVERIFY(g.view->frameTimerActive());
        QVERIFY(!g.view->pulseTimerActive());
        g.at(14.9);
        QVERIFY(g.held());
        QTRY_VERIFY(!g.view->frameTimerActive());
        QVERIFY(g.view->pulseTimerActive());

        g.view->next();
        QVERIFY(g.view->frameTimerActive());
        QVERIFY(!g.view->pulseTimerActive());
        g.at(*g.now + 0.5);
        g.view->back(); // held on the first step again
        QVERIFY(!g.view->frameTimerActive());
        QVERIFY(g.view->pulseTimerActive());
        g.view->replay();
        QVERIFY(g.view->frameTimerActive());
        g.view->hide();
        QVERIFY(!g.view->frameTimerActive());
        QVERIFY(!g.view->pulseTimerActive());
        g.view->show();
        QVERIFY(g.view->frameTimerActive());
        g.playToEnd();
        g.at(*g.now + 1);
        QTRY_VERIFY_WITH_TIMEOUT(g.view->finished(), 2000);
        QVERIFY(!g.view->frameTimerActive());
        QVERIFY(!g.view->pulseTimerActive());
    }

    // A pulse draws again only the rings' outlines, where they are now: Next's label, the pins'
    // badges and the rest of the view are left as they are.
    void pulseRegionIsTheRings_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("since");
        for (int step = 0; step < 5; ++step) {
            for (double since : {0.0, 0.3, 0.65, 1.1}) {
                QTest::addRow("step %d, %.2f s in", step, since) << step << since;
            }
        }
    }
    void pulseRegionIsTheRings() {
        QFETCH(int, step);
        QFETCH(double, since);
        Guide g;
        const auto [hold, live] = g.showHeldOn(step, since);
        QVERIFY(g.held());
        QVERIFY(g.view->pulseTimerActive());
        const QRegion pulse = g.view->pulseRegion();
        const auto inside = [&pulse](QPointF point) { return pulse.contains(QPoint(qFloor(point.x()), qFloor(point.y()))); };

        // The pins' rings, in the miniature window, which stands at its frame while the guide waits.
        QVERIFY(near(Welcome::windowScale(hold), 1));
        int rings = 0;
        for (const MockWindow::Pin& pin : MockWindow(hold, live, Welcome::activeHighlight(hold), WelcomeStage::pinSpots()).pins()) {
            if (!pin.ring)
                continue;
            ++rings;
            const QPointF centre = Welcome::kWindowFrame.topLeft() + pin.centre;
            for (int k = 0; k < 12; ++k) {
                const double angle = k * M_PI / 6;
                for (double r : {pin.ringDiameter / 2 - 1.25, pin.ringDiameter / 2 + 1.25}) {
                    const QPointF point = centre + r * QPointF(std::cos(angle), std::sin(angle));
                    QVERIFY2(inside(point), qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
                }
            }
            QVERIFY(!inside(centre));
        }
        QCOMPARE(rings, step == 4 ? 2 : 1);

        // Next's ring: a capsule of the button's shape, 2 wide, grown about its centre.
        const QRectF next(g.view->nextButton()->mapTo(g.view.get(), QPoint(0, 0)), QSizeF(g.view->nextButton()->size()));
        const double scale = g.view->ringScale();
        const QPointF c = next.center();
        const double hw = (next.width() / 2 - 1) * scale;
        const double hh = (next.height() / 2 - 1) * scale;
        for (const QPointF& point : {c + QPointF(0, -hh - 1), c + QPointF(0, hh + 0.9), c + QPointF(-hw - 1, 0),
                                     c + QPointF(hw + 0.9, 0), c + QPointF(0, -hh + 0.9), c + QPointF(-hw + 0.9, 0)})
            QVERIFY2(inside(point), qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
        QVERIFY(!inside(c));

        qint64 area = 0;
        for (const QRect& part : pulse)
            area += qint64(part.width()) * part.height();
        QVERIFY2(area * 50 < qint64(g.view->width()) * g.view->height(), qPrintable(QString::number(area)));
    }

    // A frame drawn while the guide waits puts the rings where a whole frame of the scene draws
    // them: the kept picture and the live scene agree.
    void heldRingsSitWhereTheSceneDrawsThem_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("since");
        for (int step = 0; step < 5; ++step) {
            for (double since : {0.2, 0.75}) {
                QTest::addRow("step %d, %.2f s in", step, since) << step << since;
            }
        }
    }
    void heldRingsSitWhereTheSceneDrawsThem() {
        QFETCH(int, step);
        QFETCH(double, since);
        Guide g;
        const auto [hold, live] = g.showHeldOn(step, since);
        QVERIFY(g.view->pulseTimerActive());
        const QImage held = g.view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

        QImage scene(held.size(), QImage::Format_ARGB32_Premultiplied);
        scene.setDevicePixelRatio(held.devicePixelRatio());
        scene.fill(Qt::transparent);
        {
            QPainter painter(&scene);
            WelcomeStage(hold, live).paint(painter);
        }
        const double ratio = held.devicePixelRatio();
        const MockWindow window(hold, live, Welcome::activeHighlight(hold), WelcomeStage::pinSpots());
        // The kept picture lays the open menu over the ring, but not its soft shadow.
        const QRectF menu = window.menuShown()
                                ? window.menuRect().translated(Welcome::kWindowFrame.topLeft()).adjusted(-12, -12, 12, 12)
                                : QRectF();
        for (const MockWindow::Pin& pin : window.pins()) {
            if (!pin.ring)
                continue;
            const QPointF centre = Welcome::kWindowFrame.topLeft() + pin.centre;
            const QRect box = QRectF(centre - QPointF(26, 26), QSizeF(52, 52)).toAlignedRect();
            int worst = 0;
            qint64 total = 0;
            for (int y = int(box.top() * ratio); y < int((box.bottom() + 1) * ratio); ++y) {
                for (int x = int(box.left() * ratio); x < int((box.right() + 1) * ratio); ++x) {
                    if (menu.contains(QPointF(x, y) / ratio))
                        continue;
                    const QRgb a = held.pixel(x, y);
                    const QRgb b = scene.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    worst = std::max(worst, d);
                    total += d;
                }
            }
            // The badge's soft edge is laid over the ring from the kept picture rather than drawn
            // over it: a shade apart at most. A ring a pixel off is far more.
            QVERIFY2(worst <= 48 && total < 600, qPrintable(QStringLiteral("worst %1, total %2").arg(worst).arg(total)));
        }
    }

    // Pulse after pulse, what the window shows is the frame the guide would draw whole: each
    // pulse draws away the rings the one before drew.
    void pulsesLeaveTheWholeFrame() {
        Guide g;
        g.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(g.view.get()));
        const double hold = Welcome::holdPoints().at(1);
        g.view->setMoment(hold, hold + 0.05);
        QVERIFY(g.view->pulseTimerActive());
        const auto shown = [&g] {
            return g.view->screen()->grabWindow(g.view->winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const auto whole = [&g] {
            return g.view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        // Across a whole cycle of both rings and into the next.
        for (int step = 0; step < 16; ++step) {
            *g.now += 0.11;
            QTest::qWait(120);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown() == whole(), 3000);
    }

    // Minimised, the guide draws nothing; restored, its rings pulse again.
    void noPulseWhileMinimised() {
        Guide g;
        g.view->show();
        g.view->setMoment(14.9, 15.2);
        QVERIFY(g.view->pulseTimerActive());
        g.view->showMinimized();
        QVERIFY(!g.view->pulseTimerActive());
        QVERIFY(!g.view->frameTimerActive());
        g.view->showNormal();
        QVERIFY(g.view->pulseTimerActive());
    }

    void controlBar_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("bar");
        QTest::newRow("intro: Back off") << 5.0 << false << "How-To Guide Skip Back(off) Next";
        QTest::newRow("11.6: Back on") << 11.6 << false << "How-To Guide Skip Back Next";
        QTest::newRow("first highlight: dots") << 14.0 << false << "dots0 How-To Guide Skip Back Next";
        QTest::newRow("third highlight") << 16.5 << false << "dots2 How-To Guide Skip Back Next";
        QTest::newRow("closing card, not finished") << 20.5 << false << "dots4 How-To Guide Skip Back Next";
        QTest::newRow("finished") << 21.35 << true << "Replay How-To Guide Back Got it";
    }
    void controlBar() {
        QFETCH(double, t);
        QFETCH(bool, finished);
        QFETCH(QString, bar);
        Guide g;
        g.at(50);
        g.view->setMoment(t, 50, finished);
        QCOMPARE(barState(g.view.get()), bar);
        // The bar sits 20 in from the right and 16 up from the bottom.
        g.view->show();
        const QRect geometry = g.view->controlBar()->geometry();
        QCOMPARE(geometry.right() + 1, WelcomeView::kWidth - 20);
        QCOMPARE(geometry.bottom() + 1, WelcomeView::kHeight - 16);
    }

    void buttonsAndKeys() {
        Guide g;
        g.view->show();
        g.at(3);
        QTest::keyClick(g.view.get(), Qt::Key_Return);
        QVERIFY(near(g.time(), 13.6));
        QTest::mouseClick(g.view->nextButton(), Qt::LeftButton);
        QCOMPARE(g.view->holdIdx(), 1);
        QTest::mouseClick(g.view->howToButton(), Qt::LeftButton);
        QCOMPARE(g.howTos, 1);
        QCOMPARE(g.finishes, 0);
        QTest::keyClick(g.view.get(), Qt::Key_Escape);
        QCOMPARE(g.skips, 1);
        QTest::mouseClick(g.view->skipButton(), Qt::LeftButton);
        QCOMPARE(g.skips, 2);
        g.view->setMoment(21.35, 30, true);
        QTest::keyClick(g.view.get(), Qt::Key_Enter);
        QCOMPARE(g.finishes, 1);
        QTest::mouseClick(g.view->gotItButton(), Qt::LeftButton);
        QCOMPARE(g.finishes, 2);
        QTest::mouseClick(g.view->replayButton(), Qt::LeftButton);
        QVERIFY(!g.view->finished());
        QCOMPARE(g.time(), 0.0);
    }

    // Closing the guide while its end watch waits leaves nothing behind that touches the view.
    void closedWhileTheEndWatchWaits() {
        Guide g;
        g.view->show();
        QVERIFY(g.view->endWatchRunning());
        QTest::qWait(50);
        QPointer<WelcomeView> guard(g.view.get());
        g.view.reset();
        QVERIFY(!guard);
        QTest::qWait(500);
        // A replaced watch ends too: only one runs.
        Guide h;
        h.view->show();
        h.view->replay();
        h.view->replay();
        QTest::qWait(450);
        h.view->hide();
        QVERIFY(!h.view->endWatchRunning());
        QTest::qWait(250);
    }
};

GF_TEST(WelcomeViewTests)

} // namespace tst_welcome_view

#include "tst_welcome_view.moc"
