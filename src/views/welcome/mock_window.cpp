/*
 * Paints a small picture of the application's window as it looks at one moment of the welcome
 * animation. The drawer, menu and pins are worked out from the time given at construction, so
 * painting changes nothing in the object. paint draws the title strip, sidebar and series panel
 * first, from a kept picture when the drawer is at rest, and then the pins and the menu on top.
 * The panel paints its rows, and the first row paints the drawer. Sizes worked out by the
 * measuring methods are repeated in the painting ones, and the two must stay in step.
 */
#include "views/welcome/mock_window.h"

#include "views/shared/palette_colors.h"
#include "views/welcome/welcome_paint.h"
#include "views/welcome/welcome_timeline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace WelcomePaint;

namespace {

// A shut row is 30 + 2 * 9 = 48 high; fully open, the first row is 48 + 2 + 80 = 130.
constexpr double kRowLine = 30;
constexpr double kRowInset = 9;
constexpr double kDrawerGap = 2;
constexpr double kDrawerFull = 80;
// At or below this the drawer takes no room at all.
constexpr double kDrawerMin = 0.001;

// The texts are UTF-16 literals, read with QString::fromUtf16 when a row is painted. The flag
// choose adds the "Choose" button to the row.
struct SampleRow {
    const char16_t* initials;
    const char16_t* name;
    const char16_t* status;
    const char16_t* resolution;
    bool choose;
};

constexpr SampleRow kRows[] = {
    {u"HL", u"Harbour Lights", u"Next episode airs Oct 14", u"1080p", false},
    {u"QH", u"The Quiet Hour", u"No 720p for S03E09", u"720p", true},
    {u"MC", u"Midnight Cartographers", u"Download in progress", u"1080p", false},
};

// The window is drawn light in either theme.
QColor mockInk() {
    return Palette::ink(AppTheme::light);
}

// The index follows the order of kRows: the amber tint belongs to the row that asks for a choice,
// so the two must be reordered together.
QColor rowTint(int index) {
    switch (index) {
    case 0:
        return Palette::withOpacity(Palette::rgb(0.85, 0.45, 0.45), 0.14);
    case 1:
        return Palette::withOpacity(amber(), 0.24);
    default:
        return Palette::withOpacity(Palette::rgb(0.55, 0.75, 1.0), 0.2);
    }
}

// paintMenu finds the entry above the rule by the text "Clear status" and the red one by its
// start, "Remove"; changing these words means changing them there as well.
const QStringList& menuEntries() {
    static const QStringList entries{QStringLiteral("Unsubscribe"), QStringLiteral("Search now"),
                                     QStringLiteral("Clear status"), QStringLiteral("Remove from Watchlist")};
    return entries;
}

double menuEntryHeight() {
    return lineHeight(font(10.5)) + 8;
}

// A transparent colour or a zero width leaves that part out, which is how callers ask for a
// capsule with only a fill or only an outline.
void fillAndStroke(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& stroke,
                   double width) {
    if (fill.alpha() > 0)
        painter.fillPath(path, fill);
    if (width > 0 && stroke.alpha() > 0)
        painter.strokePath(path, QPen(stroke, width));
}

// A capsule label: text inset by (h, v), filled and/or outlined; returns its width.
double capsuleLabel(QPainter& painter, QPointF topLeft, const QString& text, const QFont& f, const QColor& textColour,
                    double h, double v, const QColor& fill, const QColor& stroke = Qt::transparent,
                    double strokeWidth = 0) {
    // The same sum as capsuleSize, which callers use to place a capsule before drawing it; if the
    // two differed, right-aligned capsules would miss their edge.
    const QSizeF size(textWidth(f, text) + 2 * h, lineHeight(f) + 2 * v);
    const QRectF rect(topLeft, size);
    // Half the stroke is taken off each side so that the outline stays inside the measured size.
    const double half = strokeWidth / 2;
    fillAndStroke(painter, capsule(rect.adjusted(half, half, -half, -half)), fill, stroke, strokeWidth);
    drawLine(painter, rect.adjusted(h, 0, -h, 0), text, f, textColour, Qt::AlignHCenter);
    return size.width();
}

// Gives the size capsuleLabel will take. Both calls need the same text, font and insets.
QSizeF capsuleSize(const QString& text, const QFont& f, double h, double v) {
    return {textWidth(f, text) + 2 * h, lineHeight(f) + 2 * v};
}

} // namespace

