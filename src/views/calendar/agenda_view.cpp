#include "views/calendar/agenda_view.h"

#include "views/calendar/calendar_view.h"
#include "views/calendar/calendar_widgets.h"
#include "views/shared/palette_colors.h"
#include "views/shared/stock_style.h"

#include <QGridLayout>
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
        m_sections.append(section);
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
    QList<CalEvent> day;
    for (const CalEvent& event : m_store.calendarEvents()) {
        const QDate date =
            event.date.timeSpec() == Qt::LocalTime ? event.date.date() : event.date.toLocalTime().date();
        if (date == on)
            day.append(event);
    }
    return CalendarView::sortedByName(std::move(day));
}

QString AgendaView::dayLabel(int offset, QDate date) {
    if (offset == 0)
        return QStringLiteral("Today");
    if (offset == 1)
        return QStringLiteral("Tomorrow");
    return QLocale().toString(date, QStringLiteral("dddd"));
}

void AgendaView::rebuild() {
    const QList<QDate> shown = days();
    for (int i = 0; i < m_sections.size(); ++i) {
        QWidget* section = m_sections.at(i);
        auto* layout = static_cast<QVBoxLayout*>(section->layout());
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QDate day = shown.value(i);
        auto* header = new CalendarInkLabel(dayLabel(i, day) + QStringLiteral(", ") +
                                        QLocale().toString(day, QStringLiteral("MMM d")),
                                    CalendarStyle::font(11, QFont::DemiBold), 0.9, section);
        header->setObjectName(QStringLiteral("agendaDayHeader"));
        layout->addWidget(header);
        const QList<CalEvent> events = this->events(day);
        if (events.isEmpty()) {
            auto* dash = new CalendarInkLabel(QStringLiteral("—"), CalendarStyle::font(10), 0.2, section);
            dash->setObjectName(QStringLiteral("agendaEmptyDay"));
            dash->setContentsMargins(2, 0, 0, 0);
            layout->addWidget(dash);
        }
        for (const CalEvent& event : events) {
            auto* row = new QWidget(section);
            row->setObjectName(QStringLiteral("agendaEvent"));
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 2, 0, 2);
            rowLayout->setSpacing(1);
            auto* name =
                new AgendaElidedLabel(event.showName, CalendarStyle::font(11, QFont::Medium), 0.85, row);
            name->setObjectName(QStringLiteral("agendaEventName"));
            auto* code = new CalendarInkLabel(event.code, CalendarStyle::font(10, QFont::DemiBold), 1.0, row);
            code->setObjectName(QStringLiteral("agendaEventCode"));
            // The state's hue as text: the light theme's deeper shade of it.
            code->setColour(event.state == EpisodeState::gotIt      ? Palette::okText()
                            : event.state == EpisodeState::upcoming ? Palette::accentText()
                                                                    : Palette::missingText());
            rowLayout->addWidget(name);
            rowLayout->addWidget(code);
            layout->addWidget(row);
        }
        // Shown now, so that the size hint below counts them before the next event-loop turn.
        for (QWidget* child : section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->show();
        layout->invalidate();
        section->updateGeometry();
    }
    m_days->widget()->layout()->invalidate();
    m_days->widget()->updateGeometry();
    relayout();
}

void AgendaView::relayout() {
    m_days->updateGeometry();
    m_daysCard->layout()->invalidate();
    m_daysCard->updateGeometry();
    layout()->invalidate();
    updateGeometry();
    Q_EMIT contentChanged();
}

int AgendaView::fittingHeight(int width) const {
    return std::max(layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : 0, sizeHint().height());
}

void AgendaView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_store.requestCalendarRefresh(false);
}
