/*
 * Draws the store's episode events as a week of seven columns or as a month grid, under a header
 * that switches, pages and returns to today, and above a colour legend. When the store's events
 * change, the day index is marked stale; the next lookup rebuilds it by local day, and both grids
 * paint from it through the view. Changes of mode or page end in refresh(), which brings title,
 * buttons, visible page and grids into line. Week and month each keep their own offset from today.
 * The date, sorting and line rules at the end work only on their arguments, so they can be called
 * without a view.
 */
#include "views/calendar/calendar_view.h"

#include "views/calendar/calendar_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/shown_refresh.h"
#include "views/shared/stock_style.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Ranks states for mostSeverePerSeries(): missing beats upcoming, which beats got. A value outside
// the enum counts as the least severe.
int severity(EpisodeState state) {
    switch (state) {
    case EpisodeState::gotIt:
        return 0;
    case EpisodeState::upcoming:
        return 1;
    case EpisodeState::missing:
        return 2;
    }
    return 0;
}

// The day an event belongs to is the viewer's, not the one written in the timestamp: 23:30 UTC on
// the 14th falls on the 15th in a zone one hour ahead. Times that are already local skip the
// conversion.
QDate calendarLocalDay(const QDateTime& date) {
    return date.timeSpec() == Qt::LocalTime ? date.date() : date.toLocalTime().date();
}

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Composes accents so that a letter stored as one code point and the same letter stored with a
// separate accent compare as equal. ASCII text is unchanged by this, so it skips the work.
QString canonical(const QString& text) {
    return isAscii(text) ? text : text.normalized(QString::NormalizationForm_C);
}

// UTF-16 order differs from code-point order only where a surrogate meets U+E000…U+FFFF.
bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Moves the surrogates above U+E000…U+FFFF while keeping the order inside each group.
        // U+FF21 ranks 0xF721, and the leading surrogate 0xD83D of U+1F600 ranks 0xF83D, so the
        // lower code point sorts first; comparing the raw units would swap them.
        auto rank = [](char16_t c) -> quint32 {
            if (c < 0xD800)
                return c;
            return c >= 0xE000 ? quint32(c) - 0x800 : quint32(c) + 0x2000;
        };
        return rank(x) < rank(y);
    }
    // With one text a prefix of the other, the shorter comes first. Equal texts give false both
    // ways, which the stable sort needs to keep their order.
    return a.size() < b.size();
}

// A week column or a month cell spans [edge(i), edge(i + 1)).
int columnEdge(int width, int i) {
    // Rounding each edge instead of one column width leaves no gap and no leftover pixels: a width
    // of 600 gives edges 0, 85, 171, 257, 342, 428, 514 and 600, so columns are 85 or 86 wide.
    return int(std::floor(double(width) * i / 7.0));
}

// Callers must pass lines that are already HTML-escaped, since the result is rich text. The style
// stops the tooltip from wrapping long lines.
QString richLines(const QStringList& escapedLines) {
    return QStringLiteral("<p style=\"white-space:pre\">") + escapedLines.join(QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

// Leaves its font, pen and brush set on the painter, so callers choose their own again before
// drawing more text. The ink opacity has no effect on today's number, which is cream on a filled
// circle.
void drawDayNumber(QPainter& painter, const QRectF& circle, int day, bool isToday, double inkOpacity) {
    QFont font = CalendarStyle::font(13, isToday ? QFont::Bold : QFont::Normal);
    painter.setFont(font);
    if (isToday) {
        painter.setPen(Qt::NoPen);
        // Today's purple deep enough for its cream number.
        painter.setBrush(Palette::purpleFill());
        painter.drawEllipse(circle);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Palette::cream());
    } else {
        painter.setPen(Palette::textInk(inkOpacity));
    }
    painter.drawText(circle, Qt::AlignCenter, QString::number(day));
}

} // namespace

// --- the week view: seven columns of chips ---

