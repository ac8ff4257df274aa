/*
 * Checks the shared widgets, theme colours, tinted symbols and row cards by driving them directly
 * and by painting them into images whose pixels are compared. A slot ending in _data supplies
 * rows, and the slot of the same name without that ending runs once per row. The repaint tests
 * follow one path: apply a set of inputs, paint, apply a changed set to the same widget, then
 * compare it with a freshly built one. The theme is application-wide state, so a test that needs
 * another one holds a ThemeScope while it reads colours and paints.
 */
#include "views/shared/elided_label.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/prepared_label.h"
#include "views/shared/prepared_text.h"
#include "views/shared/row_bubble.h"
#include "views/shared/settings_section.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/small_button_style.h"
#include "views/shared/symbol_button.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"

#include "repaint_helpers.h"
#include "support/test_registry.h"
#include "paint_test_helpers.h"
#include "tooltip_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace tst_shared_controls {

namespace {

// Sets a theme for one test and puts the light one back.
struct ThemeScope {
    // The destructor goes back to light, not to whichever theme was in force before, so scopes
    // must not be nested. Declare the scope ahead of the widgets in a test: locals are destroyed
    // in reverse order, so the widgets are gone before the theme changes back.
    explicit ThemeScope(AppTheme theme) { Palette::applyTheme(theme); }
    ~ThemeScope() { Palette::applyTheme(AppTheme::light); }
};

// Compares each channel on its own and ignores alpha. With the default tolerance a red of 133
// matches 139 but not 140, which leaves room for rounding and blending in a rendered pixel.
bool near(QColor a, QColor b, int tolerance = 6) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Blends a translucent colour onto an opaque one, channel by channel, as painting it there would.
// White at alpha 0.25 over black gives 0.25 in each channel. The alpha of the bottom colour is not
// used, and the result is opaque.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The strongest contrast any pixel of the area has with the paper: the text's, where text is drawn.
double strongestContrast(const QImage& image, const QRect& area) {
    // A colour has a contrast ratio of 1 with itself, so an area holding nothing but paper, or an
    // empty area, returns 1. QRect's bottom() and right() are the last row and column inside the
    // rectangle, hence the <= in both loops. The area has to lie within the image.
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, Palette::contrast(image.pixelColor(x, y), Palette::paper()));
    return best;
}

// Paints the widget over paper at one image pixel per logical pixel. Passing only DrawChildren
// leaves out the window background, so wherever the widget itself draws nothing the paper filled
// in beforehand still shows, and contrast is measured against that.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Palette::paper());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A row that draws only its card.
class CardRow : public QWidget {
public:
    // Starts as an invalid colour, so it must be set before the row is rendered. Changing it does
    // not schedule a repaint; the test calls render() itself after each change.
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override { RowBubble::paint(this, fill); }
};

// The card drawn as a shape, straight onto the picture.
void drawCardShape(QPainter& painter, QSize size, const QColor& fill) {
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half of the stroke falls outside it. Pulling the path in by
    // half the stroke on each side keeps the outer edge of the outline exactly on the card's
    // bounds; a stroke of 1 would mean an inset of 0.5.
    const qreal half = RowBubble::kStroke / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(half, half, -half, -half), RowBubble::kRadius,
                        RowBubble::kRadius);
    // The fill goes first because the stroke overlaps its edge by half the stroke's width. In the
    // other order the fill would cover the inner half of the outline.
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(Palette::outline(), RowBubble::kStroke));
}

