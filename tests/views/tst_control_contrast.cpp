// Paints the small controls a user has to find and measures them on the picture: the edge or the
// symbol that shows each one must stand 3:1 apart from the paper it lies on, along its length, in
// both themes and at scale 1 and 2.
#include "app/content_parts.h"
#include "app/main_content_view.h"
#include "calendar_test_helpers.h"
#include "paint_test_helpers.h"
#include "series_test_helpers.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/calendar/agenda_view.h"
#include "views/films/movie_row.h"
#include "views/series/drawer_widgets.h"
#include "views/series/show_row.h"
#include "views/series/series_widgets.h"
#include "views/settings/settings_updates.h"
#include "views/settings/settings_view.h"
#include "views/shared/add_form_widgets.h"
#include "views/shared/palette_colors.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace tst_control_contrast {

namespace {

// A picture of a control on the paper and the part of it where the control shows itself (its
// edge, its symbol, its track), in the widget's own pixels: a band across the edge, as long as
// the edge runs straight. An outlined control gives its whole box too.
struct Painted {
    QImage picture;
    QRect area;
    QRect outline = {};
};

// Paints in the given theme (set once whatever the control needs is made: a store sets its own)
// at the given device pixel ratio.
using Painter = std::function<Painted(AppTheme, qreal)>;

// A rectangle of the widget's pixels in the picture's.
QRect inPixels(const QImage& picture, QRect area) {
    const qreal ratio = picture.devicePixelRatio();
    return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio)
        .toAlignedRect()
        .intersected(picture.rect());
}

// How the control shows along its edge: the strongest pixel of each line across the band (each
// row of a band taller than wide, each column of a wider one), and the median of those. One
// strong pixel, a corner or a spot where a thin stroke happens to fall on the grid, does not make
// a faint edge visible.
double typicalContrast(const Painted& painted) {
    const QColor paper = Palette::paper();
    const QRect area = inPixels(painted.picture, painted.area);
    const bool rows = area.height() >= area.width();
    const int lines = rows ? area.height() : area.width();
    const int across = rows ? area.width() : area.height();
    QList<double> strongest;
    for (int line = 0; line < lines; ++line) {
        double best = 1;
        for (int i = 0; i < across; ++i) {
            const QPoint at = rows ? QPoint(area.left() + i, area.top() + line)
                                   : QPoint(area.left() + line, area.top() + i);
            best = std::max(best, Palette::contrast(painted.picture.pixelColor(at), paper));
        }
        strongest.append(best);
    }
    if (strongest.isEmpty())
        return 1;
    std::sort(strongest.begin(), strongest.end());
    return strongest[strongest.size() / 2];
}

// The strongest pixel of an outline's ring, the outermost few pixels of its box (inside them
// lie its text and symbols).
double strongestOnOutline(const Painted& painted) {
    const QColor paper = Palette::paper();
    const QRect box = inPixels(painted.picture, painted.outline);
    const int ring = int(3 * painted.picture.devicePixelRatio());
    const QRect inside = box.adjusted(ring, ring, -ring, -ring);
    double strongest = 1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!inside.contains(x, y))
                strongest = std::max(strongest, Palette::contrast(painted.picture.pixelColor(x, y), paper));
    return strongest;
}

// The widget alone on the paper, with the given area.
Painted alone(QWidget& widget, qreal ratio, QRect area) {
    widget.ensurePolished();
    return {paintedOnPaper(widget, ratio), area};
}

// A child's area in the picture of the whole it was painted with.
QRect within(const QWidget& whole, const QWidget& child, QRect area) {
    return area.translated(child.mapTo(&whole, QPoint()));
}

// A band across the left edge of a box over the middle half of its height: the straight part of
// a rounded outline.
QRect leftEdge(const QWidget& box) {
    return QRect(0, box.height() / 4, 4, box.height() / 2);
}

// An outlined widget alone on the paper, measured along the straight part of its left edge.
Painted outlined(QWidget& widget, qreal ratio) {
    Painted painted = alone(widget, ratio, leftEdge(widget));
    painted.outline = widget.rect();
    return painted;
}

