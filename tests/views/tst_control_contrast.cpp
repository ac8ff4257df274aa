// Paints the small controls a user has to find and measures them on the picture: the edge or the
// symbol that shows each one must stand 3:1 apart from the paper it lies on, in both themes.
#include "calendar_test_helpers.h"
#include "paint_test_helpers.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "views/calendar/agenda_view.h"
#include "views/films/movie_row.h"
#include "views/series/drawer_widgets.h"
#include "views/series/series_widgets.h"
#include "views/settings/settings_updates.h"
#include "views/settings/settings_view.h"
#include "views/shared/add_form_widgets.h"
#include "views/shared/palette_colors.h"

#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

namespace tst_control_contrast {

namespace {

// A picture of a control on the paper and the part of it where the control shows itself (its
// edge, its symbol, its track), in the picture's pixels.
struct Painted {
    QImage picture;
    QRect area;
};

// Paints in the given theme (set once whatever the control needs is made: a store sets its own).
using Painter = std::function<Painted(AppTheme)>;

// The strongest contrast of any pixel of the area against the paper.
double strongestContrast(const Painted& painted) {
    const QColor paper = Palette::paper();
    double strongest = 1;
    const QRect area = painted.area.intersected(painted.picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, Palette::contrast(painted.picture.pixelColor(x, y), paper));
    return strongest;
}

// The widget alone on the paper; the area is the given one, or all of it.
Painted alone(QWidget& widget, QRect area = QRect()) {
    widget.ensurePolished();
    return {paintedOnPaper(widget, 1), area.isNull() ? widget.rect() : area};
}

// The left edge of a box at half its height: the straight part of a rounded outline.
QRect leftEdge(const QWidget& box) {
    return QRect(0, box.height() / 2 - 1, 1, 3);
}

SettingsViewHooks quietHooks() {
    SettingsViewHooks hooks;
    hooks.readLoginItem = [] { return false; };
    hooks.writeLoginItem = [](bool) { return true; };
    return hooks;
}

} // namespace

class ControlContrastTests : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Palette::applyTheme(AppTheme::light); }

    void everyControlShowsOnItsPicture_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<Painter>("paint");
        const QList<std::pair<const char*, Painter>> controls{
            {"drawer's action tile",
             [](AppTheme theme) {
                 Palette::applyTheme(theme);
                 ActionTile tile(QStringLiteral("xmark.circle"), QStringLiteral("Remove request"));
                 return alone(tile, leftEdge(tile));
             }},
            {"film strip's button",
             [](AppTheme theme) {
                 Palette::applyTheme(theme);
                 StripButton button(QStringLiteral("moon.zzz"), QStringLiteral("Snooze a week"));
                 return alone(button, leftEdge(button));
             }},
            {"unticked box",
             [](AppTheme theme) {
                 Palette::applyTheme(theme);
                 SettingsCheckbox box(Palette::accentPurple());
                 return alone(box);
             }},
            {"add form's field",
             [](AppTheme theme) {
                 Palette::applyTheme(theme);
                 FieldBox field(QStringLiteral("Name"), true, QMargins(10, 6, 10, 6), FormColours::current());
                 field.resize(200, 30);
                 return alone(field, leftEdge(field));
             }},
            {"drawer's progress track",
             [](AppTheme theme) {
                 Palette::applyTheme(theme);
                 DrawerProgressBar bar;
                 bar.resize(200, bar.height());
                 bar.setProgress(0.25);
                 return alone(bar, QRect(150, 0, 1, bar.height()));
             }},
            {"film strip's progress track",
             [](AppTheme theme) {
                 Palette::applyTheme(theme);
                 ProgressStrip strip;
                 strip.resize(200, strip.height());
                 strip.setProgress(0.25);
                 return alone(strip, QRect(150, 0, 1, strip.height()));
             }},
            {"week panel's close symbol",
             [](AppTheme theme) {
                 CalendarViewStore store;
                 Palette::applyTheme(theme);
                 AgendaView agenda(*store, {}, Palette::rgb(0.45, 0.85, 0.55), Palette::accentPurple(),
                                   Palette::rgb(0.9, 0.6, 0.3), 6, 8, 12, 10, 6);
                 agenda.show();
                 QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                 const QImage picture = paintedOnPaper(agenda, 1);
                 const auto* close = agenda.findChild<QWidget*>(QStringLiteral("agendaClose"));
                 return Painted{picture, QRect(close->mapTo(&agenda, QPoint()), close->size())};
             }},
            {"ratio field",
             [](AppTheme theme) {
                 QuietStore store;
                 Palette::applyTheme(theme);
                 SettingsUpdates updates;
                 SettingsView view(store.get(), &updates, quietHooks());
                 QLineEdit* field = view.ratioField();
                 // The field as it can be used: with the seeding limit on.
                 if (!field->isEnabled())
                     QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
                 view.resize(600, 900);
                 view.show();
                 QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                 if (!QTest::qWaitForWindowExposed(&view))
                     return Painted{};
                 // Grabbed whole: a widget rendered alone would place the field's opacity effect
                 // off its place.
                 view.setAutoFillBackground(true);
                 const QImage picture = view.grab().toImage();
                 return Painted{picture, leftEdge(*field).translated(field->mapTo(&view, QPoint()))};
             }},
        };
        for (const auto& [name, paint] : controls)
            for (AppTheme theme : {AppTheme::light, AppTheme::dark})
                QTest::addRow("%s, %s", name, theme == AppTheme::light ? "light" : "dark") << theme << paint;
    }

    void everyControlShowsOnItsPicture() {
        QFETCH(AppTheme, theme);
        QFETCH(Painter, paint);
        const Painted painted = paint(theme);
        QVERIFY(!painted.picture.isNull());
        QVERIFY(Palette::currentTheme() == theme);
        const double ratio = strongestContrast(painted);
        QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }
};

GF_TEST(ControlContrastTests)

} // namespace tst_control_contrast

#include "tst_control_contrast.moc"