// Where two pictures differ first, or nothing when they are the same.
QString firstDifference(const QImage& a, const QImage& b) {
    // Goes row by row, so the difference reported is the topmost one and, within that row, the
    // leftmost. Only the first picture's size is used, so the second must be at least as large.
    // The two pixel values are printed in hexadecimal with alpha first.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

QString describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// What a one-line label paints from; each test changes one of them after a first paint.
struct ElidedInputs {
    // The defaults are the state before a change. Width stays 0 until the test sets it, because
    // the starting width decides whether the text is cut. The ratio is not a property of the
    // label: it is handed to the painting helper instead of being applied with the rest.
    QString text = QStringLiteral("Downloading · 34% of 1.2 GB");
    QFont font = uiFont(10);
    QColor colour = Qt::black;
    int width = 0;
    Qt::TextElideMode mode = Qt::ElideRight;
    qreal ratio = 1;
};

// Works on its own copy, so the caller keeps the inputs from before the change. The names must
// match those in the test's rows exactly: an unknown name returns the inputs unchanged, and the
// test then fails its check that the two pictures differ.
ElidedInputs elidedChange(ElidedInputs in, const QString& change) {
    if (change == QLatin1String("text"))
        in.text = QStringLiteral("Seeding to 2.0, 12 peers");
    else if (change == QLatin1String("font"))
        in.font = uiFont(12, QFont::Bold);
    else if (change == QLatin1String("colour"))
        in.colour = Palette::brandPurple();
    else if (change == QLatin1String("narrower"))
        in.width = 70;
    else if (change == QLatin1String("wider"))
        in.width = 400;
    else if (change == QLatin1String("elide mode"))
        in.mode = Qt::ElideMiddle;
    else if (change == QLatin1String("ratio"))
        in.ratio = 2;
    return in;
}

// Calls each setter on every use, including those whose value has not changed, so the label alone
// has to work out what is still valid. The height is fixed at 20; only the width varies between
// cases.
void applyElided(ElidedLabel& label, const ElidedInputs& in) {
    label.setText(in.text);
    label.setFont(in.font);
    label.setColor(in.colour);
    label.setElideMode(in.mode);
    label.resize(in.width, 20);
}

// What a wrapped name label paints from.
struct NameInputs {
    QString text = QStringLiteral("The Long Night of the Glimmering Fen");
    QFont font = uiFont(12, QFont::Medium);
    // Left empty, the colour means the theme's ink, looked up when the inputs are applied and not
    // when they are built. That lets the theme case change the text colour without naming one
    // here.
    std::optional<QColor> colour;
    int width = 400;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = true;
    bool enabled = true;
    QMargins margins;
    qreal ratio = 1;
    AppTheme theme = AppTheme::light;
};

// Returns the inputs unchanged for a name it does not know. The row called "as built" relies on
// this by passing an empty name; any other row has to use one of the names tested below.
NameInputs nameChange(NameInputs in, const QString& change) {
    if (change == QLatin1String("text"))
        in.text = QStringLiteral("Series 12");
    else if (change == QLatin1String("right to left text"))
        in.text = QStringLiteral("שלום לכולם והמשך");
    else if (change == QLatin1String("font"))
        in.font = uiFont(14, QFont::Bold);
    else if (change == QLatin1String("colour"))
        in.colour = Palette::brandPurple();
    else if (change == QLatin1String("theme"))
        in.theme = AppTheme::dark;
    else if (change == QLatin1String("wraps narrower"))
        in.width = 90;
    else if (change == QLatin1String("alignment"))
        in.alignment = Qt::AlignCenter;
    else if (change == QLatin1String("wrap off")) {
        // The width is reduced along with the flag. In a label wide enough for the whole name on
        // one line, wrapping on and wrapping off would give the same picture and the case would
        // show nothing.
        in.wrap = false;
        in.width = 90;
    }
    else if (change == QLatin1String("disabled"))
        in.enabled = false;
    else if (change == QLatin1String("margins"))
        in.margins = QMargins(20, 4, 20, 4);
    else if (change == QLatin1String("ratio"))
        in.ratio = 2;
    return in;
}

// The heights a layout would ask a label for.
QList<int> heightsForWidths(const QLabel& label) {
    // The widths run from narrow to wide, so the same name is measured both where it has to wrap
    // and where it has far more room. A height remembered for one width and returned for another
    // would show up in the list.
    QList<int> heights;
    for (int width : {60, 90, 150, 400})
        heights.append(label.heightForWidth(width));
    return heights;
}

// A template, so that QLabel and PreparedLabel receive identical calls in identical order and any
// difference in their pictures comes from the label. The theme wanted must already be in force,
// because the ink is read here.
template <typename Label>
void applyName(Label& label, const NameInputs& in) {
    // QLabel guesses the format by default and would treat text that looks like markup as rich
    // text. Fixing it to plain text keeps each case on the plain path.
    label.setTextFormat(Qt::PlainText);
    label.setText(in.text);
    label.setFont(in.font);
    // As the rows colour their names, with the theme's ink unless told otherwise.
    QPalette palette = label.palette();
    // Setting a role without naming a colour group sets it for the active, inactive and disabled
    // groups alike. A label coloured this way therefore has the same text colour when disabled,
    // which the repaint test has to allow for.
    palette.setColor(QPalette::WindowText, in.colour.value_or(Palette::ink()));
    label.setPalette(palette);
    label.setAlignment(in.alignment);
    label.setWordWrap(in.wrap);
    label.setEnabled(in.enabled);
    label.setContentsMargins(in.margins);
    // The size is set last because the height for a width depends on the text, font, wrapping and
    // margins set above. If the label gives no positive height, 20 is used so that there is still
    // an area to paint.
    label.resize(in.width, label.heightForWidth(in.width) > 0 ? label.heightForWidth(in.width) : 20);
}

// Each name is used both as a row's title and as the argument to nameChange, so a new entry here
// needs a branch of the same spelling there. The test against QLabel and the test against a fresh
// label both run through the whole list.
const QStringList kNameChanges{"text",      "right to left text", "font",     "colour",   "theme",   "wraps narrower",
                               "alignment", "wrap off",           "disabled", "margins", "ratio"};

} // namespace

