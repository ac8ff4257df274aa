#include "app/agenda_panel.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/rounded_mask.h"

#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "views/calendar_test_helpers.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace tst_agenda_panel {

namespace {

// Counts the resizes a widget is given.
class ResizeCounter : public QObject {
public:
    explicit ResizeCounter(QWidget* watched) { watched->installEventFilter(this); }
    int resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            ++resizes;
        return false;
    }
};

// A heavy user's week: `count` series, one episode each, spread over the seven days.
QList<CalEvent> busyWeek(int count) {
    QList<CalEvent> events;
    for (int i = 0; i < count; ++i)
        events.append(calEvent(QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0'))),
                               QStringLiteral("Series %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("S01E01"),
                               QDate(2026, 3, 14).addDays(i % 7)));
    return events;
}

} // namespace

class AgendaPanelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The agenda's refresh at opening lands while the panel is open: the panel takes the new
    // height and its top stays under the tray item, or its bottom above an item at the bottom.
    // Without a compositor its rounded mask follows.
    void refitsWhenTheWeekArrives_data() {
        QTest::addColumn<bool>("aboveItem");
        QTest::newRow("under the item") << false;
        QTest::newRow("above the item") << true;
    }
    void refitsWhenTheWeekArrives() {
        QFETCH(bool, aboveItem);
        ScopedTimeZone zone("UTC");
        RoundedMask::setCompositingForTesting(false);
        CalendarViewStore store; // Saturday 14 March 2026
        auto* view = new AgendaView(*store, {}, Qt::green, Qt::blue, Qt::red, 6, 8, 12, 10, 6);
        AgendaPanel panel(view);
        panel.move(300, aboveItem ? 780 - panel.height() : 24);
        if (aboveItem)
            panel.setBottomAnchor(780);
        panel.show();
        QCoreApplication::processEvents();
        const int opened = panel.height();
        QCOMPARE(opened, view->sizeHint().height());
        const int top = panel.geometry().top();
        const auto edgeKept = [&] {
            return aboveItem ? panel.y() + panel.height() == 780 : panel.geometry().top() == top;
        };

        QList<CalEvent> events;
        const QDate today(2026, 3, 14);
        const int offsets[] = {0, 0, 0, 1, 1, 3, 3, 3, 5, 5};
        for (int i = 0; i < 10; ++i)
            events.append(calEvent(QUuid::createUuid(), QStringLiteral("Series %1").arg(i), QStringLiteral("S01E%1").arg(i + 1),
                                   today.addDays(offsets[i])));
        store->setCalendarEvents(events);
        QCOMPARE(panel.height(), view->sizeHint().height());
        QVERIFY(panel.height() > opened);
        QCoreApplication::processEvents();
        QCOMPARE(panel.height(), view->sizeHint().height());
        QVERIFY(edgeKept());
        QCOMPARE(panel.width(), AgendaPanel::kWidth);
        QVERIFY(panel.mask().contains(QPoint(AgendaPanel::kWidth / 2, panel.height() - 1)));
        QVERIFY(!panel.mask().contains(QPoint(AgendaPanel::kWidth - 1, panel.height() - 1)));
        // Every day section lies inside the panel.
        for (const QWidget* section : view->findChildren<QWidget*>(QStringLiteral("agendaDay")))
            QVERIFY(section->mapTo(&panel, QPoint(0, section->height())).y() <= panel.height());

        // And shrinks back when the week empties.
        store->setCalendarEvents({});
        QCOMPARE(panel.height(), opened);
        QVERIFY(edgeKept());
        RoundedMask::setCompositingForTesting(std::nullopt);
    }

    // The calendar publishes again and again while it loads: the panel is not refit while the
    // week keeps its height, and its days keep their scroll position; a taller week refits it.
    void aPublishRefitsOnlyWhenTheHeightChanges_data() {
        QTest::addColumn<int>("series");
        QTest::newRow("a short week") << 12;
        QTest::newRow("a long week that scrolls") << 110;
    }
    void aPublishRefitsOnlyWhenTheHeightChanges() {
        QFETCH(int, series);
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026
        QList<CalEvent> week = busyWeek(series);
        store->setCalendarEvents(week);
        auto* view = new AgendaView(*store, {}, Qt::green, Qt::blue, Qt::red, 6, 8, 12, 10, 6);
        AgendaPanel panel(view);
        panel.move(300, panel.screen()->availableGeometry().top());
        panel.show();
        QCoreApplication::processEvents();
        auto* days = view->findChild<QScrollArea*>(QStringLiteral("agendaDays"));
        QScrollBar* bar = days->verticalScrollBar();
        const bool scrolls = bar->maximum() > 0;
        QCOMPARE(scrolls, series > 100);
        if (scrolls)
            bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        const int height = panel.height();
        const ResizeCounter panelResizes(&panel);
        const ResizeCounter viewResizes(view);
        QSignalSpy refits(view, &AgendaView::contentChanged);

        // One series' episode changes, another's is downloaded now.
        for (CalEvent& event : week)
            event.id = QUuid::createUuid();
        week[3].code = QStringLiteral("S01E02");
        week[5].state = EpisodeState::gotIt;
        store->setCalendarEvents(week);
        QCoreApplication::processEvents();
        QCOMPARE(refits.size(), 0);
        QCOMPARE(panelResizes.resizes, 0);
        QCOMPARE(viewResizes.resizes, 0);
        QCOMPARE(panel.height(), height);
        QCOMPARE(bar->value(), scrolled);

        // Two more rows: the short week's panel grows; the long one's days scroll further.
        week.append(calEvent(QUuid::createUuid(), QStringLiteral("Newcomer"), QStringLiteral("S01E01"), QDate(2026, 3, 15)));
        week.append(calEvent(QUuid::createUuid(), QStringLiteral("Newcomer Two"), QStringLiteral("S01E01"), QDate(2026, 3, 20)));
        const int range = bar->maximum();
        store->setCalendarEvents(week);
        QCoreApplication::processEvents();
        QCOMPARE(refits.size(), 1);
        QCOMPARE(bar->value(), scrolled);
        if (scrolls) {
            QCOMPARE(panel.height(), height);
            QVERIFY2(bar->maximum() > range, qPrintable(QStringLiteral("%1 → %2").arg(range).arg(bar->maximum())));
        } else {
            QVERIFY(panel.height() > height);
            QCOMPARE(panel.height(), view->sizeHint().height());
        }
    }

    // A long week keeps the panel within the screen's available height, under the item or
    // above it, and its days scroll; the title stays in view.
    void aLongWeekScrollsWithinTheScreen_data() {
        QTest::addColumn<bool>("aboveItem");
        QTest::newRow("under the item") << false;
        QTest::newRow("above the item") << true;
    }
    void aLongWeekScrollsWithinTheScreen() {
        QFETCH(bool, aboveItem);
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026
        QList<CalEvent> events;
        for (int i = 0; i < 110; ++i)
            events.append(calEvent(QUuid::createUuid(), QStringLiteral("Series %1").arg(i, 3, 10, QLatin1Char('0')),
                                   QStringLiteral("S01E01"), QDate(2026, 3, 14).addDays(i % 7)));
        store->setCalendarEvents(events);
        auto* view = new AgendaView(*store, {}, Qt::green, Qt::blue, Qt::red, 6, 8, 12, 10, 6);
        AgendaPanel panel(view);
        QScreen* screen = panel.screen();
        QVERIFY(screen);
        const QRect available = screen->availableGeometry();
        const int bottom = available.bottom() + 1;
        if (aboveItem) {
            panel.move(300, bottom - panel.height());
            panel.setBottomAnchor(bottom);
        } else {
            panel.move(300, available.top());
        }
        panel.show();
        QCoreApplication::processEvents();
        QVERIFY2(panel.height() <= available.height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(panel.height()).arg(available.height())));
        QVERIFY(panel.geometry().top() >= available.top());
        QVERIFY(panel.geometry().bottom() <= available.bottom());

        auto* days = view->findChild<QScrollArea*>(QStringLiteral("agendaDays"));
        QVERIFY(days);
        QScrollBar* bar = days->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const QList<QWidget*> sections = view->findChildren<QWidget*>(QStringLiteral("agendaDay"));
        QCOMPARE(sections.size(), 7);
        const auto inView = [&](const QWidget* w) {
            const QRect r(w->mapTo(days->viewport(), QPoint(0, 0)), w->size());
            return days->viewport()->rect().intersects(r);
        };
        QVERIFY(inView(sections.first()));
        QVERIFY(!inView(sections.last()));
        bar->setValue(bar->maximum());
        QVERIFY(inView(sections.last()));
        // The last row ends inside the panel, above its bottom margin.
        const QWidget* lastRow = sections.last()->findChildren<QWidget*>(QStringLiteral("agendaEvent")).last();
        QVERIFY(lastRow->mapTo(&panel, QPoint(0, lastRow->height())).y() <= panel.height());
        const QWidget* title = view->findChild<QWidget*>(QStringLiteral("agendaClose"));
        QVERIFY(title->mapTo(&panel, QPoint(0, 0)).y() >= 0);

        // A short week gives the panel its natural height again.
        store->setCalendarEvents({});
        QCOMPARE(panel.height(), view->sizeHint().height());
        QVERIFY(panel.height() < available.height());
        if (aboveItem)
            QCOMPARE(panel.y() + panel.height(), bottom);
    }
};

GF_TEST(AgendaPanelTests)

} // namespace tst_agenda_panel

#include "tst_agenda_panel.moc"