class CalendarWeekGrid : public QWidget {
public:
    // The view is kept only as a back pointer and not passed on as the parent; the scroll area
    // takes the widget over in setWidget().
    explicit CalendarWeekGrid(CalendarView* view) : m_view(view) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    int labelHeight() const { return QFontMetrics(CalendarStyle::font(9, QFont::DemiBold)).height(); }
    // Top margin, weekday label, a gap of 1, the day circle of 22 and a gap of 6. paintEvent()
    // places the label and circle with the same numbers, so a change here must be made there too.
    int chipsTop() const { return 10 + labelHeight() + 1 + 22 + 6; }
    int chipHeight() const {
        // Room for a name of two lines.
        const int name = QFontMetrics(CalendarStyle::font(9, QFont::Bold)).height();
        const int code = QFontMetrics(CalendarStyle::font(8.5, QFont::DemiBold)).height();
        // Six pixels above and below, two name lines, a gap of 2 and the code line. With a name
        // line of 12 and a code line of 11 that makes 49; smaller fonts are held at 42. All chips
        // share this height, also those whose name fits on one line.
        return std::max(42, 6 + 2 * name + 2 + code + 6);
    }
    // The fullest day sets the height. Three events need three chips, two gaps of 4 and a bottom
    // margin of 10 below chipsTop(); a week without events needs only the heading part.
    int contentHeight() const {
        qsizetype most = 0;
        for (const QDate& day : m_view->weekDays())
            most = std::max(most, m_view->events(day).size());
        if (most == 0)
            return chipsTop();
        return chipsTop() + int(most) * chipHeight() + int(most - 1) * 4 + 10;
    }
    void relayout() {
        // The scroll area resizes this widget to its viewport but not below its minimum, so the
        // minimum height is what makes a crowded week scroll instead of being cut off.
        setMinimumHeight(contentHeight());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return QSize(560, contentHeight()); }

    // Used by both the painting and the tooltip, so the area that answers the mouse is the chip as
    // drawn. Columns 0 to 5 give up one pixel to their dividing rule: at a width of 600 the first
    // chip runs from 4 to 80. A very narrow column gives a width of 0, never a negative one.
    QRectF chipRect(int column, int index) const {
        const int left = columnEdge(width(), column) + 4;
        const int right = columnEdge(width(), column + 1) - (column < 6 ? 1 : 0) - 4;
        return QRectF(left, chipsTop() + index * (chipHeight() + 4), std::max(0, right - left), chipHeight());
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QList<QDate> days = m_view->weekDays();
            for (int column = 0; column < days.size(); ++column) {
                // Left edge included, right edge excluded, so a position on a boundary belongs to
                // one column only.
                if (help->pos().x() < columnEdge(width(), column) || help->pos().x() >= columnEdge(width(), column + 1))
                    continue;
                const QList<CalEvent> events = m_view->events(days.at(column));
                for (int i = 0; i < events.size(); ++i) {
                    const QRectF chip = chipRect(column, i);
                    if (chip.contains(help->pos())) {
                        // The chip's rectangle is handed over so that the tip goes away once the
                        // mouse leaves that chip.
                        QToolTip::showText(help->globalPos(), m_view->chipToolTip(events.at(i)), this,
                                           chip.toAlignedRect());
                        return true;
                    }
                }
            }
            // Reached over empty space. The old tip is hidden, and ignoring the event while still
            // returning true lets a parent widget be asked for a tip.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QList<QDate> days = m_view->weekDays();
        const QDate today = m_view->today();
        const QColor accent = m_view->stateColor(EpisodeState::upcoming);
        const QFont labelFont = CalendarStyle::font(9, QFont::DemiBold);
        const QFont nameFont = CalendarStyle::font(9, QFont::Bold);
        const QFont codeFont = CalendarStyle::font(8.5, QFont::DemiBold);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics codeMetrics(codeFont);
        const int labelH = labelHeight();
        const int chipH = chipHeight();
        for (int column = 0; column < 7; ++column) {
            const int left = columnEdge(width(), column);
            const int right = columnEdge(width(), column + 1);
            if (column < 6)
                painter.fillRect(QRect(right - 1, 0, 1, height()), CalendarStyle::ink(0.05));
            // Close to the limits of the date range the week can hold fewer than seven days. Their
            // columns keep the dividing rule but get no label or chips.
            if (column >= days.size())
                continue;
            const QDate day = days.at(column);
            const bool isToday = day == today;
            const int inner = right - left - (column < 6 ? 1 : 0);
            if (isToday)
                painter.fillRect(QRect(left, 0, inner, height()), Palette::withOpacity(accent, 0.05));
            painter.setFont(labelFont);
            // The label is chosen by the day itself, not by the column. Qt numbers Monday 1 to
            // Sunday 7, so the remainder by 7 turns Sunday into 0, the first label.
            painter.setPen(Palette::secondaryInk());
            painter.drawText(QRect(left, 10, inner, labelH), Qt::AlignCenter,
                             CalendarView::weekdayLabels().at(day.dayOfWeek() % 7));
            const QRectF circle(left + (inner - 22) / 2.0, 10 + labelH + 1, 22, 22);
            drawDayNumber(painter, circle, day.day(), isToday, 0.75);

            const QList<CalEvent> events = m_view->events(day);
            for (int i = 0; i < events.size(); ++i) {
                const CalEvent& event = events.at(i);
                const QRectF chip = chipRect(column, i);
                QPainterPath path;
                path.addRoundedRect(chip, 5, 5);
                painter.fillPath(path, Palette::withOpacity(m_view->stateColor(event.state), Palette::chipFillOpacity(true)));
                // Six pixels of inset on each side, matching the offset at which the text is
                // drawn.
                const int textWidth = std::max(0, int(chip.width()) - 12);
                const QStringList nameLines = CalendarView::chipNameLines(event.showName, nameFont, textWidth);
                const int namesHeight = int(nameLines.size()) * nameMetrics.height();
                // Name lines and code are centred as one block. In a chip of 49 with lines of 12
                // and 11, a one-line name makes a block of 25 starting 12 down, and a two-line
                // name one of 37 starting 6 down.
                const int block = namesHeight + 2 + codeMetrics.height();
                const double top = chip.top() + (chipH - block) / 2.0;
                painter.setFont(nameFont);
                painter.setPen(CalendarStyle::ink(1.0));
                for (qsizetype line = 0; line < nameLines.size(); ++line)
                    painter.drawText(QRectF(chip.left() + 6, top + line * nameMetrics.height(), textWidth,
                                            nameMetrics.height()),
                                     Qt::AlignLeft | Qt::AlignVCenter, nameLines.at(line));
                painter.setFont(codeFont);
                painter.setPen(CalendarStyle::ink(0.9));
                painter.drawText(QRectF(chip.left() + 6, top + namesHeight + 2, textWidth, codeMetrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 codeMetrics.elidedText(event.code, Qt::ElideRight, textWidth));
            }
        }
    }

private:
    CalendarView* m_view;
};

// --- the month view: a heading row and the grid of days ---

class CalendarMonthGrid : public QWidget {
public:
    explicit CalendarMonthGrid(CalendarView* view) : m_view(view) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
    }