// A view laid out and shown, so that its children have their places.
void laidOut(QWidget& view) {
    view.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// A series row with its drawer shut or open, measured across the middle of its chevron: the
// symbol's 10-point box less the clear margin the symbol leaves round its strokes.
Painted rowChevron(AppTheme theme, qreal ratio, bool open) {
    SeriesStore store;
    Palette::applyTheme(theme);
    ShowRow row(series(QStringLiteral("Harbour Watch")), *store, false, open, {});
    row.resize(560, row.sizeHint().height());
    laidOut(row);
    const QWidget* chevron = row.chevron();
    const QRect middle(chevron->width() / 2 - 3, chevron->height() / 2 - 3, 6, 7);
    return Painted{paintedOnPaper(row, ratio), within(row, *chevron, middle)};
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

    // Every control in both themes at scale 1 and 2; only the outlined ones when asked.
    static void controlRows(bool outlinedOnly) {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<Painter>("paint");
        const QList<std::pair<const char*, Painter>> controls{
            {"drawer's action tile",
             [](AppTheme theme, qreal ratio) {
                 Palette::applyTheme(theme);
                 ActionTile tile(QStringLiteral("xmark.circle"), QStringLiteral("Remove request"));
                 return outlined(tile, ratio);
             }},
            {"film strip's button",
             [](AppTheme theme, qreal ratio) {
                 Palette::applyTheme(theme);
                 StripButton button(QStringLiteral("moon.zzz"), QStringLiteral("Snooze a week"));
                 return outlined(button, ratio);
             }},
            {"unticked box",
             [](AppTheme theme, qreal ratio) {
                 Palette::applyTheme(theme);
                 SettingsCheckbox box(Palette::accentPurple());
                 return outlined(box, ratio);
             }},
            {"add form's field",
             [](AppTheme theme, qreal ratio) {
                 Palette::applyTheme(theme);
                 FieldBox field(QStringLiteral("Name"), true, QMargins(10, 6, 10, 6), FormColours::current());
                 field.resize(200, 30);
                 return outlined(field, ratio);
             }},
            {"drawer's progress track",
             [](AppTheme theme, qreal ratio) {
                 Palette::applyTheme(theme);
                 DrawerProgressBar bar;
                 bar.resize(200, bar.height());
                 bar.setProgress(0.25);
                 return alone(bar, ratio, QRect(100, 0, 100, bar.height()));
             }},
            {"film strip's progress track",
             [](AppTheme theme, qreal ratio) {
                 Palette::applyTheme(theme);
                 ProgressStrip strip;
                 strip.resize(200, strip.height());
                 strip.setProgress(0.25);
                 return alone(strip, ratio, QRect(100, 0, 100, strip.height()));
             }},
            {"week panel's close symbol",
             [](AppTheme theme, qreal ratio) {
                 CalendarViewStore store;
                 Palette::applyTheme(theme);
                 AgendaView agenda(*store, {}, Palette::rgb(0.45, 0.85, 0.55), Palette::accentPurple(),
                                   Palette::rgb(0.9, 0.6, 0.3), 6, 8, 12, 10, 6);
                 laidOut(agenda);
                 const auto* close = agenda.findChild<QWidget*>(QStringLiteral("agendaClose"));
                 return Painted{paintedOnPaper(agenda, ratio), within(agenda, *close, close->rect())};
             }},
            {"series row's chevron",
             [](AppTheme theme, qreal ratio) { return rowChevron(theme, ratio, false); }},
            {"series row's open chevron",
             [](AppTheme theme, qreal ratio) { return rowChevron(theme, ratio, true); }},
            {"main window's close symbol",
             [](AppTheme theme, qreal ratio) {
                 QuietStore store;
                 Palette::applyTheme(theme);
                 MainContentView view(*store.get(), [] {});
                 laidOut(view);
                 const QWidget* close = view.closeButton();
                 return Painted{paintedOnPaper(view, ratio), within(view, *close, close->rect())};
             }},
            {"season field",
             [](AppTheme theme, qreal ratio) {
                 QuietStore store;
                 Palette::applyTheme(theme);
                 AddShowModel model(store.get());
                 TMDBClient::SeriesResult lost;
                 lost.id = 4607;
                 lost.name = QStringLiteral("Lost");
                 model.setResolvedShow(lost);
                 model.setShowAdvanced(true);
                 AddShowPanelView panel(&model);
                 laidOut(panel);
                 const QWidget* field = panel.seasonField()->parentWidget();
                 return Painted{paintedOnPaper(panel, ratio), within(panel, *field, leftEdge(*field)),
                                within(panel, *field, field->rect())};
             }},
            {"ratio field",
             [](AppTheme theme, qreal ratio) {
                 QuietStore store;
                 Palette::applyTheme(theme);
                 SettingsUpdates updates;
                 SettingsView view(store.get(), &updates, quietHooks());
                 QLineEdit* field = view.ratioField();
                 // The field as it can be used: with the seeding limit on.
                 if (!field->isEnabled())
                     QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
                 view.resize(600, 900);
                 laidOut(view);
                 // The field alone: a whole view rendered off the screen leaves out a child that
                 // has an opacity effect.
                 return outlined(*field, ratio);
             }},
        };
        const QList<QByteArray> outlines{"drawer's action tile", "film strip's button", "unticked box",
                                         "add form's field", "season field", "ratio field"};
        for (const auto& [name, paint] : controls) {
            if (outlinedOnly && !outlines.contains(name))
                continue;
            for (AppTheme theme : {AppTheme::light, AppTheme::dark})
                for (qreal ratio : {1.0, 2.0})
                    QTest::addRow("%s, %s, scale %d", name, theme == AppTheme::light ? "light" : "dark",
                                  int(ratio))
                        << theme << ratio << paint;
        }
    }

private slots:
    void cleanup() { Palette::applyTheme(AppTheme::light); }

    void everyControlShowsOnItsPicture_data() { controlRows(false); }

    void everyControlShowsOnItsPicture() {
        QFETCH(AppTheme, theme);
        QFETCH(qreal, ratio);
        QFETCH(Painter, paint);
        const Painted painted = paint(theme, ratio);
        QVERIFY(!painted.picture.isNull());
        QVERIFY(!painted.area.isEmpty());
        QVERIFY(Palette::currentTheme() == theme);
        const double contrast = typicalContrast(painted);
        QVERIFY2(contrast >= 3, qPrintable(QStringLiteral("%1:1").arg(contrast, 0, 'f', 2)));
    }

    // An outline is drawn once all round: where its sides meet its corners no pixel comes out
    // stronger than its straight part, as a translucent colour laid twice would.
    void everyOutlineIsEven_data() { controlRows(true); }
    void everyOutlineIsEven() {
        QFETCH(AppTheme, theme);
        QFETCH(qreal, ratio);
        QFETCH(Painter, paint);
        const Painted painted = paint(theme, ratio);
        QVERIFY(!painted.outline.isEmpty());
        const double edge = typicalContrast(painted);
        const double strongest = strongestOnOutline(painted);
        QVERIFY2(strongest <= edge * 1.05, qPrintable(QStringLiteral("edge %1:1, a pixel of it %2:1")
                                                          .arg(edge, 0, 'f', 2)
                                                          .arg(strongest, 0, 'f', 2)));
    }
};

GF_TEST(ControlContrastTests)

} // namespace tst_control_contrast

#include "tst_control_contrast.moc"
