#include "views/calendar/agenda_view.h"

#include "views/calendar/calendar_view.h"
#include "views/calendar/calendar_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/stock_style.h"

#include <QGridLayout>
#include <QMultiHash>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// A card: filled in the card colour, clipped to its rounded shape, outlined in the outline colour.
class Bubble : public QWidget {
public:
    Bubble(double radius, bool filled, QWidget* parent) : QWidget(parent), m_radius(radius), m_filled(filled) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        if (m_filled)
            painter.fillPath(path, Palette::paper());
        painter.strokePath(path, QPen(Palette::outline(), 1));
    }

private:
    double m_radius;
    bool m_filled;
};

// A one-line label cut at the end with an ellipsis where it does not fit.
class AgendaElidedLabel : public CalendarInkLabel {
public:
    using CalendarInkLabel::CalendarInkLabel;
    QSize minimumSizeHint() const override { return QSize(0, CalendarInkLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, CalendarInkLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// The days: as tall as all of them when there is room, scrolling when the panel is held shorter.
class AgendaDaysArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override { return QSize(0, 48); }
};

} // namespace

AgendaView::AgendaView(WatchlistStore& store, std::function<void()> onClose, QColor gotItColor, QColor upcomingColor,
                       QColor missingColor, double gap, double titleGap, double radius, double dayRadius,
                       double dayInset, QWidget* parent)
    : QWidget(parent), m_store(store), m_onClose(std::move(onClose)), m_gotItColor(gotItColor),
      m_upcomingColor(upcomingColor), m_missingColor(missingColor), m_dayRadius(dayRadius) {
    setFixedWidth(208);
    auto* outer = new QVBoxLayout(this);
    const int g = int(std::lround(gap));
    outer->setContentsMargins(g, 0, g, g);
    outer->setSpacing(0);

    auto* titleCard = new Bubble(radius, true, this);
    auto* titleLayout = new QGridLayout(titleCard);
    titleLayout->setContentsMargins(12, 8, 12, 8);
    auto* title = new CalendarInkLabel(QStringLiteral("Week at a glance"), CalendarStyle::font(12, QFont::Bold), 1.0, titleCard);
    title->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(title, 0, 0, Qt::AlignCenter);
    // Ink at the opacity of the palette's close symbol.
    auto* close = new CalendarSymbolButton(QStringLiteral("close-circle-fill"), QSize(12, 12), QSize(14, 14),
                                           Palette::closeSymbol().alphaF(), titleCard);
    close->setObjectName(QStringLiteral("agendaClose"));
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    titleLayout->addWidget(close, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // While the store still waits for answers, the days may yet fill: an empty day is not yet
    // a day without episodes.
    m_loading = new CalendarInkLabel(QStringLiteral("Loading…"), CalendarStyle::font(10), 0.45, titleCard);
    m_loading->setObjectName(QStringLiteral("agendaLoading"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setVisible(m_store.isCalendarLoading());
    titleLayout->addWidget(m_loading, 1, 0, Qt::AlignCenter);
    outer->addWidget(titleCard);
    outer->addSpacing(int(std::lround(titleGap)));

    m_daysCard = new Bubble(radius, true, this);
    auto* cardLayout = new QVBoxLayout(m_daysCard);
    const int inset = int(std::lround(dayInset));
    cardLayout->setContentsMargins(inset, 6, inset, 6);
    auto* area = new AgendaDaysArea(m_daysCard);
    area->setObjectName(QStringLiteral("agendaDays"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    StockStyle::scrollBars(area);
    auto* days = new QWidget;
    auto* daysLayout = new QVBoxLayout(days);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    // Each day has its own outline: with no gap two outlines would merge into one thick bar.
    daysLayout->setSpacing(4);
    for (int i = 0; i < 7; ++i) {
        auto* section = new Bubble(m_dayRadius, false, days);
        section->setObjectName(QStringLiteral("agendaDay"));
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(8, 6, 8, 6);
        sectionLayout->setSpacing(3);
        daysLayout->addWidget(section);
        ShownDay shown;
        shown.section = section;
        m_shown.append(shown);
    }
    area->setWidget(days);
    // The card's own fill shows through, as it did before the days could scroll.
    days->setAutoFillBackground(false);
    m_days = area;
    cardLayout->addWidget(area);
    outer->addWidget(m_daysCard);

    connect(&m_store, &WatchlistStore::calendarEventsChanged, this, &AgendaView::rebuild);
    connect(&m_store, &WatchlistStore::calendarLoadingChanged, this, [this] {
        m_loading->setVisible(m_store.isCalendarLoading());
        QWidget* titleCard = m_loading->parentWidget();
        titleCard->layout()->invalidate();
        titleCard->updateGeometry();
        relayout();
    });
    rebuild();
}

QList<QDate> AgendaView::days() const {
    const QDate today = m_store.now().toLocalTime().date();
    QList<QDate> days;
    for (int i = 0; i < 7; ++i)
        days.append(today.addDays(i));
    return days;
}

QList<CalEvent> AgendaView::events(QDate on) const {
    return weekEvents({on}).constFirst();
}

QList<QList<CalEvent>> AgendaView::weekEvents(const QList<QDate>& days) const {
    QList<QList<CalEvent>> week(days.size());
    if (days.isEmpty())
        return week;
    // The days are consecutive: an event's place is its distance from the first.
    const QDate first = days.constFirst();
    for (const CalEvent& event : m_store.calendarEvents()) {
        const QDate date =
            event.date.timeSpec() == Qt::LocalTime ? event.date.date() : event.date.toLocalTime().date();
        const qint64 at = first.daysTo(date);
        if (at >= 0 && at < days.size())
            week[at].append(event);
    }
    for (QList<CalEvent>& day : week)
        day = CalendarView::sortedByName(std::move(day));
    return week;
}

QString AgendaView::dayLabel(int offset, QDate date) {
    if (offset == 0)
        return QStringLiteral("Today");
    if (offset == 1)
        return QStringLiteral("Tomorrow");
    return QLocale().toString(date, QStringLiteral("dddd"));
}

void AgendaView::rebuild() {
    // While the calendar loads it is published every quarter second, mostly with a few series
    // more: rows that stay are kept, so a publish costs what it changes, not the whole week.
    const QList<QDate> shown = days();
    const QList<QList<CalEvent>> week = weekEvents(shown);
    bool changed = false;
    for (int i = 0; i < m_shown.size(); ++i)
        changed |= showDay(m_shown[i], i, shown.value(i), week.value(i));
    if (!changed)
        return;
    m_days->widget()->layout()->invalidate();
    m_days->widget()->updateGeometry();
    relayout();
}

namespace {

QColor codeColour(EpisodeState state) {
    // The state's hue as text: the light theme's deeper shade of it.
    return state == EpisodeState::gotIt      ? Palette::okText()
           : state == EpisodeState::upcoming ? Palette::accentText()
                                             : Palette::missingText();
}

} // namespace

AgendaView::ShownEvent AgendaView::makeRow(QWidget* section, const CalEvent& event) const {
    ShownEvent shown{event.showID, event.code, event.showName, event.state};
    shown.row = new QWidget(section);
    shown.row->setObjectName(QStringLiteral("agendaEvent"));
    auto* rowLayout = new QVBoxLayout(shown.row);
    rowLayout->setContentsMargins(0, 2, 0, 2);
    rowLayout->setSpacing(1);
    shown.nameLabel = new AgendaElidedLabel(event.showName, CalendarStyle::font(11, QFont::Medium), 0.85, shown.row);
    shown.nameLabel->setObjectName(QStringLiteral("agendaEventName"));
    shown.codeLabel = new CalendarInkLabel(event.code, CalendarStyle::font(10, QFont::DemiBold), 1.0, shown.row);
    shown.codeLabel->setObjectName(QStringLiteral("agendaEventCode"));
    shown.codeLabel->setColour(codeColour(event.state));
    rowLayout->addWidget(shown.nameLabel);
    rowLayout->addWidget(shown.codeLabel);
    return shown;
}

bool AgendaView::showDay(ShownDay& day, int offset, QDate date, const QList<CalEvent>& events) {
    auto* layout = static_cast<QVBoxLayout*>(day.section->layout());
    bool changed = false;
    const QString header = dayLabel(offset, date) + QStringLiteral(", ") + QLocale().toString(date, QStringLiteral("MMM d"));
    if (!day.header) {
        day.header = new CalendarInkLabel(header, CalendarStyle::font(11, QFont::DemiBold), 0.9, day.section);
        day.header->setObjectName(QStringLiteral("agendaDayHeader"));
        layout->insertWidget(0, day.header);
        day.header->show();
        changed = true;
    } else if (day.header->text() != header) {
        day.header->setText(header); // past midnight
    }

    // A row is the same while its series and episode are: its name and state change in place.
    QMultiHash<std::pair<QUuid, QString>, qsizetype> kept;
    for (qsizetype i = 0; i < day.rows.size(); ++i)
        kept.insert({day.rows[i].showID, day.rows[i].code}, i);
    QList<ShownEvent> rows;
    rows.reserve(events.size());
    QList<bool> stays(day.rows.size(), false);
    // The layout's order holds while the kept rows keep their order and new ones only follow them.
    bool inOrder = true;
    qsizetype lastKept = -1;
    bool added = false;
    for (const CalEvent& event : events) {
        const auto found = kept.find({event.showID, event.code});
        if (found == kept.end()) {
            rows.append(makeRow(day.section, event));
            added = true;
            continue;
        }
        const qsizetype at = *found;
        kept.erase(found);
        stays[at] = true;
        inOrder = inOrder && !added && at > lastKept;
        lastKept = at;
        ShownEvent shown = day.rows.at(at);
        if (shown.name != event.showName) {
            shown.name = event.showName;
            shown.nameLabel->setText(event.showName);
        }
        if (shown.state != event.state) {
            shown.state = event.state;
            shown.codeLabel->setColour(codeColour(event.state));
        }
        rows.append(std::move(shown));
    }
    for (qsizetype i = 0; i < day.rows.size(); ++i) {
        if (!stays[i]) {
            delete day.rows[i].row; // leaves the layout with it
            changed = true;
        }
    }
    day.rows = std::move(rows);
    if (added || !inOrder || day.rows.isEmpty() != (day.dash != nullptr)) {
        // The items under the header again, in the new order; kept rows stay the widgets they are.
        while (layout->count() > 1)
            delete layout->takeAt(layout->count() - 1);
        if (day.rows.isEmpty() && !day.dash) {
            auto* dash = new CalendarInkLabel(QStringLiteral("—"), CalendarStyle::font(10), 0.2, day.section);
            dash->setObjectName(QStringLiteral("agendaEmptyDay"));
            dash->setContentsMargins(2, 0, 0, 0);
            day.dash = dash;
        } else if (!day.rows.isEmpty() && day.dash) {
            delete day.dash;
            day.dash = nullptr;
        }
        if (day.dash) {
            layout->addWidget(day.dash);
            day.dash->show();
        }
        for (const ShownEvent& shown : std::as_const(day.rows)) {
            layout->addWidget(shown.row);
            // The children in the order shown, as when every row was built in it.
            if (!inOrder)
                shown.row->raise();
            // Shown now, so that the size hint below counts them before the next event-loop turn.
            shown.row->show();
        }
        changed = true;
    }
    if (changed) {
        layout->invalidate();
        day.section->updateGeometry();
    }
    return changed;
}

void AgendaView::relayout() {
    m_days->updateGeometry();
    m_daysCard->layout()->invalidate();
    m_daysCard->updateGeometry();
    layout()->invalidate();
    updateGeometry();
    // Refitting the panel lays the whole window out again: only when the height changed.
    const int height = fittingHeight(width());
    if (height == m_toldHeight)
        return;
    m_toldHeight = height;
    Q_EMIT contentChanged();
}

int AgendaView::fittingHeight(int width) const {
    return std::max(layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : 0, sizeHint().height());
}

bool AgendaView::event(QEvent* event) {
    // Kept rows outlive a theme change: their state colours are the theme's own.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        for (const ShownDay& day : std::as_const(m_shown))
            for (const ShownEvent& shown : day.rows)
                shown.codeLabel->setColour(codeColour(shown.state));
    }
    return QWidget::event(event);
}

void AgendaView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_store.requestCalendarRefresh(false);
}