    // A line and its spacing make a step of 17, which lineBudget() has as a plain number. Changing
    // either constant means changing it there as well, or the lines counted will not match the
    // lines drawn.
    static constexpr int lineHeight = 15;
    static constexpr int lineSpacing = 2;

    int headingHeight() const { return 6 + QFontMetrics(CalendarStyle::font(9, QFont::DemiBold)).height() + 6; }
    // At least one row, so that rowHeight() never divides by zero when there are no dates.
    int rows(const QList<QDate>& dates) const { return std::max<int>(1, int(dates.size() / 7)); }
    double rowHeight(const QList<QDate>& dates) const {
        return std::max(0, height() - headingHeight()) / double(rows(dates));
    }
    // Row tops stay fractional so that all rows share the height evenly, while columns use whole
    // pixel edges. Painting, clicks, tooltips and monthCellRect() all take their geometry from
    // here and must pass the same list of dates.
    QRectF cellRect(const QList<QDate>& dates, int index) const {
        const int row = index / 7;
        const int column = index % 7;
        const double rowH = rowHeight(dates);
        const double top = headingHeight() + row * rowH;
        const int left = columnEdge(width(), column);
        const int right = columnEdge(width(), column + 1);
        return QRectF(left, top, right - left, rowH);
    }
    // Gives -1 over the weekday heading or outside the grid, which callers must check before using
    // the index. QRectF counts its edges as inside, so a point on the border of two cells goes to
    // the earlier one.
    int cellAt(const QList<QDate>& dates, QPointF pos) const {
        for (int i = 0; i < dates.size(); ++i)
            if (cellRect(dates, i).contains(pos))
                return i;
        return -1;
    }
    QSize sizeHint() const override { return QSize(560, 420); }
    QSize minimumSizeHint() const override { return QSize(210, headingHeight() + 4 * 47); }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QList<QDate> dates = m_view->monthGridDates();
            const int index = cellAt(dates, help->pos());
            // Unlike in the week, each day answers with a tip, also an empty one, because a click
            // on it opens its week.
            if (index >= 0) {
                QToolTip::showText(help->globalPos(), m_view->cellToolTip(dates.at(index)), this,
                                   cellRect(dates, index).toAlignedRect());
            } else {
                QToolTip::hideText();
                event->ignore();
            }
            return true;
        }
        return QWidget::event(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const QList<QDate> dates = m_view->monthGridDates();
        // The cell is found from where the button is released, using dates computed at that
        // moment.
        const int index = cellAt(dates, event->position());
        if (index >= 0)
            m_view->openWeek(dates.at(index));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QList<QDate> dates = m_view->monthGridDates();
        const QDate month = m_view->monthStart();
        const QDate today = m_view->today();
        const QColor accent = m_view->stateColor(EpisodeState::upcoming);
        const QColor rule = CalendarStyle::ink(0.05);
        const QFont labelFont = CalendarStyle::font(9, QFont::DemiBold);
        // A seventh of the tab is narrow: a lighter, slightly smaller face and a tight inset keep
        // a dozen letters of a name where bold kept nine.
        const QFont nameFont = CalendarStyle::font(8.5, QFont::DemiBold);
        const QFont moreFont = CalendarStyle::font(8.5, QFont::DemiBold);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics moreMetrics(moreFont);

        painter.setFont(labelFont);
        painter.setPen(Palette::secondaryInk());
        for (int column = 0; column < 7; ++column) {
            const int left = columnEdge(width(), column);
            painter.drawText(QRect(left, 0, columnEdge(width(), column + 1) - left, headingHeight()), Qt::AlignCenter,
                             CalendarView::weekdayLabels().at(column));
        }

        const double rowH = rowHeight(dates);
        const int rowCount = rows(dates);
        for (int index = 0; index < dates.size(); ++index) {
            const QDate day = dates.at(index);
            const QRectF cell = cellRect(dates, index);
            const bool isToday = day == today;
            // The year is compared as well as the month, and the result dims the number and the
            // chips of neighbouring months' days.
            const bool inMonth = day.year() == month.year() && day.month() == month.month();
            if (isToday)
                painter.fillRect(cell, Palette::withOpacity(accent, 0.05));
            const QRectF circle(cell.left() + (cell.width() - 22) / 2.0, cell.top() + 4, 22, 22);
            drawDayNumber(painter, circle, day.day(), isToday, inMonth ? 0.75 : 0.25);

            // One entry per series, so the budget and the "+n more" text count series and not
            // single episodes.
            const QList<CalEvent> events = m_view->monthCellEvents(day);
            if (events.isEmpty())
                continue;
            const CalendarView::LineBudget budget = CalendarView::lineBudget(events.size(), rowH);
            // Lines begin 29 below the cell's top: 4 of margin, the circle of 22 and a gap of 3.
            double y = cell.top() + 4 + 22 + 3;
            const double lineWidth = std::max(0.0, cell.width() - 8);
            // lineBudget() allows a line even in a row too short for it, so the clip keeps it out
            // of the cell below. Restoring drops the clip again; otherwise the next cell's number
            // would be cut away.
            painter.save();
            painter.setClipRect(cell);
            painter.setFont(nameFont);
            for (qsizetype i = 0; i < budget.lines; ++i) {
                const CalEvent& event = events.at(i);
                const QRectF line(cell.left() + 4, y, lineWidth, lineHeight);
                QPainterPath path;
                path.addRoundedRect(line, 5, 5);
                painter.fillPath(path, Palette::withOpacity(m_view->stateColor(event.state), Palette::chipFillOpacity(inMonth)));
                const int textWidth = std::max(0, int(lineWidth) - 8);
                painter.setPen(CalendarStyle::ink(1.0));
                painter.drawText(line.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                 nameMetrics.elidedText(event.showName, Qt::ElideRight, textWidth));
                y += lineHeight + lineSpacing;
            }
            if (budget.more > 0) {
                painter.setFont(moreFont);
                painter.setPen(Palette::quietInk());
                painter.drawText(QRectF(cell.left() + 4, y, lineWidth, moreMetrics.height()), Qt::AlignCenter,
                                 CalendarView::moreText(budget.more));
            }
            painter.restore();
        }

        // The rules come last, over today's tint, with whole pixel positions and no antialiasing
        // so that each stays one sharp pixel. They lie on the last pixel of the row or column
        // before the boundary.
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (int row = 1; row < rowCount; ++row)
            painter.fillRect(QRectF(0, std::floor(headingHeight() + row * rowH) - 1, width(), 1), rule);
        for (int column = 1; column < 7; ++column)
            painter.fillRect(QRect(columnEdge(width(), column) - 1, headingHeight(), 1, height() - headingHeight()), rule);
    }

