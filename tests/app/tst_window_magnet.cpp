/*
 * Checks the arithmetic that places a window hanging from the top of the screen, follows it
 * through a drag, and puts a window or panel next to a tray item. The placement functions take
 * rectangles and sizes and return a point, so their tests are tables of inputs and expected
 * points. Dragging has state: a Drag is pressed, moved and released in that order, and it changes
 * the origin and the magnet flag of the Window passed to each call. Coordinates grow downwards, so
 * a larger y is lower on the screen.
 */
#include "app/agenda_panel.h"
#include "app/window_magnet.h"

#include "support/test_registry.h"

#include <QTest>

namespace tst_window_magnet {

using namespace WindowMagnet;

namespace {
// A 1440 × 900 screen with a 25-point bar along its top.
const QRectF kVisible(0, 25, 1440, 875);
// With kVisible this gives the limits used below: 1440 − 760 = 680 is the furthest right the whole
// window fits, and (1440 − 760) / 2 = 340 centres it.
const QSizeF kWindow(760, 520);
} // namespace

class WindowMagnetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // How far a hanging window sinks for a given downward pull. The sink grows with the square of
    // the pull: three times 100 gives nine times 20.7469, which is 186.722. From 450 on it stays
    // at 420.
    void band_data() {
        QTest::addColumn<double>("pull");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << 0.0 << 0.0;
        QTest::newRow("100") << 100.0 << 20.7469;
        QTest::newRow("300") << 300.0 << 186.7220;
        QTest::newRow("449") << 449.0 << 418.2593;
        QTest::newRow("450 is the cap") << 450.0 << 420.0;
        QTest::newRow("beyond") << 2000.0 << 420.0;
    }
    // The table is rounded to four decimals, hence the tolerance instead of an exact comparison.
    void band() {
        QFETCH(double, pull);
        QFETCH(double, expected);
        QVERIFY2(qAbs(WindowMagnet::band(pull) - expected) < 0.001, qPrintable(QString::number(WindowMagnet::band(pull))));
    }

    // The window's right edge lines up with the item's: 1400 − 760 = 640. For an item at 700 that
    // would be −60, so the visible area's left edge, 0, is used.
    void origins_data() {
        QTest::addColumn<double>("itemMaxX");
        QTest::addColumn<QPointF>("hanging");
        QTest::newRow("item near the right edge") << 1400.0 << QPointF(640, 25);
        QTest::newRow("item at the right edge: whole window inside") << 1440.0 << QPointF(680, 25);
        QTest::newRow("item so far left that the left edge wins") << 700.0 << QPointF(0, 25);
        QTest::newRow("half rounds away from zero") << 1300.5 << QPointF(541, 25);
    }
    void origins() {
        QFETCH(double, itemMaxX);
        QFETCH(QPointF, hanging);
        QCOMPARE(hangingOrigin(kVisible, kWindow, itemMaxX), hanging);
    }

    // Horizontally (1440 − 760) / 2 = 340; vertically the middle of the visible area less half the
    // window's height.
    void centred() {
        QCOMPARE(centredOrigin(kVisible, kWindow), QPointF(340, 203));
        // Centre at 462.5 − 260 = 202.5 rounds away from zero; a negative half as well.
        QCOMPARE(centredOrigin(QRectF(0, 24, 1440, 877), kWindow), QPointF(340, 203));
        // An area one point wide has its centre at −1440.5, which must become −1441 and not −1440.
        QCOMPARE(centredOrigin(QRectF(-1441, 0, 1, 0), QSizeF(0, 0)), QPointF(-1441, 0));
        QCOMPARE(roundPoint(-2.5), -3.0);
    }

