// The guide's time functions, its stage and its miniature window at the moments that matter.
#include "views/welcome/mock_window.h"
#include "views/welcome/welcome_stage.h"
#include "views/welcome/welcome_timeline.h"

#include "support/test_registry.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

namespace tst_welcome_timeline {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is absolute, not relative. A NaN on either side makes the comparison false, so a
// function that lets NaN through fails its check.
bool near(double a, double b, double tolerance = 1e-6) {
    return std::abs(a - b) <= tolerance;
}

// The active highlight is taken from t, the scene's clock, and not from live, which runs on while
// the clock holds.
MockWindow mockAt(double t, double live) {
    return MockWindow(t, live, Welcome::activeHighlight(t), WelcomeStage::pinSpots());
}

} // namespace

// The functions under test depend only on the times passed in, so moments can be checked in any
// order and without waiting. Two times appear throughout: t places the scene, and live drives the
// repeating motions such as the ring and the bob.
class WelcomeTimelineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void highlightsAndHolds() {
        const auto& table = Welcome::highlights();
        QCOMPARE(int(table.size()), 5);
        const double starts[] = {13.6, 14.95, 16.3, 17.65, 19.0};
        const double holds[] = {14.9, 16.25, 17.6, 18.95, 20.3};
        // Highlights start 1.35 apart, so the third is at 13.6 + 2 x 1.35 = 16.3. Each hold point
        // is 1.3 after its start, 0.05 before the next highlight. Pins count from 1 and the table
        // from 0.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(table[size_t(i)].pin, i + 1);
            QVERIFY(near(table[size_t(i)].start, starts[i]));
            QVERIFY(near(Welcome::holdPoints()[size_t(i)], holds[i]));
        }
        QCOMPARE(table[4].title, QStringLiteral("Stop it, or find your files"));
    }

    // The flying icon and the desktop's zoom at the scene's first moments.
    void flyingIcon_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("opacity");
        // The speck is 0.02 of the full size: 190 x 0.02 = 3.8 wide and 119.66261 x 0.02 = 2.39325
        // high. Its proportions are therefore right from the start.
        QTest::newRow("0: a speck, zoomed in") << 0.0 << 2.35 << 3.8 << 2.3932521 << QPointF(360, 205) << 1.0;
        QTest::newRow("0.7: full size") << 0.7 << 2.35 << 190.0 << 119.66261 << QPointF(360, 205) << 1.0;
        // The zoom eases from 2.35 to 1 by smoothstep. With 15/16 of the way gone, 3u² - 2u³ is
        // 0.98877, which leaves 1 + 1.35 x 0.01123 = 1.01516.
        QTest::newRow("2.9: in the bar, exactly 18 high") << 2.9 << 1.0151611328125 << 28.0 << 18.0 << QPointF(606, 13) << 0.5;
        QTest::newRow("3.0: gone, zoom settled") << 3.0 << 1.0 << 28.0 << 18.0 << QPointF(606, 13) << 0.0;
        QTest::newRow("negative reads as 0") << -4.0 << 2.35 << 3.8 << 2.3932521 << QPointF(360, 205) << 1.0;
        // A NaN time must give the very frame of time 0, so nothing is drawn with a NaN size or
        // position.
        QTest::newRow("NaN reads as 0") << kNaN << 2.35 << 3.8 << 2.3932521 << QPointF(360, 205) << 1.0;
    }
    void flyingIcon() {
        QFETCH(double, t);
        QFETCH(double, zoom);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QPointF, centre);
        QFETCH(double, opacity);
        const Welcome::FlyingIcon icon = Welcome::flyingIcon(t);
        QVERIFY2(near(Welcome::desktopZoom(t), zoom), qPrintable(QString::number(Welcome::desktopZoom(t))));
        // Sizes get a wider tolerance than the zoom because their expected values are written with
        // fewer digits.
        QVERIFY2(near(icon.size.width(), width, 1e-4), qPrintable(QString::number(icon.size.width())));
        QVERIFY2(near(icon.size.height(), height, 1e-4), qPrintable(QString::number(icon.size.height())));
        QVERIFY(near(icon.centre.x(), centre.x()) && near(icon.centre.y(), centre.y()));
        QVERIFY2(near(icon.opacity, opacity), qPrintable(QString::number(icon.opacity)));
    }

    void menuBarAtThree() {
        QVERIFY(near(Welcome::menuBarOpacity(3.0), 1));
        QVERIFY(near(Welcome::menuIconOpacity(3.0), 1));
        QVERIFY(near(Welcome::menuIconScale(3.0), 1));
        QVERIFY(near(Welcome::menuBarOpacity(0), 0));
        // "First time here?" starts to pop in.
        QCOMPARE(Welcome::popIn(3.0, Welcome::kCaptionStarts[0]).opacity, 0.0);
        // From its first moment a caption has a scale of at least 0.01 while still fully
        // transparent. Just before, at 2.99, the scale is exactly 0, so the start time itself
        // already counts as inside.
        QVERIFY(Welcome::popIn(3.0, Welcome::kCaptionStarts[0]).scale >= 0.01);
        QCOMPARE(Welcome::popIn(2.99, Welcome::kCaptionStarts[0]).scale, 0.0);
        // The click squashes the icon half-way through.
        QVERIFY(near(Welcome::menuIconScale(10.75), 0.72));
    }

    // Plain values stand for the missing ones here: -1 for no active highlight, an empty title for
    // no card, 0 for a card without a number.
    void cards_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("active"); // -1: none
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("number"); // 0: none
        QTest::newRow("11.5: none yet") << 11.5 << -1 << QString() << 0;
        QTest::newRow("12.5: Here it is") << 12.5 << -1 << "Here it is" << 0;
        QTest::newRow("13.6: first highlight at its start") << 13.6 << 0 << "Start here" << 1;
        QTest::newRow("14.0") << 14.0 << 0 << "Start here" << 1;
        // With starts 1.35 apart the fifth is 13.6 + 4 x 1.35, a sum that need not equal the
        // literal 19.0 to the last bit. The card must change at 19.0 all the same and not one
        // frame later.
        QTest::newRow("19.0: computed start still counts") << 19.0 << 4 << "Stop it, or find your files" << 5;
        QTest::newRow("20.0") << 20.0 << 4 << "Stop it, or find your files" << 5;
        // The closing card belongs to no highlight, so it has neither an index nor a number. It is
        // up 0.05 after the last hold point at 20.3.
        QTest::newRow("20.35: closing card") << 20.35 << -1 << "That’s the tour" << 0;
        QTest::newRow("21.35") << 21.35 << -1 << "That’s the tour" << 0;
        QTest::newRow("NaN") << kNaN << -1 << QString() << 0;
    }
    void cards() {
        QFETCH(double, t);
        QFETCH(int, active);
        QFETCH(QString, title);
        QFETCH(int, number);
        const std::optional<int> index = WelcomeStage(t).activeHighlight();
        QCOMPARE(index.value_or(-1), active);
        const std::optional<Welcome::Card> card = Welcome::card(t);
        // Checked before the card is read, so a row without a title passes only if there is no
        // card at all.
        QCOMPARE(card.has_value(), !title.isEmpty());
        if (card) {
            QCOMPARE(card->title, title);
            QCOMPARE(card->number.value_or(0), number);
        }
    }

    void cardSlidesIn() {
        const Welcome::CardPlacement start = Welcome::cardPlacement(0);
        QCOMPARE(start.opacity, 0.0);
        QVERIFY(near(start.centre.x(), 108) && near(start.centre.y(), 124));
        // At 14.5 the first highlight is 0.9 old and its card has come to rest. On the way it
        // moved 14 to the right and 6 up, from (108, 124) to (122, 118).
        const Welcome::CardPlacement rest = Welcome::cardPlacement(Welcome::card(14.5)->progress);
        QCOMPARE(rest.opacity, 1.0);
        QVERIFY(near(rest.centre.x(), 122) && near(rest.centre.y(), 118));
    }

    // The height is 80 times the value in each row, so half open is 40. The drawer opens during
    // the second highlight and closes after the third has started at 16.3.
    void drawer_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("height");
        QTest::newRow("15.09: none") << 15.09 << 0.0 << 0.0;
        QTest::newRow("15.4: half open") << 15.4 << 0.5 << 40.0;
        QTest::newRow("15.7: open") << 15.7 << 1.0 << 80.0;
        QTest::newRow("16.5: half closed") << 16.5 << 0.5 << 40.0;
        QTest::newRow("16.71: gone") << 16.71 << 0.0 << 0.0;
    }
    void drawer() {
        QFETCH(double, t);
        QFETCH(double, value);
        QFETCH(double, height);
        const MockWindow mock = mockAt(t, t);
        QVERIFY2(near(mock.drawerValue(), value), qPrintable(QString::number(mock.drawerValue())));
        QVERIFY(near(mock.drawerHeight(), height));
        // The chevron turns together with the drawer: a value of 0.5 gives 45 degrees.
        QVERIFY(near(mock.chevronAngle(), 90 * value));
        // Without a drawer the first row is as tall as the others.
        const double plainRow = mockAt(10, 10).firstRowHeight();
        // An open drawer adds its height and a gap of 2: the row grows by 42 when half open and by
        // 82 when fully open. With no drawer the gap goes too, so the row does not stay 2 taller.
        QVERIFY(near(mock.firstRowHeight(), height > 0 ? plainRow + 2 + height : plainRow));
    }

    // The menu belongs to the fourth highlight. When the fifth starts at 19.0 it vanishes at once,
    // and the scale in that row is not looked at.
    void menu_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        QTest::newRow("17.9: present, invisible") << 17.9 << true << 0.01 << 0.0;
        QTest::newRow("18.15: half") << 18.15 << true << 0.5 << 0.5;
        QTest::newRow("18.5: full") << 18.5 << true << 1.0 << 1.0;
        QTest::newRow("19.0: gone without fading") << 19.0 << false << 1.0 << 0.0;
    }
    void menu() {
        QFETCH(double, t);
        QFETCH(bool, shown);
        QFETCH(double, scale);
        QFETCH(double, opacity);
        const MockWindow mock = mockAt(t, t);
        QCOMPARE(mock.menuShown(), shown);
        QVERIFY(near(mock.menuOpacity(), opacity));
        if (shown) {
            // The full-size menu is the measure for the others. Its highlight index, 3, is given
            // by hand here and not worked out from the time.
            const QRectF full = MockWindow(18.5, 18.5, 3, WelcomeStage::pinSpots()).menuRect();
            const QRectF rect = mock.menuRect();
            // Scaled about its top-left corner; centred at (393, 146) when full.
            QCOMPARE(rect.topLeft(), full.topLeft());
            // Only the size follows the scale: at 0.5 the rectangle is half as wide from the same
            // top-left corner, so its centre moves as it grows.
            QVERIFY(near(rect.width(), full.width() * scale));
            QVERIFY(near(full.center().x(), 393) && near(full.center().y(), 146));
        }
    }

    // Each pin grows in over 0.35 s from its highlight's start.
    void pinScale_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("after");
        QTest::addColumn<double>("scale"); // -1: no pin
        // Times are relative to each highlight's start, so the same four moments are checked for
        // all five pins.
        for (int i = 0; i < 5; ++i) {
            const QByteArray pin = QByteArray::number(i + 1);
            QTest::addRow("%s%s", pin.constData(), ": before") << i << -0.01 << -1.0;
            QTest::addRow("%s%s", pin.constData(), ": at s") << i << 0.0 << 0.01;
            // Half-way through, the pin is larger than its final size. The back-out curve with its
            // usual 1.70158 gives 1 - 2.70158 x 0.125 + 1.70158 x 0.25 = 1.0876975 and then
            // settles at 1.
            QTest::addRow("%s%s", pin.constData(), ": s + 0.175") << i << 0.175 << 1.0876975;
            QTest::addRow("%s%s", pin.constData(), ": s + 0.35") << i << 0.35 << 1.0;
        }
    }
    void pinScale() {
        QFETCH(int, index);
        QFETCH(double, after);
        QFETCH(double, scale);
        const double s = Welcome::highlights()[size_t(index)].start;
        const std::optional<double> got = Welcome::pinScale(s + after, s);
        // The marker -1 means that no scale is returned at all. At the start itself there already
        // is one, held at 0.01.
        QCOMPARE(got.has_value(), scale >= 0);
        if (got)
            QVERIFY2(near(*got, scale), qPrintable(QString::number(*got)));
    }

    // The ring repeats every 1.2 s, growing from 20 by 24 while its opacity falls from 0.8. At 1.5
    // it is 0.3 into the second cycle, a quarter of the way: 20 + 6 = 26 and 0.8 x 0.75 = 0.6.
    // Times before the start, and NaN, give the first moment of the cycle.
    void pinRing_data() {
        QTest::addColumn<double>("sinceStart");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("opacity");
        QTest::newRow("0.6") << 0.6 << 32.0 << 0.4;
        QTest::newRow("1.5: the cycle repeats") << 1.5 << 26.0 << 0.6;
        QTest::newRow("before the start") << -3.0 << 20.0 << 0.8;
        QTest::newRow("NaN live") << kNaN << 20.0 << 0.8;
    }
    void pinRing() {
        QFETCH(double, sinceStart);
        QFETCH(double, diameter);
        QFETCH(double, opacity);
        const double s = Welcome::highlights()[2].start;
        // The first argument is the live time, so a NaN added to the start stays NaN and reaches
        // the function as such.
        const Welcome::PinRing ring = Welcome::pinRing(s + sinceStart, s);
        QVERIFY(near(ring.diameter, diameter));
        QVERIFY(near(ring.opacity, opacity));
    }

    // Only the active pin rings; both pins "5" grow and ring together; none rings on the closing card.
    void pinsOfAFrame() {
        // At 16.5 the third highlight is active, and the pins of the first two remain beside it,
        // which makes three in order of their labels.
        const std::vector<MockWindow::Pin> atThree = mockAt(16.5, 17.0).pins();
        QCOMPARE(int(atThree.size()), 3);
        for (const MockWindow::Pin& pin : atThree)
            QCOMPARE(pin.ring, pin.label == 3);
        QCOMPARE(atThree[2].centre, QPointF(400, 148));

        const std::vector<MockWindow::Pin> atFive = mockAt(19.1, 19.6).pins();
        // Pin 5 marks two places, so five highlights give six pins. The second "5" comes last, at
        // index 5.
        QCOMPARE(int(atFive.size()), 6);
        QCOMPARE(atFive[5].label, 5);
        QCOMPARE(atFive[5].centre, QPointF(114, 284));
        // Compared exactly and not with near, since both pins grow from the same start and must
        // not drift apart.
        QCOMPARE(atFive[4].scale, atFive[5].scale);
        QVERIFY(atFive[4].ring && atFive[5].ring);
        QCOMPARE(atFive[4].ringDiameter, atFive[5].ringDiameter);

        const std::vector<MockWindow::Pin> closing = mockAt(20.5, 21.0).pins();
        QCOMPARE(int(closing.size()), 6);
        for (const MockWindow::Pin& pin : closing)
            QVERIFY(!pin.ring);
        // 13.5 is before the first highlight at 13.6, so there is no pin yet.
        QVERIFY(mockAt(13.5, 13.5).pins().empty());
    }

    void arrow() {
        const Welcome::Arrow before = Welcome::arrow(5.3, 5.3);
        // Before it is drawn the arrow has no length, yet its tip is already known and it does not
        // bob.
        QCOMPARE(before.bodyFraction, 0.0);
        QCOMPARE(before.tip, QPointF(602, 29));
        QCOMPARE(before.bob, QPointF());
        const Welcome::Arrow drawn = Welcome::arrow(6.2, 6.2);
        QCOMPARE(drawn.bodyFraction, 1.0);
        QCOMPARE(drawn.headFraction, 1.0);
        // The direction has length 1, so multiplying it by a distance moves the arrow by exactly
        // that distance.
        QVERIFY(near(std::hypot(drawn.direction.x(), drawn.direction.y()), 1));
        // The bob reads the live time, so it runs on while the clock holds.
        const Welcome::Arrow held = Welcome::arrow(6.2, 6.1 + std::numbers::pi / 14);
        // The live time is π/14 past 6.1. For a sine of 7 radians a second that is 7 x π/14 = π/2,
        // its peak, so the bob is at its full 4 along the arrow's direction. The clock stays at
        // 6.2 meanwhile.
        QVERIFY(near(held.bob.x(), 4 * drawn.direction.x()) && near(held.bob.y(), 4 * drawn.direction.y()));
        // Without a live time the stage hands t in its place.
        QCOMPARE(WelcomeStage(7.0).live(), 7.0);
        // NaN and negative times become 0 when the stage is built, so what it paints starts from a
        // usable time.
        QCOMPARE(WelcomeStage(kNaN, kNaN).t(), 0.0);
        QCOMPARE(WelcomeStage(-2).t(), 0.0);
        QCOMPARE(Welcome::arrow(10.3, 10.3).opacity, 0.0);
    }

    void cursorAndClick() {
        QCOMPARE(Welcome::cursorTopLeft(9.0), QPointF(120, 430));
        // The cursor leaves (120, 430) and has arrived by 10.5, before the click ring appears. The
        // end is compared with near because it comes out of interpolation.
        QVERIFY(near(Welcome::cursorTopLeft(10.5).x(), 608) && near(Welcome::cursorTopLeft(10.5).y(), 16));
        QCOMPARE(Welcome::cursorOpacity(9.3), 0.0);
        QCOMPARE(Welcome::cursorOpacity(11.6), 0.0);
        // The ring shows for a short while only: not yet at 10.6, visible at 10.8, gone at 11.15.
        QVERIFY(!Welcome::clickRing(10.6).visible);
        QVERIFY(Welcome::clickRing(10.8).visible);
        QVERIFY(!Welcome::clickRing(11.15).visible);
        const QPainterPath cursor = CursorShape::path(QRectF(10, 20, 15, 22));
        // The outline is fitted to the rectangle it is given and touches all four sides. Its first
        // point is the top-left corner, so cursorTopLeft places that point on the target.
        QCOMPARE(cursor.boundingRect(), QRectF(10, 20, 15, 22));
        QCOMPARE(cursor.elementAt(0).x, 10.0);
        QCOMPARE(cursor.elementAt(0).y, 20.0);
    }

    void clampsNaNAndNegatives() {
        // Comparisons with NaN are false, so a clamp made only of "less than" and "greater than"
        // tests would hand NaN back. These functions must give 0 instead.
        QCOMPARE(Welcome::clamp01(kNaN), 0.0);
        QCOMPARE(Welcome::clamp01(-1), 0.0);
        QCOMPARE(Welcome::clamp01(2), 1.0);
        QCOMPARE(Welcome::smoothstep(kNaN), 0.0);
        QCOMPARE(Welcome::smoothstep(0.5), 0.5);
        QCOMPARE(Welcome::backOut(kNaN), 0.0);
        // The curve overshoots on its way but has to end on exactly 1, or whatever it scales would
        // stay slightly off size.
        QCOMPARE(Welcome::backOut(1), 1.0);
        QCOMPARE(Welcome::drawer(kNaN), 0.0);
        QCOMPARE(Welcome::veilOpacity(kNaN), 0.0);
        QVERIFY(!Welcome::activeHighlight(kNaN));
        QVERIFY(!Welcome::pinScale(kNaN, 13.6));
    }

    // The scene never draws outside its 720 x 470 box, zoomed desktop and glows included.
    void staysInsideItsBox_data() {
        // Chosen for what could reach past the edges: the zoomed desktop at 0 and 0.7, the click
        // at 10.9, the open drawer at 15.7, the menu at 18.3 and the closing card at 21.35.
        QTest::addColumn<double>("t");
        QTest::newRow("0") << 0.0;
        QTest::newRow("0.7") << 0.7;
        QTest::newRow("10.9") << 10.9;
        QTest::newRow("15.7") << 15.7;
        QTest::newRow("18.3") << 18.3;
        QTest::newRow("21.35") << 21.35;
    }
    void staysInsideItsBox() {
        QFETCH(double, t);
        // Leaves a clear margin around the 720 x 470 box, 40 at the sides and 45 above and below
        // (45 + 470 + 45 = 560), where stray paint shows up.
        QImage image(800, 560, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block, so it has finished with the image before the
            // pixels are read.
            QPainter painter(&image);
            painter.translate(40, 45);
            WelcomeStage(t, t + 0.3).paint(painter);
        }
        const QRect box(40, 45, 720, 470);
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) {
                // Outside the box the image must be as clear as it was filled; even a faint glow
                // gives an alpha above 0 and fails.
                if (!box.contains(x, y))
                    QVERIFY2(qAlpha(image.pixel(x, y)) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
        // And it fills its box: the desktop is opaque.
        QCOMPARE(qAlpha(image.pixel(box.center())), 255);
    }
};

GF_TEST(WelcomeTimelineTests)

} // namespace tst_welcome_timeline

#include "tst_welcome_timeline.moc"