// When live is not a number the rings follow t like the rest; otherwise pins gives them this
// separate time, so they can move while the picture stands still.
MockWindow::MockWindow(double t, double live, std::optional<int> activeIndex, std::vector<QPointF> pinSpots)
    : m_t(Welcome::sane(t)),
      m_live(std::isnan(live) ? Welcome::sane(t) : live),
      m_activeIndex(activeIndex),
      m_pinSpots(std::move(pinSpots)) {}

double MockWindow::drawerValue() const {
    return Welcome::drawer(m_t);
}

// Half open gives 40. At or below the threshold the height is exactly zero, which callers test to
// leave out the gap as well.
double MockWindow::drawerHeight() const {
    const double d = drawerValue();
    return d > kDrawerMin ? kDrawerFull * d : 0.0;
}

// Turns from pointing right at 0 to pointing down at 90 when the drawer is fully open.
double MockWindow::chevronAngle() const {
    return 90 * drawerValue();
}

// Repeats the height sum of paintRow for the first row: half open it is 30 + 18 + 2 + 40 = 90.
double MockWindow::firstRowHeight() const {
    const double drawer = drawerHeight();
    return kRowLine + 2 * kRowInset + (drawer > 0 ? kDrawerGap + drawer : 0.0);
}

// Indices start at 0, so this is the fourth highlight. With no active highlight the comparison is
// false.
bool MockWindow::menuShown() const {
    return m_activeIndex == 3;
}

double MockWindow::menuOpacity() const {
    return menuShown() ? Welcome::menuValue(m_t) : 0.0;
}

// The extra 1 is the rule that paintMenu draws below "Clear status".
double MockWindow::menuHeight() const {
    return menuEntries().size() * menuEntryHeight() + 1;
}

// The corner is worked out from the unscaled size and only the size is scaled, so the menu grows
// from its top left corner and is centred on kMenuCentre at scale 1. paintMenu does the same with
// its translate and scale.
QRectF MockWindow::menuRect() const {
    const QSizeF size(kMenuWidth, menuHeight());
    const QPointF topLeft = kMenuCentre - QPointF(size.width() / 2, size.height() / 2);
    const double s = Welcome::menuScale(m_t);
    return QRectF(topLeft, size * s);
}

std::vector<MockWindow::Pin> MockWindow::pins() const {
    std::vector<Pin> out;
    const auto& table = Welcome::highlights();
    // Gives no pin while pinScale has no value for the highlight's start. The pin's size follows
    // m_t, its ring m_live.
    auto make = [&](size_t i, QPointF centre) -> std::optional<Pin> {
        const std::optional<double> scale = Welcome::pinScale(m_t, table[i].start);
        if (!scale)
            return std::nullopt;
        const bool active = m_activeIndex && size_t(*m_activeIndex) == i;
        const Welcome::PinRing ring = Welcome::pinRing(m_live, table[i].start);
        return Pin{centre, table[i].pin, *scale, active, ring.diameter, ring.opacity};
    };
    // Stops at the shorter of the two lists, so a highlight without a spot gets no pin here.
    for (size_t i = 0; i < table.size() && i < m_pinSpots.size(); ++i) {
        if (std::optional<Pin> pin = make(i, m_pinSpots[i]))
            out.push_back(*pin);
    }
    // The fifth highlight is marked in a second place, with the same number and timing. The size
    // check keeps index 4 inside the table.
    if (table.size() >= 5) {
        if (std::optional<Pin> pin = make(4, kSecondPinFive))
            out.push_back(*pin);
    }
    return out;
}