    // Keeps the whole window inside the visible area, so x runs from 0 to 680.
    void magnetXClamp_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 300.0 << 300.0;
        QTest::newRow("past the right") << 1000.0 << 680.0;
        QTest::newRow("past the left") << -50.0 << 0.0;
    }
    void magnetXClamp() {
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(magnetX(kVisible, kWindow.width(), x), expected);
        // Without a visible area there is nothing to clamp to, and x comes back unchanged.
        QCOMPARE(magnetX(std::nullopt, kWindow.width(), x), x);
    }

    // A free window may leave the area at the sides and the bottom as long as 80 points stay
    // inside: x from 80 − 760 = −680 to 1440 − 80 = 1360, y down to 900 − 80 = 820. The top gives
    // no such leeway, so y never goes below 25.
    void dragClamps_data() {
        QTest::addColumn<QPointF>("proposed");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("inside") << QPointF(100, 300) << QPointF(100, 300);
        QTest::newRow("above the top") << QPointF(100, -40) << QPointF(100, 25);
        QTest::newRow("80 left at the bottom") << QPointF(100, 2000) << QPointF(100, 820);
        QTest::newRow("80 left on the left") << QPointF(-1000, 300) << QPointF(-680, 300);
        QTest::newRow("80 left on the right") << QPointF(1439, 300) << QPointF(1360, 300);
    }
    void dragClamps() {
        QFETCH(QPointF, proposed);
        QFETCH(QPointF, expected);
        QCOMPARE(clampedOrigin(kVisible, kWindow, proposed), expected);
        // The x-only version has to agree with the x of the full clamp.
        QCOMPARE(clampedX(kVisible, kWindow.width(), proposed.x()), expected.x());
        QCOMPARE(clampedOrigin(std::nullopt, kWindow, proposed), proposed);
    }

    // A press at the first mouse point, a move to each further one, then a release.
    void drag_data() {
        QTest::addColumn<bool>("magnetized");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QList<QPointF>>("mouse");
        QTest::addColumn<QList<QPointF>>("origins");
        QTest::addColumn<QList<bool>>("hanging");
        QTest::addColumn<QPointF>("released");

        const QPointF top(600, 25);
        // While hanging, x follows the mouse one to one and only y is damped: 60 to the right
        // gives 660, and back at the press height the sink is 0.
        QTest::newRow("300 down sinks 186.7, back up hangs")
            << true << top << QList<QPointF>{{700, 100}, {700, 400}, {760, 100}}
            << QList<QPointF>{{600, 25 + 186.7220}, {660, 25}} << QList<bool>{true, true} << QPointF(660, 25);
        // Release keeps the x reached by the drag and returns y to 25.
        QTest::newRow("released while sunk springs back")
            << true << top << QList<QPointF>{{700, 100}, {650, 400}} << QList<QPointF>{{550, 25 + 186.7220}}
            << QList<bool>{true} << QPointF(550, 25);
        // The last pull that still holds: 25 + 420 = 445.
        QTest::newRow("450 holds") << true << top << QList<QPointF>{{700, 100}, {700, 550}}
                                   << QList<QPointF>{{600, 445}} << QList<bool>{true} << QPointF(600, 25);
        // The move that breaks free leaves the window where it hung, at 211.722, so it doesn't
        // jump to the mouse. The next move adds its own 20 and 100 to that place.
        QTest::newRow("451 breaks free where it hangs, then follows")
            << true << top << QList<QPointF>{{700, 100}, {700, 400}, {700, 551}, {720, 651}}
            << QList<QPointF>{{600, 25 + 186.7220}, {600, 25 + 186.7220}, {620, 311.7220}}
            << QList<bool>{true, false, false} << QPointF(620, 311.7220);
        // At y 125 the window is 100 from the top, near enough to snap, yet it stays free on the
        // way down. Reaching 200, which is 175 away, arms the snap again, so the same 125 on the
        // way back hangs it. The mid(1) drops the first flag, leaving one for each move.
        QTest::newRow("free after breaking: no snap until 150 away")
            << true << top << QList<QPointF>{{700, 100}, {700, 551}, {700, 651}, {700, 726}, {700, 651}}
            << QList<QPointF>{{600, 25}, {600, 125}, {600, 200}, {600, 25}} << QList<bool>{true, false, false, false, true}.mid(1)
            << QPointF(600, 25);
        // The distance is measured from the proposed place to the top of the area: 125 + 19 = 144,
        // and 144 − 25 = 119. Up to and including 120 it snaps.
        QTest::newRow("snap at 119") << false << QPointF(600, 125) << QList<QPointF>{{700, 500}, {700, 519}}
                                     << QList<QPointF>{{600, 25}} << QList<bool>{true} << QPointF(600, 25);
        QTest::newRow("snap at 120") << false << QPointF(600, 125) << QList<QPointF>{{700, 500}, {700, 520}}
                                     << QList<QPointF>{{600, 25}} << QList<bool>{true} << QPointF(600, 25);
        QTest::newRow("no snap at 121") << false << QPointF(600, 125) << QList<QPointF>{{700, 500}, {700, 521}}
                                        << QList<QPointF>{{600, 146}} << QList<bool>{false} << QPointF(600, 146);
        // The first move ends at 175, exactly 150 from the top, so the second may come within 100
        // without snapping.
        QTest::newRow("150 does not re-arm")
            << false << QPointF(600, 325) << QList<QPointF>{{700, 500}, {700, 350}, {700, 300}}
            << QList<QPointF>{{600, 175}, {600, 125}} << QList<bool>{false, false} << QPointF(600, 125);
        // One point further, at 176, and the same second move snaps.
        QTest::newRow("151 re-arms")
            << false << QPointF(600, 325) << QList<QPointF>{{700, 500}, {700, 351}, {700, 300}}
            << QList<QPointF>{{600, 176}, {600, 25}} << QList<bool>{false, true} << QPointF(600, 25);
        // The pull is still counted from the press at 500, not from the 400 where the window
        // snapped: 800 − 500 = 300 sinks it by 186.722.
        QTest::newRow("after a snap the drag goes on from the same start")
            << false << QPointF(600, 125) << QList<QPointF>{{700, 500}, {700, 400}, {700, 800}}
            << QList<QPointF>{{600, 25}, {600, 25 + 186.7220}} << QList<bool>{true, true} << QPointF(600, 25);
    }
    // Replays one row on a single Window and Drag, checking place and magnet flag after each move,
    // since later moves depend on what earlier ones left behind.
    void drag() {
        QFETCH(bool, magnetized);
        QFETCH(QPointF, start);
        QFETCH(QList<QPointF>, mouse);
        QFETCH(QList<QPointF>, origins);
        QFETCH(QList<bool>, hanging);
        QFETCH(QPointF, released);
        // The first mouse point is the press and has no expected origin of its own.
        QCOMPARE(origins.size(), mouse.size() - 1);
        QCOMPARE(hanging.size(), origins.size());

        Window window{start, kWindow, kVisible, true, magnetized};
        Drag drag;
        drag.press(window, mouse.first());
        QVERIFY(drag.dragging);
        for (qsizetype i = 1; i < mouse.size(); ++i) {
            drag.move(window, mouse.at(i));
            const QString at = QStringLiteral("move %1: (%2, %3)").arg(i).arg(window.origin.x()).arg(window.origin.y());
            QVERIFY2(qAbs(window.origin.x() - origins.at(i - 1).x()) < 0.001 &&
                         qAbs(window.origin.y() - origins.at(i - 1).y()) < 0.001,
                     qPrintable(at));
            QVERIFY2(window.isMagnetized == hanging.at(i - 1), qPrintable(at));
        }
        // A hanging window returns to the top here; a free one stays where the last move put it.
        drag.release(window);
        QVERIFY(!drag.dragging);
        QVERIFY(qAbs(window.origin.y() - released.y()) < 0.001);
        QVERIFY(qAbs(window.origin.x() - released.x()) < 0.001);
    }

    // The window starts 75 from the top and the mouse moves 10 down, well within snapping
    // distance, so a magnet that was still at work would show.
    void magnetOff() {
        // The platform moves the window; the magnet neither moves nor snaps it.
        Window window{QPointF(600, 100), kWindow, kVisible, false, false};
        Drag drag;
        drag.press(window, QPointF(700, 120));
        drag.move(window, QPointF(700, 130));
        drag.release(window);
        QCOMPARE(window.origin, QPointF(600, 100));
        QVERIFY(!window.isMagnetized);
    }

    // Opened from the tray: hanging from the top while the item is in the upper half of its
    // screen, standing above it while it is in the lower half (the XEmbed icon's rectangle, or
    // the 1-point click position a notifier host gives). Window 760 wide, panel 300 tall.
    void trayPlacement_data() {
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("item");
        QTest::addColumn<double>("windowHeight");
        QTest::addColumn<QPointF>("window");
        QTest::addColumn<QPointF>("panel");
        const QRectF screen(0, 0, 1440, 900);
        const QRectF aboveBottomBar(0, 0, 1440, 868);
        const QRectF bottomIcon(1380, 872, 24, 24);
        // The window's right edge meets the item's, 1400 − 760 = 640. The panel would be centred
        // under the item at 1286 but stops 6 short of the right edge, at 1226.
        QTest::newRow("bar at the top") << screen << kVisible << QRectF(1380, 3, 20, 20) << 520.0 << QPointF(640, 25)
                                        << QPointF(1226, 25);
        // The item's middle, 884, is in the lower half. The area ends at 868, above the item's top
        // at 872, so the bottoms stand at 868: 868 − 520 = 348 and 868 − 300 = 568.
        QTest::newRow("bar at the bottom") << screen << aboveBottomBar << bottomIcon << 520.0 << QPointF(644, 348)
                                           << QPointF(1226, 568);
        // Here the area reaches 900, so the item's top at 872 is the limit: 872 − 520 = 352.
        QTest::newRow("bar at the bottom without a strut: above the item")
            << screen << QRectF(screen) << bottomIcon << 520.0 << QPointF(644, 352) << QPointF(1226, 572);
        // Without a strut the area still holds the bar: the window hangs below the item, not over it.
        QTest::newRow("bar at the top without a strut: below the item")
            << screen << QRectF(screen) << QRectF(1380, 3, 20, 20) << 520.0 << QPointF(640, 23) << QPointF(1226, 23);
        // A click position is a single point, which says nothing of the bar's height, so the
        // window isn't pushed below it.
        QTest::newRow("click position on a top bar without a strut: the area's top")
            << screen << QRectF(screen) << QRectF(1390, 12, 1, 1) << 520.0 << QPointF(631, 0) << QPointF(1226, 0);
        QTest::newRow("click position on a bottom bar") << screen << aboveBottomBar << QRectF(1390, 884, 1, 1) << 520.0
                                                        << QPointF(631, 348) << QPointF(1226, 568);
        // The half is taken within the item's own screen, which runs from 900 to 1800, and not
        // from the desktop's origin.
        QTest::newRow("second screen below the first")
            << QRectF(0, 900, 1440, 900) << QRectF(0, 900, 1440, 868) << QRectF(1380, 1772, 24, 24) << 520.0
            << QPointF(644, 1248) << QPointF(1226, 1468);
        QTest::newRow("side bar, item in the upper half") << screen << kVisible << QRectF(2, 420, 20, 20) << 520.0
                                                          << QPointF(0, 25) << QPointF(6, 25);
        // The item's top sets the height, 600 − 520 = 80, while x is held at the area's left edge,
        // 30, and the panel 6 further in.
        QTest::newRow("side bar, item in the lower half") << screen << QRectF(30, 0, 1410, 900)
                                                          << QRectF(2, 600, 20, 20) << 520.0 << QPointF(30, 80)
                                                          << QPointF(36, 300);
        // 868 − 1000 would be −132, so the window is held at 0 and runs past the bar instead; the
        // 300-point panel still fits.
        QTest::newRow("taller than the room above: the area's top")
            << screen << aboveBottomBar << bottomIcon << 1000.0 << QPointF(644, 0) << QPointF(1226, 568);
    }
    // One row checks both functions, so the window and the panel can't disagree about which half
    // the item is in.
    void trayPlacement() {
        QFETCH(QRectF, screen);
        QFETCH(QRectF, visible);
        QFETCH(QRectF, item);
        QFETCH(double, windowHeight);
        QFETCH(QPointF, window);
        QFETCH(QPointF, panel);
        QCOMPARE(trayOrigin(screen, visible, QSizeF(760, windowHeight), item), window);
        QCOMPARE(AgendaPanel::origin(screen, visible, item, 300), panel);
    }

    // The panel is 208 wide and centred on the item, 700 − 104 = 596, with a gap of 6 kept at
    // either side of the area.
    void panelX_data() {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<double>("itemMidX");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("under the item") << kVisible << 700.0 << QPointF(596, 25);
        QTest::newRow("right edge") << kVisible << 1430.0 << QPointF(1226, 25);
        QTest::newRow("left edge") << kVisible << 20.0 << QPointF(6, 25);
        // Both gaps need 208 + 12 = 220 points. In an area 200 wide the right one is kept, 300 −
        // 208 − 6 = 86, and the panel sticks out on the left.
        QTest::newRow("narrower than 220: the right edge wins") << QRectF(100, 0, 200, 600) << 200.0
                                                                << QPointF(86, 0);
        QTest::newRow("half rounds away from zero") << kVisible << 700.5 << QPointF(597, 25);
    }
    void panelX() {
        QFETCH(QRectF, visible);
        QFETCH(double, itemMidX);
        QFETCH(QPointF, expected);
        QCOMPARE(AgendaPanel::origin(visible, itemMidX), expected);
    }
};

GF_TEST(WindowMagnetTest)

} // namespace tst_window_magnet

#include "tst_window_magnet.moc"