private:
    CalendarView* m_view;
};

namespace {

// A small square of a state colour.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor colour) : m_colour(colour) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(path, m_colour);
    }

private:
    QColor m_colour;
};

// The legend's strip, with a rule over its top edge.
class LegendStrip : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), CalendarStyle::ink(0.07));
    }
};

} // namespace

// --- the view ---

QString CalendarView::toString(ViewMode mode) {
    // These texts serve as button captions, as part of the buttons' object names and as the input
    // viewModeFromString() accepts, so they have to change together.
    return mode == ViewMode::week ? QStringLiteral("Week") : QStringLiteral("Month");
}

// Matches the exact texts of toString(), including case; anything else gives no value and leaves
// the choice to the caller.
std::optional<CalendarView::ViewMode> CalendarView::viewModeFromString(const QString& text) {
    if (text == QLatin1String("Week"))
        return ViewMode::week;
    if (text == QLatin1String("Month"))
        return ViewMode::month;
    return std::nullopt;
}

// The mode buttons are created in this order, and refresh() pairs buttons with modes by position.
QList<CalendarView::ViewMode> CalendarView::allModes() {
    return {ViewMode::week, ViewMode::month};
}

CalendarView::CalendarView(WatchlistStore& store, QColor gotItColor, QColor upcomingColor, QColor missingColor,
                           QWidget* parent)
    : QWidget(parent), m_store(store), m_gotItColor(gotItColor), m_upcomingColor(upcomingColor),
      m_missingColor(missingColor) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->setSpacing(7);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_title = new CalendarInkLabel(QString(), CalendarStyle::font(13, QFont::Bold), 1.0, header);
    m_title->setObjectName(QStringLiteral("calendarTitle"));
    row->addWidget(m_title);
    row->addStretch(1);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(3);
    for (ViewMode mode : allModes()) {
        auto* button = new CapsuleToggle(toString(mode), 9, 3, 0.06, header);
        button->setObjectName(QStringLiteral("calendarMode") + toString(mode));
        connect(button, &QAbstractButton::clicked, this, [this, mode] { setMode(mode); });
        modes->addWidget(button);
        m_modeButtons.append(button);
    }
    row->addLayout(modes);
    auto* nav = new QHBoxLayout;
    nav->setSpacing(6);
    auto* previous = new CalendarSymbolButton(QStringLiteral("chevron-left"), QSize(11, 11), QSize(20, 20), 0.5, header);
    previous->setObjectName(QStringLiteral("calendarPrevious"));
    connect(previous, &QAbstractButton::clicked, this, [this] { step(-1); });
    auto* todayButton = new CalendarTextButton(QStringLiteral("Today"), CalendarStyle::font(10, QFont::Medium), 0.6, header);
    todayButton->setObjectName(QStringLiteral("calendarToday"));
    connect(todayButton, &QAbstractButton::clicked, this, [this] { goToToday(); });
    auto* next = new CalendarSymbolButton(QStringLiteral("chevron-right"), QSize(11, 11), QSize(20, 20), 0.5, header);
    next->setObjectName(QStringLiteral("calendarNext"));
    connect(next, &QAbstractButton::clicked, this, [this] { step(1); });
    nav->addWidget(previous);
    nav->addWidget(todayButton);
    nav->addWidget(next);
    row->addLayout(nav);
    headerLayout->addLayout(row);
    headerLayout->addWidget(new CalendarInkLabel(QStringLiteral("Dates are sourced from TMDB and can sometimes be off by a day."),
                                         CalendarStyle::font(9, QFont::Medium), 0.55, header));
    outer->addWidget(header);
    outer->addWidget(new InkRule(0.07, this));

    m_stack = new QStackedWidget(this);
    m_week = new CalendarWeekGrid(this);
    m_weekScroll = new QScrollArea(m_stack);
    m_weekScroll->setFrameShape(QFrame::NoFrame);
    m_weekScroll->setWidgetResizable(true);
    m_weekScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_weekScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StockStyle::scrollBars(m_weekScroll);
    m_weekScroll->viewport()->setAutoFillBackground(false);
    m_weekScroll->setWidget(m_week);
    // Has to follow setWidget(), which turns background filling on for the widget it is given.
    m_week->setAutoFillBackground(false);
    m_month = new CalendarMonthGrid(this);
    // The order sets the page numbers that refresh() switches between: 0 for the week, 1 for the
    // month.
    m_stack->addWidget(m_weekScroll);
    m_stack->addWidget(m_month);
    outer->addWidget(m_stack, 1);

    auto* legend = new LegendStrip;
    legend->setParent(this);
    auto* legendLayout = new QHBoxLayout(legend);
    legendLayout->setContentsMargins(16, 8, 16, 8);
    legendLayout->setSpacing(14);
    const std::pair<QColor, QString> items[] = {{m_gotItColor, QStringLiteral("Got it")},
                                                {m_upcomingColor, QStringLiteral("Upcoming")},
                                                {m_missingColor, QStringLiteral("Missing")}};
    for (const auto& [colour, label] : items) {
        auto* item = new QHBoxLayout;
        item->setSpacing(5);
        item->addWidget(new Swatch(colour));
        item->addWidget(new CalendarInkLabel(label, CalendarStyle::font(9, QFont::Medium), 0.55, legend));
        legendLayout->addLayout(item);
    }
    legendLayout->addStretch(1);
    outer->addWidget(legend);

    // Kept behind another tab, the grids are laid out again once, when the tab comes back.
    auto* shown = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_store, &WatchlistStore::calendarEventsChanged, this, [this, shown] {
        // Marked at once and not inside the delayed refresh, so a lookup made while the view is
        // hidden already sees the new events.
        m_dayIndexStale = true;
        shown->request();
    });
    // Gives title, buttons and grids their first content; it must come after all of them have been
    // created.
    refresh();
}