void MockWindow::paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double d = drawerValue();
    // Of the object's state only the drawer value reaches these three, which is why two kept
    // pictures are enough. Anything that changes with the pins, the menu or the active highlight
    // must be drawn outside this function.
    auto base = [this](QPainter& p) {
        paintTitleStrip(p);
        paintSidebar(p);
        paintSeriesPanel(p);
    };
    // Most frames show the drawer shut or fully open: those pictures are kept, the moving ones
    // are drawn afresh.
    if (d <= kDrawerMin || d >= 1.0)
        drawCached(painter, d >= 1.0 ? QStringLiteral("mock-open") : QStringLiteral("mock-shut"), QPointF(0, 0),
                   QSizeF(kWidth, kHeight), base);
    else
        base(painter);
    // Pins go over the window, and the menu over the pins.
    for (const Pin& pin : pins())
        paintPin(painter, pin);
    if (menuShown())
        paintMenu(painter);
    painter.restore();
}

void MockWindow::paintTitleStrip(QPainter& painter) const {
    const QRectF strip(0, 0, kWidth, 30);
    fillAndStroke(painter, roundedRect(strip.adjusted(0.5, 0.5, -0.5, -0.5), 14), Palette::cream(), Qt::black, 1);
    drawLine(painter, strip, QStringLiteral("Glimmerfen"), font(11, QFont::Bold), mockInk(),
             Qt::AlignHCenter);
    drawSymbol(painter, QStringLiteral("xmark-circle-fill"), QRectF(10, (30 - 13) / 2.0, 13, 13), black(0.35));
    const QFont f = font(11, QFont::Medium);
    const QString pause = QStringLiteral("Pause All");
    // Measured first because the capsule is placed from the right, 5 from the window's edge.
    const QSizeF size = capsuleSize(pause, f, 10, 3);
    capsuleLabel(painter, QPointF(kWidth - 5 - size.width(), (30 - size.height()) / 2), pause, f,
                 Palette::accentText(AppTheme::light), 10, 3, Qt::transparent, Palette::brandPurple(), 1.5);
}

