#include "app/agenda_panel.h"
#include "views/calendar/agenda_view.h"

#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "views/calendar_test_helpers.h"

#include <QTest>

class AgendaPanelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The agenda's refresh at opening lands while the panel is open: the panel takes the new
    // height and its top stays under the tray item.
    void refitsWhenTheWeekArrives() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026
        auto* view = new AgendaView(*store, {}, Qt::green, Qt::blue, Qt::red, 6, 8, 12, 10, 6);
        AgendaPanel panel(view);
        panel.move(300, 24);
        panel.show();
        QCoreApplication::processEvents();
        const int opened = panel.height();
        QCOMPARE(opened, view->sizeHint().height());
        const int top = panel.geometry().top();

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
        QCOMPARE(panel.geometry().top(), top);
        QCOMPARE(panel.width(), AgendaPanel::kWidth);
        // Every day section lies inside the panel.
        for (const QWidget* section : view->findChildren<QWidget*>(QStringLiteral("agendaDay")))
            QVERIFY(section->mapTo(&panel, QPoint(0, section->height())).y() <= panel.height());

        // And shrinks back when the week empties.
        store->setCalendarEvents({});
        QCOMPARE(panel.height(), opened);
        QCOMPARE(panel.geometry().top(), top);
    }
};

GF_TEST(AgendaPanelTests)
#include "tst_agenda_panel.moc"