QDate CalendarView::today() const {
    // Reads the store's clock rather than the system's, so a store with a fixed time yields a
    // fixed calendar.
    return m_store.now().toLocalTime().date();
}

// Groups the whole event list by local day once, so that painting and tooltips look days up
// instead of scanning the list each time. It costs nothing while the index is fresh.
void CalendarView::ensureDayIndex() const {
    if (!m_dayIndexStale)
        return;
    m_dayIndexStale = false;
    ++m_dayIndexBuilds;
    m_dayIndex.clear();
    const QList<CalEvent>& all = m_store.calendarEvents();
    // Room for one day per two events; it only saves rehashing, and the hash grows if there are
    // more days.
    m_dayIndex.reserve(all.size() / 2 + 1);
    for (const CalEvent& event : all)
        m_dayIndex[calendarLocalDay(event.date)].append(event);
    // Each day is sorted after grouping. Because the sort is stable, episodes with the same series
    // name keep the order they have in the store's list.
    for (auto it = m_dayIndex.begin(); it != m_dayIndex.end(); ++it)
        if (it->size() > 1)
            *it = sortedByName(std::move(*it));
}

// Rebuilds even when the index is fresh, unlike ensureDayIndex().
void CalendarView::buildDayIndex() {
    m_dayIndexStale = true;
    ensureDayIndex();
}

