/*
 * Drives the tidy panel both ways it can be used: as a modal question that blocks until answered,
 * and as a bare view that is built, rendered and measured. For the modal tests a polling timer is
 * set up first, because presentModal does not return until the panel closes; the timer's callback
 * then finds the view, sends it keys or clicks, and so lets presentModal return its answer. The
 * other tests read pixels, label geometry and child widgets directly. The palette theme is shared
 * state, so tests that change it set it back to light before their first check.
 */
#include "views/shared/palette_colors.h"
#include "views/shared/tidy_panel_view.h"

#include "support/test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <QTimer>

namespace tst_tidy_panel {

namespace {

// Acts on the modal panel once it is up; presentModal blocks until then.
void whenPanelShows(std::function<void(TidyPanelView*)> act) {
    // The timer has no parent and must outlive this function, which returns before the panel
    // exists. The lambda therefore holds its own copy of act.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // The view is looked up inside whichever modal widget is active, so ticks before the panel
        // is up, or while another modal widget without such a view is active, simply wait for the
        // next one.
        auto* view = modal ? modal->findChild<TidyPanelView*>() : nullptr;
        if (!view || !modal->isVisible())
            return;
        // Stopped before act runs, so act is called once even if the keys or clicks it sends make
        // events run. The timer goes through deleteLater because it is still emitting the signal
        // that called this lambda.
        timer->stop();
        timer->deleteLater();
        act(view);
    });
    timer->start();
}

// Has no line break of its own, so extra lines in the message label can come only from wrapping.
const QString kLong = QStringLiteral(
    "The working folder holds files that no download needs any more: parts of torrents that were removed, "
    "copies of releases that were replaced, and folders the download engine left behind after it was "
    "stopped. They take room on the disk and nothing will ever read them again.");

} // namespace

class TidyPanelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Of the rows, only a click on the confirming button expects true. The notice with a lone OK
    // button expects false however it is closed, since there was nothing to confirm.
    void presentModalAnswers_data() {
        QTest::addColumn<bool>("withConfirm");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm: Return answers cancel") << true << "return" << false;
        QTest::newRow("confirm: Enter answers cancel") << true << "enter" << false;
        QTest::newRow("confirm: Escape") << true << "escape" << false;
        QTest::newRow("confirm: click cancel") << true << "click-default" << false;
        QTest::newRow("confirm: click confirm") << true << "click-confirm" << true;
        QTest::newRow("OK: Return") << false << "return" << false;
        QTest::newRow("OK: Escape") << false << "escape" << false;
        QTest::newRow("OK: click") << false << "click-default" << false;
    }
    void presentModalAnswers() {
        QFETCH(bool, withConfirm);
        QFETCH(QString, action);
        QFETCH(bool, expected);
        bool acted = false;
        // Capturing by reference works because presentModal below keeps this function's locals
        // alive until the panel has been answered.
        whenPanelShows([&](TidyPanelView* view) {
            // Most rows expect false, which a panel that never appeared could also return. This
            // flag tells the two apart.
            acted = true;
            // Keys go to the view itself and not to a button, so these rows test the panel's own
            // key handling. Clicks go to the buttons.
            if (action == QLatin1String("return"))
                QTest::keyClick(view, Qt::Key_Return);
            else if (action == QLatin1String("enter"))
                QTest::keyClick(view, Qt::Key_Enter);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(view, Qt::Key_Escape);
            else if (action == QLatin1String("click-default"))
                QTest::mouseClick(view->defaultButton(), Qt::LeftButton);
            else
                QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
        });
        // Without a confirming text the panel becomes the notice with one button. "Not Now" is
        // still passed then, though okOnlyPanelHasOneButton expects such a text to stay unseen.
        const bool answer = TidyPanelView::presentModal(
            QStringLiteral("Tidy the working folder?"), QStringLiteral("3 leftover items, 1.2 GB."),
            withConfirm ? std::optional<QString>(QStringLiteral("Tidy")) : std::nullopt, QStringLiteral("Not Now"));
        QVERIFY(acted);
        QCOMPARE(answer, expected);
        // A panel left modal here would be found by the next row's timer in place of its own.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void keysGoToThePanelWhateverTheMouseTouched() {
        // A press on the confirming button must not leave it taking Return.
        bool acted = false;
        whenPanelShows([&](TidyPanelView* view) {
            acted = true;
            QTest::mousePress(view->confirmButton(), Qt::LeftButton);
            // Released outside the button, at (-5, -5), so the press does not become a click. A
            // click would answer true and end the panel before Return is tried.
            QTest::mouseRelease(view->confirmButton(), Qt::LeftButton, {}, QPoint(-5, -5));
            // Return goes where a real key press would go, to the widget with the focus. Had the
            // press moved the focus to the confirming button, that button would receive it; the
            // view is used only when nothing has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : view, Qt::Key_Return);
        });
        QVERIFY(!TidyPanelView::presentModal(QStringLiteral("Resume?"), QStringLiteral("Paused."),
                                             QStringLiteral("Resume"), QStringLiteral("Keep Paused")));
        QVERIFY(acted);
    }

    void panelIsCentredOnTheVisibleScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // Kept as a QRectF because QRect::center() works in whole pixels and would lose the half.
        // For a 1920 x 1080 area the centre is 960, and 960 - 162.5 = 797.5 rounds to 798.
        const QRectF visible = screen->availableGeometry();
        QPoint origin;
        int height = 0;
        whenPanelShows([&](TidyPanelView* view) {
            // Measured while the panel is still up, before Escape ends it. The corner is that of
            // the view, not of the window around it.
            origin = view->mapToGlobal(QPoint(0, 0));
            height = view->height();
            QTest::keyClick(view, Qt::Key_Escape);
        });
        TidyPanelView::presentModal(QStringLiteral("Tidy?"), QStringLiteral("Short."));
        // Height starts at 0, so this also fails when the callback never ran.
        QVERIFY(height > 0);
        // Halves round away from zero: a midpoint of 400 puts the left edge at 237.5 -> 238.
        QCOMPARE(origin.x(), int(std::round(visible.center().x() - 162.5)));
        // The height depends on the text, so the measured one is used. With a centre at 540 and a
        // height of 201 the top is 540 - 100.5 = 439.5, which rounds to 440.
        QCOMPARE(origin.y(), int(std::round(visible.center().y() - height / 2.0)));
    }

    // On a dark desktop the dark theme's black panel needs its outline to stand apart.
    void panelIsOutlined_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void panelIsOutlined() {
        QFETCH(AppTheme, theme);
        // Applied before the view is built, so that construction and painting both see the row's
        // theme.
        Palette::applyTheme(theme);
        TidyPanelView view(QStringLiteral("Clear history?"), QStringLiteral("Gone for good."),
                           QStringLiteral("Clear"), QStringLiteral("Cancel"), {});
        // The format has no alpha, so a translucent outline is blended with the black below it, as
        // it would look on a dark desktop.
        QImage image(view.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the widget's background
        // first; what the view leaves clear stays black.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Read while the row's theme is still applied; after the next line it would be the light
        // theme's colour.
        const QColor paper = Palette::paper();
        Palette::applyTheme(AppTheme::light);
        // Along the top edge, clear of the rounded corners, and down the left side.
        for (const QPoint& edge : {QPoint(view.width() / 2, 0), QPoint(0, view.height() / 2)}) {
            // The dark theme's paper is black like the image, so without an outline this pixel
            // could not be told from the paper.
            const QColor pixel = image.pixelColor(edge);
            QVERIFY2(Palette::contrast(pixel, paper) > 1.5, qPrintable(pixel.name()));
        }
    }

    void okOnlyPanelHasOneButton() {
        TidyPanelView view(QStringLiteral("Done"), QStringLiteral("Nothing to tidy."), std::nullopt,
                           QStringLiteral("Never Shown"), {});
        // No confirming text means no such button at all, so callers of confirmButton() must
        // expect null.
        QVERIFY(!view.confirmButton());
        QCOMPARE(view.defaultButton()->text(), QStringLiteral("OK"));
        // findChildren looks through all levels and counts hidden widgets too, so a second button
        // that was merely hidden would fail here.
        QCOMPARE(view.findChildren<QAbstractButton*>().size(), 1);
        for (QLabel* label : view.findChildren<QLabel*>())
            QVERIFY(!label->text().contains(QStringLiteral("Never Shown")));
    }

    void longTextsWrapAndThePanelGrows_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("long message") << "Tidy the working folder?" << kLong;
        QTest::newRow("long title")
            << "A title long enough that it cannot possibly stand on one line of the panel, nor on two, nor "
               "even on three lines beside the icon"
                                    << "Short.";
    }
    void longTextsWrapAndThePanelGrows() {
        QFETCH(QString, title);
        QFETCH(QString, message);
        TidyPanelView shortView(QStringLiteral("Tidy?"), QStringLiteral("Short."), QStringLiteral("Tidy"),
                                QStringLiteral("Cancel"), {});
        TidyPanelView view(title, message, QStringLiteral("Tidy"), QStringLiteral("Cancel"), {});
        // The width is fixed for short and long texts alike, which leaves the height as the only
        // way to make room.
        QCOMPARE(view.width(), TidyPanelView::kWidth);
        QCOMPARE(shortView.width(), TidyPanelView::kWidth);
        QVERIFY2(view.height() > shortView.height(),
                 qPrintable(QStringLiteral("%1 vs %2").arg(view.height()).arg(shortView.height())));
        // Showing the view applies its layout, so the label sizes read below are the final ones.
        view.show();
        // Every line fits: the labels got the height their wrapped text needs.
        for (QLabel* label : {view.titleLabel(), view.messageLabel()}) {
            QVERIFY(label->wordWrap());
            // heightForWidth is asked at the width the label really got; a smaller height would
            // cut off the last wrapped lines.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
            // QRect::right() is the last column inside the rectangle, so a label may end at kWidth
            // - 1 at most.
            QVERIFY(label->geometry().right() < TidyPanelView::kWidth);
        }
        // The same texts through makePanel must give a view of the same size, so the window around
        // it neither squeezes nor stretches it. The caller owns the returned panel and deletes it.
        const KeyablePanel* panel =
            TidyPanelView::makePanel(title, message, QStringLiteral("Tidy"), QStringLiteral("Cancel"), {});
        QCOMPARE(panel->findChild<TidyPanelView*>()->width(), TidyPanelView::kWidth);
        QCOMPARE(panel->findChild<TidyPanelView*>()->height(), view.height());
        delete panel;
    }

    // A bullet that wraps continues under its text, not under the bullet; a trailing newline
    // leaves no blank line at the foot of the message.
    void bulletsHangAndNoBlankLineEnds() {
        QString words;
        for (int i = 0; i < 30; ++i)
            words += QStringLiteral("Harbour ");
        // Thirty words make the bullet wrap over several lines. The blank paragraph in the middle
        // must stay; only the newline at the end should take no room.
        const QString message = QStringLiteral("Leftovers:\n\n\u2022 ") + words.trimmed() + QStringLiteral("\n");
        TidyPanelView view(QStringLiteral("Tidy?"), message, QStringLiteral("Tidy"), QStringLiteral("Cancel"), {});
        view.show();
        // message() gives back the text as it was passed, final newline included, however the
        // label lays it out.
        QCOMPARE(view.message(), message);
        QLabel* label = view.messageLabel();
        const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The bottom right pixel stands for the background, which relies on no text reaching that
        // corner.
        const QColor paper = image.pixelColor(image.width() - 1, image.height() - 1);
        // Runs of inked rows are the lines, each with its leftmost inked column.
        QList<std::pair<int, int>> lines;
        bool inLine = false;
        int lastInk = -1;
        for (int y = 0; y < image.height(); ++y) {
            int left = -1;
            // Stops at the first inked pixel from the left. The lightness difference of 60 out of
            // 255 skips the faint edges of smoothed letters.
            for (int x = 0; x < image.width() && left < 0; ++x)
                if (qAbs(image.pixelColor(x, y).lightness() - paper.lightness()) > 60)
                    left = x;
            // Each entry holds the line's first row and its leftmost column. If ink starts in row
            // 5 at column 9 and row 6 has ink from column 7, the entry becomes {5, 7}.
            if (left >= 0) {
                if (!inLine)
                    lines.append({y, left});
                else
                    lines.back().second = std::min(lines.back().second, left);
                lastInk = y;
            }
            inLine = left >= 0;
        }
        // The heading, the bullet's own line and at least two continuation lines. With only two
        // lines the loop below would check nothing.
        QVERIFY2(lines.size() >= 4, qPrintable(QString::number(lines.size())));
        // Entry 0 is the heading. The blank paragraph has no ink and so no entry, which makes the
        // bullet's line entry 1.
        const int bulletLeft = lines.at(1).second;
        // The bullet and its space set the indent. With the bullet at column 2 and an advance of
        // 10, later lines must start at 10 or beyond, the 2 being slack for letter shapes and
        // rounding.
        const int hang = QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("\u2022 "));
        for (qsizetype i = 2; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).second >= bulletLeft + hang - 2,
                     qPrintable(QStringLiteral("line %1 starts at %2, the bullet at %3")
                                    .arg(i)
                                    .arg(lines.at(i).second)
                                    .arg(bulletLeft)));
        const int lineHeight = QFontMetrics(label->font()).lineSpacing();
        // A blank last line would add a whole line spacing below the lowest ink, so less than one
        // means there is none.
        QVERIFY2(label->height() - lastInk < lineHeight,
                 qPrintable(QStringLiteral("%1 rows below the last line").arg(label->height() - lastInk)));
    }

    void backgroundFollowsTheTheme_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void backgroundFollowsTheTheme() {
        QFETCH(AppTheme, theme);
        Palette::applyTheme(theme);
        TidyPanelView view(QStringLiteral("Tidy?"), QStringLiteral("Short."), std::nullopt, QString(), {});
        const QImage image = view.grab().toImage();
        // Set back before the checks, because a failing QCOMPARE returns at once and would leave
        // the dark theme to later tests.
        Palette::applyTheme(AppTheme::light);
        const QColor expected = theme == AppTheme::dark ? QColor(Qt::black) : QColor(248, 242, 224);
        // Sampled four rows down, below the outline that panelIsOutlined finds in row 0, and in
        // the middle, away from the corners.
        QCOMPARE(image.pixelColor(image.width() / 2, 4).rgb(), expected.rgb());
        // Rounded corners: the very corner is clear.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

GF_TEST(TidyPanelTests)

} // namespace tst_tidy_panel

#include "tst_tidy_panel.moc"