void MockWindow::paintSidebar(QPainter& painter) const {
    // Starts 8 below the title strip and ends at 118, where the series panel begins.
    const QRectF box(0, 38, 118, 272);
    fillAndStroke(painter, roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14), Palette::cream(), Qt::black, 1);
    const QRectF column = box.adjusted(8, 8, -8, -8);
    struct Entry {
        const char* symbol;
        const char* label;
    };
    static constexpr Entry entries[] = {
        {"film", "Movies"}, {"tv", "Series"}, {"calendar", "Calendar"}, {"list-clipboard", "Activity"},
        {"gear", "Settings"}};
    const QFont regular = font(10.5);
    const QFont selectedFont = font(10.5, QFont::DemiBold);
    // The taller of the text and the 11 high symbol, with 6 above and below.
    const double entryHeight = std::max(lineHeight(regular), 11.0) + 12;
    double y = column.top();
    for (const Entry& entry : entries) {
        const bool selected = qstrcmp(entry.label, "Series") == 0;
        const QRectF rect(column.left(), y, column.width(), entryHeight);
        if (selected)
            fillAndStroke(painter, roundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 7), black(0.08),
                          Palette::brandPurple(), 1.5);
        // The symbol is centred in a slot 16 wide, so the labels line up whatever the symbol's
        // shape.
        const QRectF slot(rect.left() + 8, rect.top(), 16, rect.height());
        drawSymbol(painter, QString::fromLatin1(entry.symbol),
                   QRectF(slot.center().x() - 5.5, slot.center().y() - 5.5, 11, 11),
                   selected ? Palette::brandPurple() : black(0.45));
        // Labels keep their natural width, as the window's own sidebar does.
        const QFont& labelFont = selected ? selectedFont : regular;
        const QString label = QString::fromLatin1(entry.label);
        drawLine(painter,
                 QRectF(slot.right() + 6, rect.top(), textWidth(labelFont, label) + 1, rect.height()), label,
                 labelFont, selected ? mockInk() : Palette::quietInk(AppTheme::light));
        y += entryHeight + 2;
    }
    // "Home Folder" at the foot, laid out like an entry; its outline takes the width of its text,
    // reaching out to the sidebar's margin when the column is too narrow.
    const QFont homeFont = font(10, QFont::DemiBold);
    const QString homeLabel = QStringLiteral("Home Folder");
    const double homeText = textWidth(homeFont, homeLabel) + 1;
    const double homeHeight = std::max(lineHeight(homeFont), 11.0) + 12;
    // The column is 102 wide and the limit 118 - 8 = 110. A text of 80 asks for 6 + 14 + 5 + 80 +
    // 8 = 113 and gets 110; the outline then starts 4 left of the column and keeps 4 free on both
    // sides.
    const double homeWidth = std::min(std::max(column.width(), 6 + 14 + 5 + homeText + 8), box.width() - 8);
    const QRectF home(column.left() - (homeWidth - column.width()) / 2, column.bottom() - homeHeight, homeWidth,
                      homeHeight);
    fillAndStroke(painter, roundedRect(home.adjusted(0.75, 0.75, -0.75, -0.75), 7), Qt::transparent,
                  Palette::brandPurple(), 1.5);
    const QRectF slot(home.left() + 6, home.top(), 14, home.height());
    drawSymbol(painter, QStringLiteral("folder"), QRectF(slot.center().x() - 5.5, slot.center().y() - 5.5, 11, 11),
               Palette::brandPurple());
    drawLine(painter, QRectF(slot.right() + 5, home.top(), homeText, home.height()), homeLabel, homeFont,
             mockInk());
}

void MockWindow::paintSeriesPanel(QPainter& painter) const {
    const QRectF box(118, 38, 352, 272);
    const QPainterPath shape = roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 14);
    painter.fillPath(shape, Palette::cream());
    // The clip keeps the header rule, the status strip and the rows inside the rounded corners. It
    // is lifted before the outline is drawn, since it would cut off the outer half of that stroke.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);

    // Header.
    const QRectF header(box.left(), box.top(), box.width(), 38);
    drawLine(painter, header.adjusted(14, 0, -14, 0), QStringLiteral("Series Watchlist"),
             font(12, QFont::Bold), mockInk());
    const QFont addFont = font(10.5, QFont::Medium);
    const QString add = QStringLiteral("Add Series");
    // From the left: 9 inset, 9 for the plus, 4 gap, the text, 9 inset. The text below therefore
    // starts at 22 and is 31 narrower than the capsule.
    const QSizeF addSize(9 + 9 + 4 + textWidth(addFont, add) + 9, std::max(lineHeight(addFont), 9.0) + 8);
    const QRectF addRect(header.right() - 14 - addSize.width(), header.center().y() - addSize.height() / 2,
                         addSize.width(), addSize.height());
    painter.strokePath(capsule(addRect.adjusted(0.75, 0.75, -0.75, -0.75)), QPen(Palette::brandPurple(), 1.5));
    drawSymbol(painter, QStringLiteral("plus"), QRectF(addRect.left() + 9, addRect.center().y() - 4.5, 9, 9),
               Palette::brandPurple());
    drawLine(painter, QRectF(addRect.left() + 22, addRect.top(), addRect.width() - 31, addRect.height()), add,
             addFont, Palette::accentText(AppTheme::light));
    painter.fillRect(QRectF(box.left(), header.bottom(), box.width(), 1), black(0.07));

    // Status strip at the foot.
    const QFont statusFont = font(9);
    const QFont checkFont = font(9, QFont::Medium);
    const double stripHeight = lineHeight(statusFont) + 14;
    const QRectF strip(box.left(), box.bottom() - stripHeight, box.width(), stripHeight);
    painter.fillRect(strip, black(0.03));
    const QRectF dot(strip.left() + 12, strip.center().y() - 3, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::rgb(0.45, 0.85, 0.55));
    painter.drawEllipse(dot);
    const QString check = QStringLiteral("Check now");
    const double checkWidth = textWidth(checkFont, check);
    // Laid from the right edge; the status text further down gets what is left between the dot and
    // this label.
    drawLine(painter, QRectF(strip.right() - 12 - checkWidth, strip.top(), checkWidth + 1, strip.height()),
             check, checkFont, Palette::secondaryInk(AppTheme::light));
    drawLine(painter,
             QRectF(dot.right() + 7, strip.top(), strip.right() - 12 - checkWidth - 8 - dot.right() - 7,
                    strip.height()),
             QStringLiteral("Listening for new episodes \u00b7 next check in 53m 17s"), statusFont,
             Palette::secondaryInk(AppTheme::light));

    // Rows, clipped to the space between the rule and the strip.
    const QRectF rowsArea(box.left(), header.bottom() + 1, box.width(), strip.top() - header.bottom() - 1);
    painter.save();
    // With the drawer open the rows need 7 + 130 + 4 + 48 + 4 + 48 = 241, more than the 233 left
    // under the header even before the status strip is taken off, so the last row is cut here.
    painter.setClipRect(rowsArea, Qt::IntersectClip);
    double y = rowsArea.top() + 7;
    // paintRow returns the height it used, so an opening drawer pushes the later rows down. The
    // count is that of kRows.
    for (int i = 0; i < 3; ++i)
        y += paintRow(painter, i, QPointF(rowsArea.left() + 8, y), rowsArea.width() - 16) + 4;
    painter.restore();
    // The first restore lifted the clip of the rows; this one lifts the rounded clip of the panel.
    painter.restore();
    painter.strokePath(shape, QPen(Qt::black, 1));
}