QList<CalEvent> CalendarView::events(QDate on) const {
    ensureDayIndex();
    // A day without events gives an empty list and adds no entry to the index.
    return m_dayIndex.value(on);
}

QList<CalEvent> CalendarView::monthCellEvents(QDate on) const {
    return mostSeverePerSeries(events(on));
}

QList<QDate> CalendarView::weekDays() const {
    // Worked out from the current day on each call, so an offset of 0 stays on the present week
    // when midnight passes.
    return weekDaysFor(today(), m_weekOffset);
}

QDate CalendarView::monthStart() const {
    return monthStartFor(today(), m_monthOffset);
}

QList<QDate> CalendarView::monthGridDates() const {
    return monthGridDatesFor(monthStart());
}

QString CalendarView::weekTitle() const {
    return weekTitleFor(weekDays());
}

QString CalendarView::monthTitle() const {
    return monthTitleFor(monthStart(), today());
}

void CalendarView::setMode(ViewMode mode) {
    m_mode = mode;
    refresh();
}

// Pages only the visible mode; the other keeps its place for when it is shown again.
void CalendarView::step(int by) {
    if (m_mode == ViewMode::month)
        m_monthOffset += by;
    else
        m_weekOffset += by;
    refresh();
}

void CalendarView::goToToday() {
    if (m_mode == ViewMode::month)
        m_monthOffset = 0;
    else
        m_weekOffset = 0;
    refresh();
}

// Turns the clicked day into a week offset before switching. The month offset is untouched, so
// going back to the month view shows the month the click came from.
void CalendarView::openWeek(QDate containing) {
    m_weekOffset = weekOffsetFor(today(), containing);
    m_mode = ViewMode::week;
    refresh();
}

QColor CalendarView::stateColor(EpisodeState state) const {
    switch (state) {
    case EpisodeState::gotIt:
        return m_gotItColor;
    case EpisodeState::upcoming:
        return m_upcomingColor;
    case EpisodeState::missing:
        return m_missingColor;
    }
    return m_upcomingColor;
}

QString CalendarView::chipToolTip(const CalEvent& event) const {
    // The tip is rich text, so a name like "Salt & Signal" must have its ampersand escaped to
    // appear as written.
    return richLines({(event.showName + QStringLiteral(" — ") + event.code).toHtmlEscaped()});
}

QString CalendarView::cellToolTip(QDate day) const {
    // Uses the same merged list as the cell, so the tip also names the series hidden behind "+n
    // more". The empty line added below sets the hint apart from the names.
    const QList<CalEvent> cell = monthCellEvents(day);
    if (cell.isEmpty())
        return QStringLiteral("Open this week");
    QStringList lines;
    for (const CalEvent& event : cell)
        lines.append(event.showName.toHtmlEscaped());
    lines.append(QString());
    lines.append(QStringLiteral("Click to open this week"));
    return richLines(lines);
}

