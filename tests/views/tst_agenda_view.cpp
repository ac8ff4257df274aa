#include "views/calendar/agenda_view.h"
#include "views/shared/palette_colors.h"

#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "calendar_test_helpers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace tst_agenda_view {

namespace {

const QUuid zorro(QStringLiteral("{1A000000-0000-4000-8000-000000000001}"));
const QUuid apple(QStringLiteral("{1B000000-0000-4000-8000-000000000002}"));
const QUuid other(QStringLiteral("{1C000000-0000-4000-8000-000000000003}"));

AgendaView* makeAgenda(WatchlistStore& store, std::function<void()> onClose = {}) {
    return new AgendaView(store, std::move(onClose), QColor::fromRgbF(0.45f, 0.85f, 0.55f),
                          QColor::fromRgbF(0.55f, 0.35f, 1.0f), QColor::fromRgbF(0.9f, 0.6f, 0.3f), 6, 8, 12, 10, 6);
}

QStringList texts(const QWidget& root, const QString& objectName) {
    QStringList out;
    for (const QLabel* label : root.findChildren<QLabel*>(objectName))
        out.append(label->text());
    return out;
}

// "<header>: <name> <code>, …" per day section, "—" for an empty day.
QStringList sections(const AgendaView& view) {
    QStringList out;
    for (const QWidget* section : view.findChildren<QWidget*>(QStringLiteral("agendaDay"))) {
        const QLabel* header = section->findChild<QLabel*>(QStringLiteral("agendaDayHeader"));
        QStringList rows;
        for (const QWidget* row : section->findChildren<QWidget*>(QStringLiteral("agendaEvent")))
            rows.append(row->findChild<QLabel*>(QStringLiteral("agendaEventName"))->text() + u' ' +
                        row->findChild<QLabel*>(QStringLiteral("agendaEventCode"))->text());
        if (section->findChild<QLabel*>(QStringLiteral("agendaEmptyDay")))
            rows.append(QStringLiteral("—"));
        out.append(header->text() + QStringLiteral(": ") + rows.join(QStringLiteral(", ")));
    }
    return out;
}

// Each event row of the view by "<name> <code>", with a guard that tells whether it lived on.
QList<std::pair<QString, QPointer<QWidget>>> eventRows(const AgendaView& view) {
    QList<std::pair<QString, QPointer<QWidget>>> out;
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("agendaEvent")))
        out.append({row->findChild<QLabel*>(QStringLiteral("agendaEventName"))->text() + u' ' +
                        row->findChild<QLabel*>(QStringLiteral("agendaEventCode"))->text(),
                    row});
    return out;
}

// The same events as a new publish of the calendar carries them: equal, but new identities.
QList<CalEvent> republished(QList<CalEvent> events) {
    for (CalEvent& event : events)
        event.id = QUuid::createUuid();
    return events;
}

} // namespace

class AgendaViewTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each day keeps its own outline: no two day cards touch.
    void dayCardsStandApart() {
        CalendarViewStore store;
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        view->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QList<QWidget*> days = view->findChildren<QWidget*>(QStringLiteral("agendaDay"));
        QCOMPARE(days.size(), 7);
        for (qsizetype i = 1; i < days.size(); ++i)
            QVERIFY2(days[i]->geometry().top() - days[i - 1]->geometry().bottom() > 2,
                     qPrintable(QStringLiteral("day %1 touches the one above").arg(i)));
    }

    // Seven days from today; past days and day +7 are left out; names in code-point order,
    // two episodes of one series in the store's order; an empty day shows its dash.
    void weekWindow() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026, 18:30
        const QDate today(2026, 3, 14);
        store->setCalendarEvents({
            calEvent(other, QStringLiteral("Past Show"), QStringLiteral("S01E01"), today.addDays(-1)),
            calEvent(apple, QStringLiteral("apple"), QStringLiteral("S01E04"), today, EpisodeState::missing),
            calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E01"), today, EpisodeState::gotIt),
            calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E03"), today.addDays(2)),
            calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E02"), today.addDays(2)),
            calEvent(other, QStringLiteral("Late Show"), QStringLiteral("S01E07"), today.addDays(6)),
            calEvent(other, QStringLiteral("Next Week"), QStringLiteral("S01E08"), today.addDays(7)),
        });
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        QCOMPARE(sections(*view), (QStringList{
                                      QStringLiteral("Today, Mar 14: Zorro S02E01, apple S01E04"),
                                      QStringLiteral("Tomorrow, Mar 15: —"),
                                      QStringLiteral("Monday, Mar 16: Zorro S02E03, Zorro S02E02"),
                                      QStringLiteral("Tuesday, Mar 17: —"),
                                      QStringLiteral("Wednesday, Mar 18: —"),
                                      QStringLiteral("Thursday, Mar 19: —"),
                                      QStringLiteral("Friday, Mar 20: Late Show S01E07"),
                                  }));
        // Codes take the text shade of their state's colour.
        const QList<QLabel*> codes = view->findChildren<QLabel*>(QStringLiteral("agendaEventCode"));
        QCOMPARE(codes.at(0)->palette().color(QPalette::WindowText), Palette::okText());
        QCOMPARE(codes.at(1)->palette().color(QPalette::WindowText), Palette::missingText());

        // A new list replaces the days in place.
        store->setCalendarEvents({});
        QCOMPARE(texts(*view, QStringLiteral("agendaEmptyDay")).size(), 7);
        QVERIFY(view->findChildren<QWidget*>(QStringLiteral("agendaEvent")).isEmpty());
    }

    // A publish while the calendar loads brings only what changed up to date: the rows and the
    // headers of every other day are the same widgets, and the view asks for no refit while its
    // height stays. The same events again change nothing.
    void aPublishChangesOnlyWhatChanged() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store; // Saturday 14 March 2026
        const QDate today(2026, 3, 14);
        const QList<CalEvent> week{
            calEvent(apple, QStringLiteral("apple"), QStringLiteral("S01E04"), today, EpisodeState::missing),
            calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E01"), today, EpisodeState::gotIt),
            calEvent(other, QStringLiteral("Late Show"), QStringLiteral("S01E07"), today.addDays(3)),
            calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E02"), today.addDays(5)),
        };
        store->setCalendarEvents(week);
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        view->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QStringList before = sections(*view);
        const auto rows = eventRows(*view);
        QCOMPARE(rows.size(), 4);
        QList<QPointer<QWidget>> labels;
        for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("agendaDayHeader")))
            labels.append(label);
        for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("agendaEmptyDay")))
            labels.append(label);
        QCOMPARE(labels.size(), 7 + 4);
        QSignalSpy changed(view.get(), &AgendaView::contentChanged);

        store->setCalendarEvents(republished(week));
        QCOMPARE(sections(*view), before);
        QVERIFY(eventRows(*view) == rows);
        for (const QPointer<QWidget>& label : labels)
            QVERIFY(label);
        QCOMPARE(changed.size(), 0);

        // Zorro's episodes changed: today's is S02E03 now, and the one on Thursday is downloaded.
        QList<CalEvent> next = republished(week);
        next[1].code = QStringLiteral("S02E03");
        next[3].state = EpisodeState::gotIt;
        store->setCalendarEvents(next);
        QCOMPARE(sections(*view), (QStringList{
                                      QStringLiteral("Today, Mar 14: Zorro S02E03, apple S01E04"),
                                      QStringLiteral("Tomorrow, Mar 15: —"),
                                      QStringLiteral("Monday, Mar 16: —"),
                                      QStringLiteral("Tuesday, Mar 17: Late Show S01E07"),
                                      QStringLiteral("Wednesday, Mar 18: —"),
                                      QStringLiteral("Thursday, Mar 19: Zorro S02E02"),
                                      QStringLiteral("Friday, Mar 20: —"),
                                  }));
        const auto after = eventRows(*view);
        QVERIFY(after.at(1) == rows.at(1)); // apple, today
        QVERIFY(after.at(2) == rows.at(2)); // Late Show, Tuesday
        QVERIFY(!rows.at(0).second);       // Zorro S02E01 left
        const QList<QLabel*> codes = view->findChildren<QLabel*>(QStringLiteral("agendaEventCode"));
        QCOMPARE(codes.last()->palette().color(QPalette::WindowText), Palette::okText());
        for (const QPointer<QWidget>& label : labels)
            QVERIFY(label);
        QCOMPARE(changed.size(), 0);

        // A new row makes the view taller: now it asks, once.
        next.append(calEvent(other, QStringLiteral("Late Show"), QStringLiteral("S01E08"), today.addDays(1)));
        store->setCalendarEvents(next);
        QCOMPARE(sections(*view).at(1), QStringLiteral("Tomorrow, Mar 15: Late Show S01E08"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(eventRows(*view).at(1) == rows.at(1));
        QVERIFY(eventRows(*view).at(3) == rows.at(2));
    }

    // Kept rows are not made again, so a theme change while the panel is open must recolour
    // their codes in place.
    void keptRowsFollowTheTheme() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        const QDate today(2026, 3, 14);
        store->setCalendarEvents({
            calEvent(apple, QStringLiteral("apple"), QStringLiteral("S01E04"), today, EpisodeState::missing),
            calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E01"), today.addDays(1), EpisodeState::gotIt),
            calEvent(other, QStringLiteral("Late Show"), QStringLiteral("S01E07"), today.addDays(3)),
        });
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        view->show();
        const auto light = qScopeGuard([] { Palette::applyTheme(AppTheme::light); });
        Palette::applyTheme(AppTheme::dark);
        QCoreApplication::sendPostedEvents();
        const QList<QLabel*> codes = view->findChildren<QLabel*>(QStringLiteral("agendaEventCode"));
        QCOMPARE(codes.size(), 3);
        QHash<QString, QColor> shown;
        for (QLabel* code : codes)
            shown.insert(code->text(), code->palette().color(QPalette::WindowText));
        QCOMPARE(shown.value(QStringLiteral("S01E04")), Palette::missingText(AppTheme::dark));
        QCOMPARE(shown.value(QStringLiteral("S02E01")), Palette::okText(AppTheme::dark));
        QCOMPARE(shown.value(QStringLiteral("S01E07")), Palette::accentText(AppTheme::dark));
    }

    // Labels follow the local day of the store's clock, not the UTC one.
    void labels_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << 0 << QDate(2026, 3, 14) << QStringLiteral("Today");
        QTest::newRow("tomorrow") << 1 << QDate(2026, 3, 15) << QStringLiteral("Tomorrow");
        QTest::newRow("weekday") << 2 << QDate(2026, 3, 16) << QStringLiteral("Monday");
        QTest::newRow("last") << 6 << QDate(2026, 3, 20) << QStringLiteral("Friday");
    }
    void labels() {
        QFETCH(int, offset);
        QFETCH(QDate, date);
        QFETCH(QString, label);
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        QCOMPARE(AgendaView::dayLabel(offset, date), label);
        // 02:00 UTC on the 15th is still the 14th in this zone.
        CalendarViewStore store(QDateTime(QDate(2026, 3, 15), QTime(2, 0), QTimeZone::utc()));
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        QCOMPARE(view->days().at(offset), date);
    }

    // The close button runs onClose when there is one and does nothing otherwise.
    void closeButton() {
        CalendarViewStore store;
        int closes = 0;
        std::unique_ptr<AgendaView> with(makeAgenda(*store, [&closes] { ++closes; }));
        auto* button = with->findChild<QAbstractButton*>(QStringLiteral("agendaClose"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Close"));
        button->click();
        QCOMPARE(closes, 1);
        std::unique_ptr<AgendaView> without(makeAgenda(*store));
        without->findChild<QAbstractButton*>(QStringLiteral("agendaClose"))->click();
        QCOMPARE(closes, 1);
    }

    void refreshOnEachShowing() {
        CalendarViewStore store;
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        QVERIFY(store.refreshes->isEmpty());
        view->show();
        QCOMPARE(*store.refreshes, QList<bool>{false});
        view->hide();
        view->show();
        QCOMPARE(*store.refreshes, (QList<bool>{false, false}));
    }

    // While the store still waits for answers the view says so under its title; the days show
    // what has come so far.
    void loadingLine() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        view->show();
        auto* loading = view->findChild<QLabel*>(QStringLiteral("agendaLoading"));
        QVERIFY(loading);
        QCOMPARE(loading->text(), QStringLiteral("Loading…"));
        QVERIFY(!loading->isVisible());
        const int idle = view->sizeHint().height();
        QSignalSpy changed(view.get(), &AgendaView::contentChanged);

        store->setCalendarLoading(true);
        QVERIFY(loading->isVisible());
        QCOMPARE(changed.size(), 1);
        QVERIFY(view->sizeHint().height() > idle);
        store->setCalendarEvents({calEvent(zorro, QStringLiteral("Zorro"), QStringLiteral("S02E01"), QDate(2026, 3, 14))});
        QCOMPARE(sections(*view).first(), QStringLiteral("Today, Mar 14: Zorro S02E01"));
        QVERIFY(loading->isVisible());

        store->setCalendarLoading(false);
        QVERIFY(!loading->isVisible());
        store->setCalendarEvents({});
        QCOMPARE(view->sizeHint().height(), idle);

        // A view opened while the store loads says so from the start.
        store->setCalendarLoading(true);
        std::unique_ptr<AgendaView> opened(makeAgenda(*store));
        opened->show();
        QVERIFY(opened->findChild<QLabel*>(QStringLiteral("agendaLoading"))->isVisible());
    }

    // The size hint grows with the rows at once, before the next event-loop turn.
    void sizeHintFollowsContent() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        std::unique_ptr<AgendaView> view(makeAgenda(*store));
        view->show();
        const int empty = view->sizeHint().height();
        QSignalSpy changed(view.get(), &AgendaView::contentChanged);
        QList<CalEvent> events;
        for (int i = 0; i < 6; ++i)
            events.append(calEvent(QUuid::createUuid(), QStringLiteral("Show %1").arg(i), QStringLiteral("S01E01"),
                                   QDate(2026, 3, 14).addDays(i % 3)));
        store->setCalendarEvents(events);
        QCOMPARE(changed.size(), 1);
        QVERIFY2(view->sizeHint().height() > empty + 3 * 20,
                 qPrintable(QStringLiteral("%1 → %2").arg(empty).arg(view->sizeHint().height())));
        QCOMPARE(view->width(), 208);
    }
};

GF_TEST(AgendaViewTests)

} // namespace tst_agenda_view

#include "tst_agenda_view.moc"