double MockWindow::paintRow(QPainter& painter, int index, QPointF topLeft, double width) const {
    const SampleRow& row = kRows[index];
    const double drawer = index == 0 ? drawerHeight() : 0.0;
    const double height = kRowLine + 2 * kRowInset + (drawer > 0 ? kDrawerGap + drawer : 0.0);
    const QRectF rect(topLeft, QSizeF(width, height));
    fillAndStroke(painter, roundedRect(rect.adjusted(0.55, 0.55, -0.55, -0.55), 9), rowTint(index), Qt::black, 1.1);

    // The line keeps its place at the top of the row, so the drawer opens below it without moving
    // the contents.
    const QRectF line(rect.left() + kRowInset, rect.top() + kRowInset, width - 2 * kRowInset, kRowLine);
    double x = line.left();
    // Chevron, turned with the drawer.
    {
        const QPointF centre(x + 6, line.center().y());
        painter.save();
        // The origin is moved to the chevron's centre first, so that it turns on the spot rather
        // than around the window's corner.
        painter.translate(centre);
        painter.rotate(index == 0 ? chevronAngle() : 0.0);
        drawSymbol(painter, QStringLiteral("chevron-right"), QRectF(-4, -4, 8, 8), black(0.35));
        painter.restore();
        x += 12 + 8;
    }
    // Poster placeholder, 4 above and below the line.
    {
        // 30 + 2 * 4 = 38 high, which leaves 5 of the row's inset of 9 free above and below in a
        // shut row.
        const QRectF poster(x, line.top() - 4, 26, 38);
        painter.fillPath(roundedRect(poster, 5), Palette::withOpacity(accent(), 0.18));
        drawLine(painter, poster, QString::fromUtf16(row.initials), font(9, QFont::Bold),
                 Palette::accentText(AppTheme::light), Qt::AlignHCenter);
        x += 26 + 8;
    }
    // Right-hand items, laid from the right edge.
    double right = line.right();
    {
        drawSymbol(painter, QStringLiteral("trash"), QRectF(right - 9, line.center().y() - 4.5, 9, 9),
                   Palette::withOpacity(Palette::rgb(0.9, 0.45, 0.45), 0.7));
        // Each item takes its width and a gap of 8 off the right edge, so the drawing order sets
        // the places from right to left, and what remains goes to the name.
        right -= 9 + 8;
        const QRectF track(right - 26, line.center().y() - 7.5, 26, 15);
        painter.fillPath(capsule(track), Palette::rgb(0.55, 0.75, 1.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::cream());
        // The knob sits 2 from the right end of the track, the switched-on position.
        painter.drawEllipse(QRectF(track.right() - 2 - 11, track.center().y() - 5.5, 11, 11));
        right -= 26 + 8;
        const QFont pillFont = font(8.5, QFont::DemiBold);
        const QString resolution = QString::fromUtf16(row.resolution);
        const QSizeF pill = capsuleSize(resolution, pillFont, 6, 2.5);
        capsuleLabel(painter, QPointF(right - pill.width(), line.center().y() - pill.height() / 2),
                     resolution, pillFont, Palette::accentText(AppTheme::light), 6, 2.5,
                     Palette::withOpacity(accent(), 0.13));
        right -= pill.width() + 8;
        if (row.choose) {
            const QFont chooseFont = font(8, QFont::Bold);
            const QString choose = QStringLiteral("Choose");
            const QSizeF size = capsuleSize(choose, chooseFont, 7, 3);
            capsuleLabel(painter, QPointF(right - size.width(), line.center().y() - size.height() / 2), choose,
                         chooseFont, Palette::cream(), 7, 3, Palette::pickFill());
            right -= size.width() + 8;
        }
    }
    // Name, badge and status line.
    {
        const QFont nameFont = font(10.5, QFont::Medium);
        const QFont badgeFont = font(7, QFont::DemiBold);
        const QFont statusFont = font(8.5);
        // Never below zero, even when the items on the right take up all the room.
        const double available = std::max(0.0, right - x);
        // Name and status, with 2 between them, are centred on the line as one block.
        const double top = line.center().y() - (lineHeight(nameFont) + 2 + lineHeight(statusFont)) / 2;
        const QString name = QString::fromUtf16(row.name);
        const QString badge = QStringLiteral("Subscribed");
        const QSizeF badgeSize = capsuleSize(badge, badgeFont, 5, 1.5);
        // The name comes first; the badge shows where there is room for it.
        const double nameWidth = std::min(textWidth(nameFont, name) + 1, available);
        drawLine(painter, QRectF(x, top, nameWidth, lineHeight(nameFont)), name, nameFont, mockInk());
        // With 150 available and a badge of 45, a name of 100 just leaves room (100 + 5 + 45); at
        // 101 the badge is left out.
        if (nameWidth + 5 + badgeSize.width() <= available) {
            const QColor blue = Palette::rgb(0.55, 0.75, 1.0);
            capsuleLabel(painter, QPointF(x + nameWidth + 5, top + (lineHeight(nameFont) - badgeSize.height()) / 2),
                         badge, badgeFont, Palette::toggleOnText(AppTheme::light), 5, 1.5,
                         Palette::withOpacity(blue, 0.15));
        }
        drawLine(painter, QRectF(x, top + lineHeight(nameFont) + 2, available, lineHeight(statusFont)),
                 QString::fromUtf16(row.status), statusFont, Palette::secondaryInk(AppTheme::light));
    }
    // The row's height already includes this area, so the inset of 9 stays free below the drawer.
    if (drawer > 0)
        paintDrawer(painter, QRectF(line.left(), line.bottom() + kDrawerGap, line.width(), drawer));
    return height;
}

void MockWindow::paintDrawer(QPainter& painter, QRectF area) const {
    painter.save();
    // The contents are laid out from the top at their full size and cut at the current height: the
    // drawer uncovers them rather than squeezing them.
    painter.setClipRect(area, Qt::IntersectClip);
    // Multiplied rather than set, so that a fade the caller has put on the painter still counts.
    painter.setOpacity(painter.opacity() * drawerValue());
    double y = area.top() + 8;
    painter.fillRect(QRectF(area.left(), y, area.width(), 1), black(0.07));
    y += 1 + 6;
    // Tabs.
    const QFont tabFont = font(8.5, QFont::DemiBold);
    const QSizeF recent = capsuleSize(QStringLiteral("Recent"), tabFont, 9, 3);
    double x = area.left();
    capsuleLabel(painter, QPointF(x, y), QStringLiteral("Recent"), tabFont,
                 Palette::quietInk(AppTheme::light), 9, 3, black(0.08));
    x += recent.width() + 6;
    // Cream is not readable on the bright accent: the filled tabs take the deeper purple, as the
    // drawer's own tabs do.
    capsuleLabel(painter, QPointF(x, y), QStringLiteral("Episodes"), tabFont, Palette::cream(), 9, 3,
                 Palette::purpleFill());
    const QString complete = QStringLiteral("Complete this Season");
    const QSizeF completeSize = capsuleSize(complete, tabFont, 9, 3);
    capsuleLabel(painter, QPointF(area.right() - completeSize.width(), y), complete, tabFont,
                 Palette::cream(), 9, 3, Palette::purpleFill());
    y += recent.height() + 6;
    // Episode lines.
    struct Episode {
        const char* code;
        const char* title;
        bool downloaded;
    };
    static constexpr Episode episodes[] = {{"S03E01", "Low Tide", true}, {"S03E02", "The Long Crossing", false}};
    const QFont codeFont = monoFont(8.5, QFont::DemiBold);
    const QFont titleFont = font(9.5);
    const QFont gotFont = font(8.5, QFont::Medium);
    const QFont grabFont = font(9, QFont::DemiBold);
    for (const Episode& episode : episodes) {
        const QSizeF grab = capsuleSize(QStringLiteral("Grab"), grabFont, 8, 2);
        // The height of the "Grab" capsule counts for a downloaded episode too, so both lines are
        // equally high.
        const double content = std::max({lineHeight(codeFont), lineHeight(titleFont), grab.height()});
        const QRectF rect(area.left(), y, area.width(), content + 4);
        if (episode.downloaded)
            painter.strokePath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 7),
                               QPen(Palette::withOpacity(Palette::rgb(0.45, 0.85, 0.55), 0.6), 1));
        const QRectF inner = rect.adjusted(5, 2, -5, -2);
        const QString code = QString::fromLatin1(episode.code);
        const double codeWidth = textWidth(codeFont, code) + 1;
        drawLine(painter, QRectF(inner.left(), inner.top(), codeWidth, inner.height()), code, codeFont,
                 Palette::secondaryInk(AppTheme::light));
        // Moves left by what the line shows at its end, the "Got it" mark or the "Grab" capsule;
        // the title gets the rest.
        double right = inner.right();
        if (episode.downloaded) {
            const QString got = QStringLiteral("\u2714 Got it");
            const double w = textWidth(gotFont, got) + 1;
            drawLine(painter, QRectF(right - w, inner.top(), w, inner.height()), got, gotFont,
                     Palette::okText(AppTheme::light));
            right -= w + 8;
        } else {
            capsuleLabel(painter, QPointF(right - grab.width(), inner.center().y() - grab.height() / 2),
                         QStringLiteral("Grab"), grabFont, Palette::accentText(AppTheme::light), 8, 2,
                         Palette::withOpacity(accent(), 0.14));
            right -= grab.width() + 8;
        }
        const double titleLeft = inner.left() + codeWidth + 8;
        drawLine(painter, QRectF(titleLeft, inner.top(), std::max(0.0, right - titleLeft), inner.height()),
                 QString::fromLatin1(episode.title), titleFont, mockInk());
        y += rect.height() + 6;
    }
    painter.restore();
}