QWidget* CalendarView::weekGrid() const {
    return m_week;
}

QWidget* CalendarView::monthGrid() const {
    return m_month;
}

QRect CalendarView::monthCellRect(QDate day) const {
    const QList<QDate> dates = monthGridDates();
    const qsizetype index = dates.indexOf(day);
    // In the month grid's own coordinates, and a null rectangle when the day is not among the
    // dates shown.
    return index < 0 ? QRect() : m_month->cellRect(dates, int(index)).toAlignedRect();
}

double CalendarView::monthRowHeight() const {
    return m_month->rowHeight(monthGridDates());
}

void CalendarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restored window. Only a show made
    // by the application asks the store for a refresh.
    if (!event->spontaneous())
        m_store.requestCalendarRefresh(false);
    // Kept off screen over midnight: the grids and the title follow the new day.
    if (today() != m_drawnDay)
        refresh();
}

// Remembers the day it draws for, which showEvent() compares with the current one. Both grids are
// updated whichever is visible, so the hidden one is ready when the mode changes.
void CalendarView::refresh() {
    m_drawnDay = today();
    m_title->setText(m_mode == ViewMode::week ? weekTitle() : monthTitle());
    const QList<ViewMode> modes = allModes();
    for (qsizetype i = 0; i < modes.size(); ++i)
        m_modeButtons.at(i)->setSelected(modes.at(i) == m_mode);
    m_stack->setCurrentIndex(m_mode == ViewMode::week ? 0 : 1);
    m_week->relayout();
    m_month->update();
}

// --- the rules ---

const QStringList& CalendarView::weekdayLabels() {
    // Sunday comes first, so that the position equals dayOfWeek() % 7 and also the column in both
    // grids.
    static const QStringList labels{QStringLiteral("SUN"), QStringLiteral("MON"), QStringLiteral("TUE"),
                                    QStringLiteral("WED"), QStringLiteral("THU"), QStringLiteral("FRI"),
                                    QStringLiteral("SAT")};
    return labels;
}

QDate CalendarView::startOfWeek(QDate date) {
    if (!date.isValid())
        return date;
    // Goes back by the days since Sunday: Wednesday 11 March 2026 is day 3 and gives Sunday 8
    // March, while a Sunday goes back 0 and stays. If that leaves the valid range, the date itself
    // is returned.
    const QDate sunday = date.addDays(-(date.dayOfWeek() % 7));
    return sunday.isValid() ? sunday : date;
}

// From Saturday 14 March 2026, an offset of -1 reaches 7 March and so the week of 1 to 7 March. An
// offset beyond the date range falls back to today's week, and days that are not valid are left
// out, so the list can be shorter than seven.
QList<QDate> CalendarView::weekDaysFor(QDate today, int weekOffset) {
    QDate reference = today.addDays(qint64(weekOffset) * 7);
    if (!reference.isValid())
        reference = today;
    const QDate start = startOfWeek(reference);
    QList<QDate> days;
    for (int i = 0; i < 7; ++i) {
        const QDate day = start.addDays(i);
        if (day.isValid())
            days.append(day);
    }
    return days;
}

QDate CalendarView::monthStartFor(QDate today, int monthOffset) {
    // addMonths() shortens the day where needed, so 31 March less one month is the end of February
    // and no month is skipped. Only then is the day set to the 1st.
    QDate reference = today.addMonths(monthOffset);
    if (!reference.isValid())
        reference = today;
    const QDate first(reference.year(), reference.month(), 1);
    return first.isValid() ? first : reference;
}

QList<QDate> CalendarView::monthGridDatesFor(QDate monthStart) {
    if (!monthStart.isValid())
        return {};
    // The days of the previous month shown before the 1st. March 2026 starts on a Sunday, so the
    // lead is 0 and (0 + 31 + 6) / 7 gives 5 rows, running on to 4 April; a month of 31 days
    // starting on a Saturday has a lead of 6 and needs 6 rows.
    const int lead = monthStart.dayOfWeek() % 7;
    const int days = monthStart.daysInMonth() > 0 ? monthStart.daysInMonth() : 30;
    const int rows = (lead + days + 6) / 7;
    QDate first = monthStart.addDays(-lead);
    if (!first.isValid())
        first = monthStart;
    QList<QDate> dates;
    dates.reserve(rows * 7);
    for (int i = 0; i < rows * 7; ++i) {
        const QDate day = first.addDays(i);
        if (day.isValid())
            dates.append(day);
    }
    return dates;
}