// Qt Test finds the tests through the meta-object: each private slot is a test, apart from those
// ending in _data, which fill the table for their partner. Q_OBJECT in a .cpp needs the generated
// .moc included after the class, as is done at the end.
class SharedControlsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void themeColours_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("paper");
        // The expected colours are written out as numbers, so the palette is not compared with
        // itself. Dark swaps the two light colours: the cream that is paper in light becomes the
        // ink, and black becomes the paper.
        QTest::newRow("light") << AppTheme::light << QColor(Qt::black) << QColor(248, 242, 224);
        QTest::newRow("dark") << AppTheme::dark << QColor(248, 242, 224) << QColor(Qt::black);
    }
    void themeColours() {
        QFETCH(AppTheme, theme);
        QFETCH(QColor, ink);
        QFETCH(QColor, paper);
        ThemeScope scope(theme);
        QCOMPARE(Palette::ink(), ink);
        QCOMPARE(Palette::paper(), paper);
        // The application's own palette has to follow the theme too, because widgets that set no
        // colours of their own paint from it.
        QCOMPARE(QApplication::palette().color(QPalette::Window), paper);
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), ink);
        // The brand colour is the same in both themes, so it is a constant here and not a column.
        QCOMPARE(Palette::brandPurple(), QColor(133, 91, 246));
    }

    void switchTogglesAnywhereOnItsRow_data() {
        QTest::addColumn<bool>("startOn");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("subtitle");
        // Eight rows: four places, each starting from on and from off. The places cover the ends,
        // the middle and the lower edge of the control, so a hit area limited to the title or the
        // track would fail at least one of them.
        for (bool on : {false, true}) {
            const char* state = on ? "on" : "off";
            QTest::addRow("%s, title", state) << on << "title" << true;
            QTest::addRow("%s, empty middle", state) << on << "middle" << false;
            QTest::addRow("%s, below the title", state) << on << "bottom-left" << true;
            QTest::addRow("%s, track", state) << on << "track" << false;
        }
    }
    void switchTogglesAnywhereOnItsRow() {
        QFETCH(bool, startOn);
        QFETCH(QString, where);
        QFETCH(bool, subtitle);
        PlovikSwitch control(QStringLiteral("Play a sound"), startOn,
                             subtitle ? std::optional<QString>(QStringLiteral("When a download is filed")) : std::nullopt);
        // A width of 300 leaves room between the short title and the track. The middle case needs
        // that gap to click on neither of them.
        control.resize(300, control.sizeHint().height());
        control.show();
        QSignalSpy toggled(&control, &QAbstractButton::toggled);
        QPoint point;
        if (where == QLatin1String("title"))
            point = QPoint(5, control.height() / 2);
        else if (where == QLatin1String("middle"))
            point = QPoint(control.width() / 2, control.height() / 2);
        else if (where == QLatin1String("bottom-left"))
            point = QPoint(2, control.height() - 2);
        else
            point = control.trackRect().center().toPoint();
        QTest::mouseClick(&control, Qt::LeftButton, {}, point);
        QCOMPARE(control.isOn(), !startOn);
        QCOMPARE(toggled.count(), 1);
        // The logical state flips at once but the knob of a visible switch slides, so this waits
        // for it to arrive. The offset is measured from the centre of the track: a switch that
        // started on ends at -6.5, one that started off at 6.5.
        QTRY_COMPARE(control.knobOffset(), startOn ? -6.5 : 6.5);
        // The same point is used again although the knob has moved to the other side, which shows
        // that the place to click does not depend on the state.
        QTest::mouseClick(&control, Qt::LeftButton, {}, point);
        QCOMPARE(control.isOn(), startOn);
    }

    // A long title and subtitle wrap in a narrow column instead of being cut; a short one keeps
    // one line.
    void switchTextWraps() {
        const QString title = QStringLiteral("If the resolution you want is missing, grab the best other one automatically");
        const QString subtitle = QStringLiteral("Picks the release with the most seeders in the nearest resolution and "
                                                "keeps looking for the one you asked for");
        QWidget column;
        column.setFixedWidth(260);
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* longSwitch = new PlovikSwitch(title, false, subtitle);
        auto* shortSwitch = new PlovikSwitch(QStringLiteral("Seed"), false, QStringLiteral("After filing"));
        layout->addWidget(longSwitch);
        layout->addWidget(shortSwitch);
        layout->addStretch(1);
        column.resize(260, 400);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        // The text gets what is left beside the track after a gap of 10. The 10 here and the fonts
        // and the gap of 2 below repeat the switch's own layout, so they have to change together
        // with it.
        const int textWidth = longSwitch->width() - PlovikSwitch::kTrackSize.width() - 10;
        const auto lines = [&](const QFont& font, const QString& text) {
            // The rectangle is 10000 high so that only its width limits the text. The height that
            // comes back is then the full wrapped height, with nothing cut.
            return QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, text).height();
        };
        const int needed = lines(uiFont(11, QFont::Medium), title) + 2 + lines(uiFont(9), subtitle);
        QVERIFY2(longSwitch->height() >= needed, qPrintable(QString::number(longSwitch->height())));
        // One comparison with computed heights is not enough to show wrapping, so the long switch
        // must also be more than twice as tall as the short one. The stretch at the end of the
        // column takes the spare height, which is why the short one can be held to its size hint.
        QVERIFY(longSwitch->height() > 2 * shortSwitch->height());
        QCOMPARE(shortSwitch->height(), shortSwitch->sizeHint().height());
    }

    // A switch set before it is shown (a view filled from the store) appears in its end state.
    void switchSetWhileHiddenDoesNotAnimate_data() {
        QTest::addColumn<bool>("startOn");
        QTest::newRow("off to on") << false;
        QTest::newRow("on to off") << true;
    }
    void switchSetWhileHiddenDoesNotAnimate() {
        QFETCH(bool, startOn);
        PlovikSwitch control(QStringLiteral("Seed"), startOn);
        control.setOn(!startOn);
        // Compared at once and without waiting, unlike the click test above: a switch that started
        // to slide would still be near its old offset here.
        QCOMPARE(control.knobOffset(), startOn ? -6.5 : 6.5);
    }

    void switchColours_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<bool>("on");
        QTest::newRow("light on") << AppTheme::light << true;
        QTest::newRow("light off") << AppTheme::light << false;
        QTest::newRow("dark on") << AppTheme::dark << true;
        QTest::newRow("dark off") << AppTheme::dark << false;
    }
    void switchColours() {
        QFETCH(AppTheme, theme);
        QFETCH(bool, on);
        ThemeScope scope(theme);
        PlovikSwitch control(QStringLiteral("Seed"), on);
        control.resize(200, 30);
        QImage image(control.size(), QImage::Format_ARGB32);
        image.fill(Palette::paper());
        control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRectF track = control.trackRect();
        // With the switch on, the knob is sampled at 6.5 right of the centre and the bare track at
        // 11 left of it; with it off, both signs turn round. Sampling the track on the knob's side
        // would hit the knob instead.
        const QPointF knob = track.center() + QPointF(on ? 6.5 : -6.5, 0);
        // The free end of the track, opposite the knob.
        const QPointF free = track.center() + QPointF(on ? -11 : 11, 0);
        // The off track is translucent, so the colour seen on screen is that track blended onto
        // the paper. The on track is compared as it is.
        const QColor trackColour = on ? Palette::accentPurple() : over(Palette::offTrack(), Palette::paper());
        QVERIFY2(near(image.pixelColor(free.toPoint()), trackColour), qPrintable(describe(image.pixelColor(free.toPoint()))));
        QVERIFY2(near(image.pixelColor(knob.toPoint()), Palette::cream()), qPrintable(describe(image.pixelColor(knob.toPoint()))));
    }

    void settingsSectionTitleIsCapitalPlainText_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower") << "downloads" << "DOWNLOADS";
        QTest::newRow("mixed") << "Seeding Ratio" << "SEEDING RATIO";
        // The letters inside the tags are capitalised like any others and the angle brackets stay
        // visible. The check on the plain text format matters for this row: read as rich text, the
        // label would show only BOLD.
        QTest::newRow("markup stays text") << "<b>bold</b>" << "<B>BOLD</B>";
    }
    void settingsSectionTitleIsCapitalPlainText() {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        SettingsSection section(title, new QWidget);
        QCOMPARE(section.titleLabel()->text(), shown);
        QCOMPARE(section.titleLabel()->textFormat(), Qt::PlainText);
    }

    void pillCallsItsActionAndLeavesSelectionToTheCaller() {
        int calls = 0;
        // The action raises a counter held by the test. The pill stays unselected after the click,
        // so whoever handles the action must also mark the right pill as selected.
        PillButton pill(QStringLiteral("1080p"), false, [&calls] { ++calls; });
        pill.resize(pill.sizeHint());
        QTest::mouseClick(&pill, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QVERIFY(!pill.isSelected());
    }

    // A control that cannot be used is drawn faint; one that can keeps text readable on paper.
    void disabledControlsLookDisabled_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<bool>("isSwitch");
        QTest::newRow("light button") << AppTheme::light << false;
        QTest::newRow("dark button") << AppTheme::dark << false;
        QTest::newRow("light switch") << AppTheme::light << true;
        QTest::newRow("dark switch") << AppTheme::dark << true;
    }
    void disabledControlsLookDisabled() {
        QFETCH(AppTheme, theme);
        QFETCH(bool, isSwitch);
        ThemeScope scope(theme);
        QPushButton button(QStringLiteral("Check for Updates…"));
        SmallButtonStyle::apply(&button);
        button.resize(button.sizeHint());
        PlovikSwitch control(QStringLiteral("Check automatically"), false);
        control.resize(260, 30);
        // The two arms have unrelated types, so one is cast to QWidget& to give the expression a
        // common type. Both controls are built for each row, and only the one picked here is
        // painted.
        QWidget& widget = isSwitch ? static_cast<QWidget&>(control) : button;
        // The switch's text lies left of its track; the button's in its middle.
        const QRect text = isSwitch ? QRect(0, 0, int(control.trackRect().left()) - 4, control.height())
                                    : widget.rect().adjusted(4, 2, -4, -2);
        // Both pictures come from the same widget at the same size, with only the enabled flag
        // changed between them. The text area was worked out beforehand and fits both.
        const QImage enabledImage = rendered(widget);
        widget.setEnabled(false);
        const QImage disabledImage = rendered(widget);
        QVERIFY(enabledImage != disabledImage);
        const double enabled = strongestContrast(enabledImage, text);
        const double disabled = strongestContrast(disabledImage, text);
        // The two limits leave a gap on purpose of the comparison: a strongest contrast of 3.5
        // would be too faint for the enabled control and too strong for the disabled one, so it
        // fails either way.
        QVERIFY2(enabled >= 4.5, qPrintable(QString::number(enabled)));
        QVERIFY2(disabled < 3, qPrintable(QString::number(disabled)));
        if (isSwitch) {
            // The off track fades too, so the whole switch reads as out of reach.
            const QPoint free = (control.trackRect().center() + QPointF(11, 0)).toPoint();
            QVERIFY(enabledImage.pixelColor(free) != disabledImage.pixelColor(free));
        }
    }

    void smallButtonDimsWhilePressed() {
        QPushButton button(QStringLiteral("Choose…"));
        SmallButtonStyle::apply(&button);
        button.resize(button.sizeHint());
        // Finding the text by its darkest pixel works because the light theme is in force here,
        // where ink is darker than paper. In the dark theme the darkest pixel would be the
        // background.
        const auto textPixels = [&button] {
            QImage image(button.size(), QImage::Format_ARGB32);
            image.fill(Palette::paper());
            button.render(&image);
            // The darkest pixel is the text's.
            int darkest = 255;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    darkest = qMin(darkest, qGray(image.pixel(x, y)));
            return darkest;
        };
        const int normal = textPixels();
        // Gives the pressed look without a mouse and without emitting clicked, so the picture can
        // be taken while the button is held.
        button.setDown(true);
        const int pressed = textPixels();
        // A larger grey value is lighter. If the text is pure black at 0 when idle, it must be at
        // least 31 when pressed, so a difference of a few levels does not pass as dimming.
        QVERIFY2(pressed > normal + 30, qPrintable(QStringLiteral("%1 vs %2").arg(pressed).arg(normal)));
    }

    void elidedLabelToolTipShowsTheTextAsIs_data() { GF_OUTSIDE_TOOLTIP_ROWS("text"); }
    void elidedLabelToolTipShowsTheTextAsIs() {
        QFETCH(QString, text);
        // The tip switched on before and after the text arrives.
        ElidedLabel first(QString(), QFont(), Qt::black);
        // With the tip switched on first, setText has to update it; with the second label,
        // switching it on has to pick up text already there. The tip is read through shownToolTip
        // because Qt treats a tip that looks like markup as rich text.
        first.setTextAsToolTip(true);
        first.setText(text);
        QCOMPARE(shownToolTip(first.toolTip()), text);
        ElidedLabel second(text, QFont(), Qt::black);
        second.setTextAsToolTip(true);
        QCOMPARE(shownToolTip(second.toolTip()), text);
    }

    // Kept text lands on the same pixels as drawText, from its first paint and from the kept layout.
    void preparedTextDrawsAsDrawText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<qreal>("ratio");
        // TextSingleLine turns line feeds and other white space into spaces, so the row with
        // "a\nb\tc" must come out on one line. The wrapped flags leave it out, and there a line
        // feed starts a new line.
        const int line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        const int centred = Qt::AlignCenter | Qt::TextSingleLine;
        const int wrapped = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextForceLeftToRight;
        const QString longText = QStringLiteral("A rather long title that wraps onto several lines in a narrow row");
        for (qreal ratio : {1.0, 2.0}) {
            QTest::addRow("line at %g", ratio) << QStringLiteral("Series 12 · 34%") << line << QRectF(0, 0, 200, 20) << ratio;
            // The small rectangles start off the origin and are narrower or lower than their text,
            // so where the text is placed and where it is cut are both compared.
            QTest::addRow("line cut at %g", ratio) << longText << line << QRectF(3, 2, 57, 15) << ratio;
            QTest::addRow("centred at %g", ratio) << QStringLiteral("1080p") << centred << QRectF(7, 3, 31, 13) << ratio;
            QTest::addRow("trailing spaces centred at %g", ratio) << QStringLiteral("On  ") << centred << QRectF(0, 0, 60, 20) << ratio;
            QTest::addRow("line feed on one line at %g", ratio) << QStringLiteral("a\nb\tc") << line << QRectF(0, 0, 90, 20) << ratio;
            QTest::addRow("wrapped at %g", ratio) << longText << wrapped << QRectF(0, 0, 120, 80) << ratio;
            QTest::addRow("wrapped and cut at %g", ratio) << longText << wrapped << QRectF(0, 0, 120, 30) << ratio;
            QTest::addRow("line feed wrapped at %g", ratio) << QStringLiteral("one\ntwo") << wrapped << QRectF(0, 0, 120, 60) << ratio;
            QTest::addRow("right to left at %g", ratio) << QStringLiteral("שלום world") << line << QRectF(0, 0, 120, 20) << ratio;
            // The only row that asks for neither a single line nor word wrap, which covers
            // drawText's plain mode.
            QTest::addRow("right aligned at %g", ratio) << QStringLiteral("12 peers") << int(Qt::AlignRight | Qt::AlignVCenter) << QRectF(0, 0, 120, 20) << ratio;
        }
    }
    void preparedTextDrawsAsDrawText() {
        QFETCH(QString, text);
        QFETCH(int, flags);
        QFETCH(QRectF, rect);
        QFETCH(qreal, ratio);
        // One object serves both kept draws below. Creating it inside the lambda would make each
        // draw a first paint, and the kept layout would never be compared.
        PreparedText prepared;
        const auto draw = [&](bool kept) {
            // The picture is 130 by 90 in logical units, so a ratio of 2 gives 260 by 180 pixels.
            // Setting the device pixel ratio lets the same rectangles be used for both ratios.
            QImage image(QSize(130, 90) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Palette::paper());
            QPainter painter(&image);
            painter.setFont(uiFont(12, QFont::Medium));
            // Ink at 70% opacity makes blending part of the comparison: a glyph painted twice
            // would come out stronger than one painted once.
            painter.setPen(Palette::withOpacity(Palette::ink(), 0.7));
            if (kept)
                prepared.draw(painter, rect, flags, text);
            else
                painter.drawText(rect, flags, text);
            return image;
        };
        const QImage expected = draw(false);
        QCOMPARE(draw(true), expected);
        QCOMPARE(draw(true), expected);
    }

    // After a first paint, any change paints as a label built with the new inputs does.
    void elidedLabelRepaintsAsNew_data() {
        // The starting width goes with the change, because some changes only matter when the text
        // is cut. The elide mode, for instance, makes no difference to text that fits.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("change");
        // At 120 the text is cut, at 400 it is whole.
        QTest::newRow("text") << 120 << "text";
        QTest::newRow("font, cut") << 120 << "font";
        QTest::newRow("font, whole") << 400 << "font";
        QTest::newRow("colour") << 120 << "colour";
        QTest::newRow("narrower") << 400 << "narrower";
        QTest::newRow("wider") << 120 << "wider";
        QTest::newRow("elide mode") << 120 << "elide mode";
        QTest::newRow("ratio") << 120 << "ratio";
    }
    void elidedLabelRepaintsAsNew() {
        QFETCH(int, width);
        QFETCH(QString, change);
        ElidedInputs before;
        before.width = width;
        const ElidedInputs after = elidedChange(before, change);
        ElidedLabel label(before.font);
        applyElided(label, before);
        // This paint has to come before the new inputs are applied. Without it the label would
        // have nothing kept from the old state, and the test would pass even if stale content were
        // never dropped.
        const QImage first = paintedOnPaper(label, before.ratio);
        applyElided(label, after);
        ElidedLabel fresh(after.font);
        applyElided(fresh, after);
        const QImage expected = paintedOnPaper(fresh, after.ratio);
        // Guards against an empty test: if the change made no visible difference, a label that
        // ignored it would still match the fresh one.
        QVERIFY(first != expected);
        QCOMPARE(paintedOnPaper(label, after.ratio), expected);
    }

    // The kept name label paints as a QLabel does, for each thing a label paints from.
    void preparedLabelPaintsAsQLabel_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("as built") << QString();
        for (const QString& change : kNameChanges)
            QTest::newRow(qPrintable(change)) << change;
    }
    void preparedLabelPaintsAsQLabel() {
        QFETCH(QString, change);
        const NameInputs in = nameChange(NameInputs(), change);
        // Opened before either label is set up, because applyName reads the ink at that moment.
        // Later, the labels would carry light ink in the dark case.
        ThemeScope scope(in.theme);
        QLabel plain;
        applyName(plain, in);
        PreparedLabel prepared;
        applyName(prepared, in);
        const QImage expected = paintedOnPaper(plain, in.ratio);
        QCOMPARE(paintedOnPaper(prepared, in.ratio), expected);
        // The second round repeats the paint and the height questions with nothing changed in
        // between, so answers given from kept data are held to QLabel's as well as the first ones.
        QCOMPARE(paintedOnPaper(prepared, in.ratio), expected);
        QCOMPARE(heightsForWidths(prepared), heightsForWidths(plain));
        QCOMPARE(heightsForWidths(prepared), heightsForWidths(plain));
    }

    void preparedLabelRepaintsAsNew_data() {
        QTest::addColumn<QString>("change");
        for (const QString& change : kNameChanges)
            QTest::newRow(qPrintable(change)) << change;
    }
    void preparedLabelRepaintsAsNew() {
        QFETCH(QString, change);
        const NameInputs before;
        const NameInputs after = nameChange(before, change);
        PreparedLabel label;
        applyName(label, before);
        const QImage first = paintedOnPaper(label, before.ratio);
        // Asked before the change so that the label has already measured itself once. The heights
        // also serve below to show that the new inputs really do measure differently.
        const QList<int> firstHeights = heightsForWidths(label);
        // The first paint belongs to the light theme, which is in force until this line. Opening
        // the scope here, between the two uses of applyName, makes the theme change like any other
        // input.
        ThemeScope scope(after.theme);
        applyName(label, after);
        PreparedLabel fresh;
        applyName(fresh, after);
        const QImage expected = paintedOnPaper(fresh, after.ratio);
        // A label coloured in every group looks the same disabled; QLabel paints that one itself.
        if (change != QLatin1String("disabled"))
            QVERIFY(first != expected);
        QCOMPARE(paintedOnPaper(label, after.ratio), expected);
        // And measures as new: the heights it gave before are not given again where they changed.
        QCOMPARE(heightsForWidths(label), heightsForWidths(fresh));
        // Font and margins are the cases held to a change in height; for them, equal old and new
        // heights would make the comparison above pass without testing anything.
        if (change == QLatin1String("font") || change == QLatin1String("margins"))
            QVERIFY(heightsForWidths(fresh) != firstHeights);
    }

    void symbolsAreTinted() {
        const QPixmap close = Symbols::tinted(QStringLiteral("close"), Palette::brandPurple(), QSize(16, 16), 1.0);
        QVERIFY(!close.isNull());
        const QImage image = close.toImage();
        // At 16 by 16 and a ratio of 1 the centre pixel is (8, 8), where the symbol must be nearly
        // solid and in the tint. The middle of the left edge must be fully clear, so a pixmap
        // simply filled with the colour fails.
        const QColor centre = image.pixelColor(8, 8);
        QVERIFY2(near(centre, Palette::brandPurple(), 2) && centre.alpha() > 200, qPrintable(describe(centre)));
        QCOMPARE(image.pixelColor(0, 8).alpha(), 0);
        // An unknown name gives a null pixmap, not a blank one of the requested size.
        QVERIFY(Symbols::tinted(QStringLiteral("no-such-symbol"), Qt::red, QSize(16, 16)).isNull());
    }

    void tintedSymbolsFollowEveryInput() {
        const QString name = QStringLiteral("close");
        // Each check below differs from this picture in one input: ratio, size, colour, opacity or
        // name. A lookup that left one of them out would hand back this picture. Sizes are in
        // device pixels, so 16 at a ratio of 1.5 must give 24.
        const QImage base = Symbols::tinted(name, Palette::brandPurple(), QSize(16, 16), 1.0).toImage();
        QCOMPARE(Symbols::tinted(name, Palette::brandPurple(), QSize(16, 16), 2.0).size(), QSize(32, 32));
        QCOMPARE(Symbols::tinted(name, Palette::brandPurple(), QSize(16, 16), 1.5).size(), QSize(24, 24));
        QCOMPARE(Symbols::tinted(name, Palette::brandPurple(), QSize(12, 12), 1.0).size(), QSize(12, 12));
        QVERIFY(Symbols::tinted(name, Qt::red, QSize(16, 16), 1.0).toImage() != base);
        QVERIFY(Symbols::tinted(name, Palette::withOpacity(Palette::brandPurple(), 0.5), QSize(16, 16), 1.0).toImage() !=
                base);
        QVERIFY(Symbols::tinted(QStringLiteral("plus"), Palette::brandPurple(), QSize(16, 16), 1.0).toImage() !=
                base);
    }

    // A symbol button keeps its tinted symbol between paints; after a change it paints as a button
    // built with the new inputs.
    void symbolButtonRepaints_data() {
        using Change = std::function<void(SymbolButton&)>;
        QTest::addColumn<Change>("before");
        QTest::addColumn<Change>("after");
        QTest::addColumn<qreal>("firstDpr");
        QTest::addColumn<qreal>("finalDpr");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<int>("symbolSize");
        // Captures the colour by value, because the functions stored in the rows run after this
        // data slot has returned.
        const auto coloured = [](const QColor& colour) { return Change([=](SymbolButton& b) { b.setColor(colour); }); };
        const Change purple = coloured(Palette::brandPurple());
        QTest::newRow("colour") << purple << coloured(QColor(200, 60, 60)) << 1.0 << 1.0 << QSize(24, 24) << 12;
        QTest::newRow("fainter") << purple << coloured(Palette::withOpacity(Palette::brandPurple(), 0.4)) << 2.0 << 2.0 << QSize(24, 24) << 12;
        // Both functions switch dimming on and set the same colour, so the only difference between
        // the two paints is that the button is held down.
        QTest::newRow("held down") << Change([](SymbolButton& b) {
            b.setColor(Palette::brandPurple());
            b.setDimsWhilePressed(true);
        }) << Change([](SymbolButton& b) {
            b.setColor(Palette::brandPurple());
            b.setDimsWhilePressed(true);
            b.setDown(true);
        }) << 1.0 << 1.0 << QSize(24, 24) << 12;
        QTest::newRow("turned") << purple << Change([](SymbolButton& b) {
            b.setColor(Palette::brandPurple());
            b.setRotation(90);
        }) << 1.0 << 1.0 << QSize(24, 24) << 12;
        // The same settings before and after; only the ratio goes from 1 to 2, so a symbol kept
        // from the coarser paint would be too small or blurred.
        QTest::newRow("finer screen") << purple << purple << 1.0 << 2.0 << QSize(24, 24) << 12;
        // An 11 pixel symbol centred in 16 by 18 starts at 2.5 and 3.5, between pixels, whereas 12
        // in 24 by 24 starts at a whole 6. At a ratio of 2 those halves become 5 and 7 device
        // pixels, so the last row moves from a fractional position to a whole one.
        QTest::newRow("on half pixels") << purple << coloured(QColor(200, 60, 60)) << 1.0 << 1.0 << QSize(16, 18) << 11;
        QTest::newRow("on half pixels, turned") << purple << Change([](SymbolButton& b) {
            b.setColor(Palette::brandPurple());
            b.setRotation(90);
        }) << 1.0 << 1.0 << QSize(16, 18) << 11;
        QTest::newRow("on half pixels, finer screen") << purple << purple << 1.0 << 2.0 << QSize(16, 18) << 11;
    }
    void symbolButtonRepaints() {
        using Change = std::function<void(SymbolButton&)>;
        QFETCH(Change, before);
        QFETCH(Change, after);
        QFETCH(qreal, firstDpr);
        QFETCH(qreal, finalDpr);
        QFETCH(QSize, frame);
        QFETCH(int, symbolSize);
        // Hands over a factory instead of a button, so that the repainted button and the fresh one
        // can start from the same symbol, frame and size.
        compareRepaintWithFresh<SymbolButton>(
            [=] { return std::make_unique<SymbolButton>(QStringLiteral("chevron.right"), frame, symbolSize); }, before,
            after, firstDpr, finalDpr);
    }

    // The card is laid from kept pieces; it must give the pixels of the shape drawn in place, over
    // either theme's paper, at any place and scale, also once other cards have filled the keep.
    void rowCardDrawsAsTheShape_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("crowded");
        // Worked out while the light theme is in force, before the test opens its scope. The same
        // fill is therefore used over both papers, and only the outline and the paper follow the
        // row's theme.
        const QColor idle = RowBubble::fill(RowColours::softRed(), false, 0);
        const QColor hovered = RowBubble::fill(RowColours::toggleOn(), false, 0.37);
        const QColor paused = RowBubble::fill(RowColours::okGreen(), true, 1);
        QTest::newRow("row, light") << QSize(558, 67) << idle << AppTheme::light << 1.0 << QPoint() << false;
        QTest::newRow("row, dark") << QSize(558, 67) << idle << AppTheme::dark << 1.0 << QPoint() << false;
        QTest::newRow("hovered, dark") << QSize(558, 58) << hovered << AppTheme::dark << 1.0 << QPoint() << false;
        QTest::newRow("paused, light") << QSize(558, 58) << paused << AppTheme::light << 1.0 << QPoint() << false;
        QTest::newRow("open drawer") << QSize(480, 420) << hovered << AppTheme::light << 1.0 << QPoint() << false;
        QTest::newRow("at an offset") << QSize(558, 67) << idle << AppTheme::light << 1.0 << QPoint(7, 5) << false;
        QTest::newRow("scale 2") << QSize(558, 67) << hovered << AppTheme::dark << 2.0 << QPoint(3, 1) << false;
        QTest::newRow("scale 1.5") << QSize(558, 67) << idle << AppTheme::light << 1.5 << QPoint() << false;
        // This row and the next are cards with little or no room between their corners, where one
        // made of separate pieces has the least space to lay them.
        QTest::newRow("too small to split") << QSize(24, 20) << paused << AppTheme::dark << 1.0 << QPoint() << false;
        QTest::newRow("flat") << QSize(300, 3) << idle << AppTheme::light << 1.0 << QPoint() << false;
        QTest::newRow("after many others") << QSize(558, 67) << idle << AppTheme::light << 1.0 << QPoint() << true;
    }
    void rowCardDrawsAsTheShape() {
        QFETCH(QSize, size);
        QFETCH(QColor, fill);
        QFETCH(AppTheme, theme);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, offset);
        QFETCH(bool, crowded);
        ThemeScope scope(theme);
        CardRow row;
        row.resize(size);
        // The spare 4 pixels at the right and bottom show any paint that runs past the card. A 558
        // by 67 card at offset (7, 5) gets a picture of 569 by 76.
        const QSize pictureSize = size + QSize(offset.x(), offset.y()) + QSize(4, 4);
        const auto picture = [&] {
            QImage image(pictureSize * ratio, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            image.fill(Palette::paper());
            return image;
        };
        const auto card = [&] {
            QImage image = picture();
            // With its default flags render() also paints the window background. That is the
            // palette's Window colour, the same paper the picture is filled with, so it adds no
            // difference from the shape drawn below.
            row.render(&image, offset);
            return image;
        };
        row.fill = fill;
        // Twice: the first builds the kept pieces, the second lays them.
        card();
        if (crowded) {
            for (int step = 1; step <= 40; ++step) {
                // Dividing by 40.0 keeps the fraction; whole-number division would give 0 for each
                // step but the last. The steps run from 0.025 to 1, asking for a card at each one
                // before the original fill comes back.
                row.fill = RowBubble::fill(RowColours::accent(), false, step / 40.0);
                card();
            }
            row.fill = fill;
        }
        const QImage laid = card();

        QImage drawn = picture();
        QPainter painter(&drawn);
        painter.translate(offset);
        drawCardShape(painter, size, fill);
        // The painter is still in scope when the picture is read below, so it is ended here to
        // finish drawing on the image first.
        painter.end();
        // Comparing the description with an empty string makes a failure name the first differing
        // pixel and both its values, where comparing the images would only say that they differ.
        QCOMPARE(firstDifference(laid, drawn), QString());
    }

    // A view never on screen refreshes at once; one taken off screen (itself, or its window)
    // holds its changes and refreshes once when it comes back, and not again after that.
    void shownRefreshHoldsWhileOffScreen_data() {
        QTest::addColumn<bool>("windowHidden");
        QTest::newRow("view hidden") << false;
        QTest::newRow("window hidden") << true;
    }
    void shownRefreshHoldsWhileOffScreen() {
        QFETCH(bool, windowHidden);
        QWidget window;
        auto* view = new QWidget(&window);
        int refreshes = 0;
        auto* shown = new ShownRefresh(view, [&refreshes] { ++refreshes; });
        // False means the change is not held and the caller should refresh now. hold() does not
        // run the callback itself: the count is still 0 after this call and the next one.
        QVERIFY(!shown->hold());
        window.show();
        QVERIFY(!shown->hold());

        // Hiding the window also hides the view inside it, though nothing calls hide() on the
        // view. Both rows must behave alike, so the rest of the test works on whichever widget was
        // picked.
        QWidget* hidden = windowHidden ? &window : view;
        hidden->hide();
        QVERIFY(shown->hold());
        // A second change while hidden is held as well, and the two together must lead to one
        // refresh, not two.
        QVERIFY(shown->hold());
        QVERIFY(shown->isHolding());
        QCOMPARE(refreshes, 0);
        hidden->show();
        // Checked without waiting, so the held refresh has to run within show() itself.
        QCOMPARE(refreshes, 1);
        QVERIFY(!shown->isHolding());
        // Nothing held: coming back costs nothing.
        hidden->hide();
        hidden->show();
        QCOMPARE(refreshes, 1);
        // After a full hide and show the view is on screen again, so new changes are no longer
        // held.
        QVERIFY(!shown->hold());
    }
};

GF_TEST(SharedControlsTests)

} // namespace tst_shared_controls

#include "tst_shared_controls.moc"