// Leaves out a ring that is absent or fully faded. The scale applies to stroke and radius alike,
// so a caller can draw the ring in another size with the same proportions.
void MockWindow::paintPinRing(QPainter& painter, const Pin& pin, QPointF centre, double scale) {
    if (!pin.ring || pin.ringOpacity <= 0)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::withOpacity(accent(), pin.ringOpacity), kPinRingWidth * scale));
    const double r = pin.ringDiameter / 2 * scale;
    painter.drawEllipse(centre, r, r);
}

// The outer edge at scale 1: the stroke lies half outside the circle's radius.
double MockWindow::pinRingReach(const Pin& pin) {
    return pin.ringDiameter / 2 + kPinRingWidth / 2;
}

// Multiplied by the pin's scale because paintPin draws the badge under it, unlike the ring.
double MockWindow::pinBadgeReach(const Pin& pin) {
    // Half a point more than the edge's stroke, for its soft rim.
    return (kPinRadius + kPinEdge / 2 + 0.5) * pin.scale;
}

void MockWindow::paintPin(QPainter& painter, const Pin& pin) const {
    painter.save();
    painter.translate(pin.centre);
    // Drawn before the painter is scaled, so the ring keeps its own size while the pin grows, and
    // the badge covers its middle.
    paintPinRing(painter, pin, QPointF(0, 0));
    painter.scale(pin.scale, pin.scale);
    // White is not readable on the bright accent the ring keeps: the pin takes the deeper purple.
    painter.setBrush(Palette::purpleFill());
    painter.setPen(QPen(Palette::cream(), kPinEdge));
    const QRectF badge(-kPinRadius, -kPinRadius, 2 * kPinRadius, 2 * kPinRadius);
    painter.drawEllipse(badge);
    drawLine(painter, badge, QString::number(pin.label), font(11, QFont::Bold), Qt::white, Qt::AlignHCenter);
    painter.restore();
}