QString CalendarView::weekTitleFor(const QList<QDate>& days) {
    if (days.isEmpty())
        return QStringLiteral("This Week");
    // Month names follow the user's locale, but month and day keep this fixed order, as in "Mar 8
    // – Mar 14".
    const QLocale locale;
    const QString format = QStringLiteral("MMM d");
    return locale.toString(days.first(), format) + QStringLiteral(" – ") + locale.toString(days.last(), format);
}

QString CalendarView::monthTitleFor(QDate monthStart, QDate today) {
    const QString name = QLocale().standaloneMonthName(monthStart.month());
    // The year is added only when it differs from today's, so paging back from March to December
    // shows which December it is.
    if (monthStart.year() == today.year())
        return name;
    return name + u' ' + QString::number(monthStart.year());
}

// Counts between the Sundays of both weeks, not between the days. From Saturday 14 March 2026 to
// Sunday 15 March is one day, but the Sundays are 7 apart and the offset is 1; Wednesday 25
// February gives -14 days and so -2. An invalid date gives 0, the current week.
int CalendarView::weekOffsetFor(QDate today, QDate containing) {
    const QDate from = startOfWeek(today);
    const QDate to = startOfWeek(containing);
    if (!from.isValid() || !to.isValid())
        return 0;
    return int(std::lround(double(from.daysTo(to)) / 7.0));
}

QList<CalEvent> CalendarView::sortedByName(QList<CalEvent> events) {
    if (events.size() < 2)
        return events;
    // Keys are composed once per event rather than in each comparison. Sorting positions instead
    // of events means the comparisons never touch an event that is being moved.
    QList<QString> keys;
    keys.reserve(events.size());
    for (const CalEvent& event : std::as_const(events))
        keys.append(canonical(event.showName));
    QList<qsizetype> order(events.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return codePointLess(keys.at(a), keys.at(b)); });
    QList<CalEvent> sorted;
    sorted.reserve(events.size());
    // Each position occurs once in the order, so no event is moved from twice.
    for (qsizetype i : order)
        sorted.append(std::move(events[i]));
    return sorted;
}

QList<CalEvent> CalendarView::mostSeverePerSeries(const QList<CalEvent>& dayEvents) {
    QList<CalEvent> held;
    // Maps a series to its place in the held list. The size is read before the append, so it is
    // the index the new event is about to take.
    QHash<QUuid, qsizetype> slot;
    for (const CalEvent& event : dayEvents) {
        const auto it = slot.constFind(event.showID);
        if (it == slot.constEnd()) {
            slot.insert(event.showID, held.size());
            held.append(event);
        } else if (severity(event.state) > severity(held.at(*it).state)) {
            // Only a strictly worse state takes over the place, so of two equally severe episodes
            // the first stays. A missing episode 3 and a got episode 4 leave episode 3.
            held[*it] = event;
        }
    }
    return sortedByName(std::move(held));
}

CalendarView::LineBudget CalendarView::lineBudget(qsizetype count, double rowHeight) {
    // A row of 82 has room for trunc(51 / 17) = 3 lines, and a lower row still counts as one.
    // Three events then all fit, while seven give two lines and "+5 more", because the text takes
    // the place of the last line. As it replaces a line, it stands for at least two events; with
    // room for one line, two events show only "+2 more".
    const qsizetype maxLines = std::max<qsizetype>(1, qsizetype(std::trunc((rowHeight - 31) / 17)));
    if (count > maxLines)
        return {maxLines - 1, count - (maxLines - 1)};
    return {count, 0};
}

QStringList CalendarView::chipNameLines(const QString& name, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // A name that fits is returned as a single line. Without any width the text is elided to
    // nothing wider than 0 and the layout below is skipped.
    if (width <= 0 || metrics.horizontalAdvance(name) <= width)
        return {metrics.elidedText(name, Qt::ElideRight, std::max(0, width))};
    QTextLayout layout(name, font);
    QTextOption option;
    // Breaks between words where possible and inside a word only when it is wider than the line,
    // so a long single word still fills the first line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    // Only the first line is laid out; what remains is elided to make the second. Trimming drops
    // the space at the break, and if nothing but space remained, one line is returned. The result
    // never exceeds the two lines chipHeight() has room for.
    const QString head = name.left(first.textLength()).trimmed();
    const QString rest = name.mid(first.textLength()).trimmed();
    if (rest.isEmpty())
        return {head};
    return {head, metrics.elidedText(rest, Qt::ElideRight, width)};
}

QString CalendarView::moreText(qsizetype count) {
    return QStringLiteral("+%1 more").arg(count);
}
