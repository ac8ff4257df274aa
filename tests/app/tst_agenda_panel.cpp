#include "app/agenda_panel.h"
#include "views/calendar/agenda_view.h"
#include "views/shared/rounded_mask.h"

#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "views/calendar_test_helpers.h"

#include <QTest>

namespace tst_agenda_panel {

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
        panel.move(300, aboveItem ? 500 - panel.height() : 24);
        if (aboveItem)
            panel.setBottomAnchor(500);
        panel.show();
        QCoreApplication::processEvents();
        const int opened = panel.height();
        QCOMPARE(opened, view->sizeHint().height());
        const int top = panel.geometry().top();
        const auto edgeKept = [&] {
            return aboveItem ? panel.y() + panel.height() == 500 : panel.geometry().top() == top;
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
};

GF_TEST(AgendaPanelTests)

} // namespace tst_agenda_panel

#include "tst_agenda_panel.moc"