void MockWindow::paintMenu(QPainter& painter) const {
    const double m = Welcome::menuValue(m_t);
    if (m <= 0)
        return;
    const QSizeF size(kMenuWidth, menuHeight());
    const QPointF topLeft = kMenuCentre - QPointF(size.width() / 2, size.height() / 2);
    const double s = Welcome::menuScale(m_t);
    painter.save();
    // Moving before scaling keeps the top left corner in place while the menu grows, as menuRect
    // reports it.
    painter.translate(topLeft);
    painter.scale(s, s);
    painter.setOpacity(painter.opacity() * m);
    const QRectF box(QPointF(0, 0), size);
    const Blurred& shadow = blurred(QStringLiteral("menu-shadow"), size, 8, [size](QPainter& p) {
        p.fillPath(roundedRect(QRectF(QPointF(0, 0), size), 7), Qt::black);
    });
    // The shadow lies 4 lower than the menu and is drawn first, so the white box covers its
    // middle.
    drawBlurred(painter, shadow, box.translated(0, 4), 0.3);
    const QPainterPath shape = roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7);
    painter.fillPath(shape, Qt::white);
    painter.strokePath(shape, QPen(black(0.2), 1));
    const QFont f = font(10.5);
    const double entry = menuEntryHeight();
    double y = 0;
    for (const QString& text : menuEntries()) {
        const bool remove = text.startsWith(QLatin1String("Remove"));
        drawLine(painter, QRectF(10, y, size.width() - 20, entry), text, f,
                 remove ? Palette::errorText(AppTheme::light) : mockInk());
        y += entry;
        if (text == QLatin1String("Clear status")) {
            painter.fillRect(QRectF(0, y, size.width(), 1), black(0.1));
            // The rule takes up 1 of the height, the same 1 that menuHeight adds; without this
            // step the last entry would overlap it.
            y += 1;
        }
    }
    painter.restore();
}
