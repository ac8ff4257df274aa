#include "views/calendar/activity_view.h"
#include "views/shared/palette_colors.h"

#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "calendar_test_helpers.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace tst_activity_view {

namespace {

ActivityEntry entry(const QDateTime& date, const QString& message, ActivityEntry::Kind kind = ActivityEntry::Kind::check) {
    ActivityEntry e;
    e.date = date;
    e.message = message;
    e.kind = kind;
    return e;
}

QDateTime utc(int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
}

QString labelText(const QWidget& root, const QString& name) {
    const auto* label = root.findChild<QLabel*>(name);
    return label && label->isVisibleTo(&root) ? label->text() : QString();
}

QAbstractButton* button(const QWidget& root, const QString& name) {
    return root.findChild<QAbstractButton*>(name);
}

struct ShownActivity {
    explicit ShownActivity(WatchlistStore& store) : view(store) {
        view.resize(600, 470);
        view.show();
        QCoreApplication::processEvents();
    }
    ActivityView view;
};

} // namespace

class ActivityViewTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sections join consecutive entries of one local day only; a day out of order heads a
    // second section. Titles: Today, Yesterday, else weekday, month and day.
    void grouping() {
        ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
        CalendarViewStore store(utc(3, 14, 18)); // Saturday 14 March, 14:00 here
        store->setActivity({
            entry(utc(3, 14, 17), QStringLiteral("a")),
            entry(utc(3, 14, 3), QStringLiteral("b")), // 23:00 on the 13th here
            entry(utc(3, 13, 20), QStringLiteral("c")),
            entry(utc(3, 14, 16), QStringLiteral("d")), // the clock was set back
            entry(utc(3, 12, 10), QStringLiteral("e")),
        });
        ActivityView view(*store);
        QStringList shown;
        for (const ActivityView::DaySection& section : view.groupedByDay()) {
            QStringList messages;
            for (const ActivityEntry& e : section.entries)
                messages.append(e.message);
            shown.append(view.dayTitle(section.day) + u':' + messages.join(u','));
        }
        QCOMPARE(shown, (QStringList{QStringLiteral("Today:a"), QStringLiteral("Yesterday:b,c"),
                                     QStringLiteral("Today:d"), QStringLiteral("Thursday, Mar 12:e")}));
        QVERIFY(ActivityView::grouped({}).isEmpty());
        // The list opens a header at each of those rows.
        QList<bool> starts;
        for (int i = 0; i < view.model()->rowCount(); ++i)
            starts.append(view.model()->startsSection(i));
        QCOMPARE(starts, (QList<bool>{true, true, false, true, true}));
    }

    void displayMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("complete");
        QTest::newRow("no arrow") << QStringLiteral("Sorted Harbour Watch S02E01") << QStringLiteral("Sorted Harbour Watch S02E01");
        QTest::newRow("episode path") << QStringLiteral("Sorted Harbour Watch S02E01 → /media/Series/Harbour Watch/Season 2/Harbour Watch S02E01.mkv")
                                      << QStringLiteral("Harbour Watch S02E01.mkv");
        QTest::newRow("pack with a note") << QStringLiteral("Sorted Harbour Watch S02 → /media/Series/Harbour Watch/Season 2/ — 10 episodes, 2 skipped")
                                          << QStringLiteral("Season 2");
        QTest::newRow("film folder, trailing slash") << QStringLiteral("Sorted movie Night Train (1999) → /media/Movies/Night Train (1999)/")
                                                    << QStringLiteral("Night Train (1999)");
        QTest::newRow("second arrow kept") << QStringLiteral("Sorted A → B → /x/y") << QStringLiteral("y");
        QTest::newRow("no slash") << QStringLiteral("Sorted A → name.mkv") << QStringLiteral("name.mkv");
        QTest::newRow("root") << QStringLiteral("Sorted A → /") << QStringLiteral("/");
        QTest::newRow("dash without spaces stays") << QStringLiteral("Sorted A → /m/Re—Run") << QStringLiteral("Re—Run");
    }
    void displayMessage() {
        QFETCH(QString, message);
        QFETCH(QString, complete);
        QCOMPARE(ActivityView::displayMessage(message, ActivityView::Filter::all), message);
        QCOMPARE(ActivityView::displayMessage(message, ActivityView::Filter::completed), complete);
    }

    // A path in the home folder reads "~" as Settings writes it; a folder that only starts like
    // the home folder, or holds one of that name deeper down, is left as it is.
    void homeFolderReadsAsTilde_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("filed episode")
            << QStringLiteral("Sorted Harbour Watch S02E01 → /home/alice/Downloads/Glimmerfen/Series/Harbour "
                              "Watch/S02E01.mkv")
            << QStringLiteral(
                   "Sorted Harbour Watch S02E01 → ~/Downloads/Glimmerfen/Series/Harbour Watch/S02E01.mkv");
        QTest::newRow("two paths, the second after a note")
            << QStringLiteral("Sort failed for A S01E01: couldn’t move /home/alice/a.mkv — /home/alice/b")
            << QStringLiteral("Sort failed for A S01E01: couldn’t move ~/a.mkv — ~/b");
        QTest::newRow("the home folder itself")
            << QStringLiteral("Root set to /home/alice") << QStringLiteral("Root set to ~");
        QTest::newRow("a longer name") << QStringLiteral("Sorted A → /home/alicia/x.mkv")
                                       << QStringLiteral("Sorted A → /home/alicia/x.mkv");
        QTest::newRow("deeper down") << QStringLiteral("Sorted A → /backup/home/alice/x.mkv")
                                     << QStringLiteral("Sorted A → /backup/home/alice/x.mkv");
    }
    void homeFolderReadsAsTilde() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(
            ActivityView::displayMessage(message, ActivityView::Filter::all, QStringLiteral("/home/alice/")),
            shown);
        QCOMPARE(ActivityView::displayMessage(message, ActivityView::Filter::all, QStringLiteral("/")),
                 message);
    }

    // A path wraps after one of its "/", never at a space inside a folder name; a name too long
    // for a line on its own still wraps within it.
    void aPathWrapsAfterASlash() {
        const QString path =
            QStringLiteral("~/Downloads/Glimmerfen/Series/Harbour Watch/Season 2/Harbour Watch S02E01.mkv");
        const QString message = QStringLiteral("Sorted Harbour Watch S02E01 → ") + path;
        const qsizetype pathStart = message.indexOf(u'~');
        int wrapped = 0;
        for (int width = 340; width <= 640; width += 10) {
            const QStringList lines = ActivityRowDelegate::messageLines(message, width);
            QCOMPARE(lines.join(QString()), message);
            qsizetype end = 0;
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                end += lines[i].size();
                if (end > pathStart) {
                    QVERIFY2(message.at(end - 1) == u'/',
                             qPrintable(QStringLiteral("%1: %2").arg(width).arg(lines.join(u'|'))));
                    ++wrapped;
                }
            }
        }
        QVERIFY(wrapped > 0);
        const QString longName = QStringLiteral("/m/") + QString(200, u'x');
        QVERIFY(ActivityRowDelegate::messageLines(longName, 300).size() > 1);
    }

    // "Complete" lists only filed lines, by their file names; with none the empty state says so
    // while "Clear" stays. Switching back lists everything again and leaves the log alone.
    void completeFilter() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        store->setActivity({entry(utc(3, 14, 12), QStringLiteral("Checked 3 series")),
                            entry(utc(3, 14, 11), QStringLiteral("Found S01E01"), ActivityEntry::Kind::found)});
        const QList<ActivityEntry> log = store->activity();
        ShownActivity shown(*store);
        ActivityView& view = shown.view;
        QCOMPARE(view.model()->rowCount(), 2);
        button(view, QStringLiteral("activityFilterComplete"))->click();
        QCOMPARE(view.filter(), ActivityView::Filter::completed);
        QCOMPARE(view.model()->rowCount(), 0);
        QCOMPARE(labelText(view, QStringLiteral("activityEmptyTitle")), QStringLiteral("No completed downloads yet"));
        QCOMPARE(labelText(view, QStringLiteral("activityEmptyLine")),
                 QStringLiteral("Switch to All to see everything Glimmerfen has logged"));
        QVERIFY(button(view, QStringLiteral("activityClear"))->isVisible());

        store->log(QStringLiteral("Sorted Harbour Watch S02E01 → /m/Series/Harbour Watch/S02E01.mkv"),
                   ActivityEntry::Kind::sorted);
        QCOMPARE(view.model()->rowCount(), 1);
        QCOMPARE(view.model()->row(0).displayMessage, QStringLiteral("S02E01.mkv"));
        QCOMPARE(view.list()->isVisible(), true);

        button(view, QStringLiteral("activityFilterAll"))->click();
        QCOMPARE(view.model()->rowCount(), 3);
        QCOMPARE(view.model()->row(0).displayMessage,
                 QStringLiteral("Sorted Harbour Watch S02E01 → /m/Series/Harbour Watch/S02E01.mkv"));
        QCOMPARE(store->activity().mid(1), log);
    }

    // "Clear" empties the log, writes an empty array and shows the empty state, under either filter.
    void clearLog() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        store->setActivity({entry(utc(3, 14, 12), QStringLiteral("Checked 3 series"))});
        store->saveActivity();
        store->flushStateFiles();
        ShownActivity shown(*store);
        ActivityView& view = shown.view;
        view.setFilter(ActivityView::Filter::completed);
        QVERIFY(button(view, QStringLiteral("activityClear"))->isVisible());
        button(view, QStringLiteral("activityClear"))->click();
        QVERIFY(store->activity().isEmpty());
        QFile file(store->activityURL());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("[]"));
        QVERIFY(!button(view, QStringLiteral("activityClear"))->isVisible());
        QCOMPARE(labelText(view, QStringLiteral("activityEmptyTitle")), QStringLiteral("No activity yet"));
        QCOMPARE(labelText(view, QStringLiteral("activityEmptyLine")),
                 QStringLiteral("Glimmerfen will log everything it does here"));
        view.setFilter(ActivityView::Filter::all);
        QCOMPARE(labelText(view, QStringLiteral("activityEmptyTitle")), QStringLiteral("No activity yet"));
    }

    // New lines enter at the front without a reset, lines beyond 500 leave at the end.
    void modelKeepsItsRows() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        QList<ActivityEntry> log;
        for (int i = 0; i < 500; ++i)
            log.append(entry(utc(3, 14, 12).addSecs(-60 * i), QStringLiteral("line %1").arg(i)));
        store->setActivity(log);
        ShownActivity shown(*store);
        ActivityListModel* model = shown.view.model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        store->log(QStringLiteral("newest"), ActivityEntry::Kind::found);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 499); // the oldest row, before the new one enters
        QCOMPARE(model->rowCount(), 500);
        QCOMPARE(model->row(0).entry.message, QStringLiteral("newest"));
        QCOMPARE(model->row(499).entry.message, QStringLiteral("line 498"));
        QCOMPARE(model->row(0).timeText, QStringLiteral("18:30:00"));
    }

    // The pinned header names the section of the first visible row.
    void pinnedHeader() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        QList<ActivityEntry> log;
        for (int i = 0; i < 60; ++i)
            log.append(entry(utc(3, 14, 12).addSecs(-600 * i), QStringLiteral("today %1").arg(i)));
        for (int i = 0; i < 60; ++i)
            log.append(entry(utc(3, 11, 12).addSecs(-600 * i), QStringLiteral("older %1").arg(i)));
        store->setActivity(log);
        ShownActivity shown(*store);
        QCOMPARE(shown.view.pinnedTitle(), QStringLiteral("Today"));
        QScrollBar* bar = shown.view.list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(shown.view.pinnedTitle(), QStringLiteral("Wednesday, Mar 11"));
        bar->setValue(0);
        QCOMPARE(shown.view.pinnedTitle(), QStringLiteral("Today"));
    }

    // As the next day's header comes up under the pinned one, it pushes the pinned header up by as
    // much as it has entered, so the two never overlap; once it reaches the top edge it is pinned.
    void pinnedHeaderPushed_data() {
        const int height = ActivityRowDelegate::headerHeight();
        QTest::addColumn<int>("nextTop"); // the next header's top, from the list's top edge
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("title");
        const QString today = QStringLiteral("Today");
        QTest::newRow("just below") << height << 0 << today;
        QTest::newRow("half-way in") << height / 2 << height / 2 - height << today;
        QTest::newRow("one pixel left") << 1 << 1 - height << today;
        QTest::newRow("at the top") << 0 << 0 << QStringLiteral("Wednesday, Mar 11");
        QTest::newRow("past the top") << -height / 2 << 0 << QStringLiteral("Wednesday, Mar 11");
    }
    void pinnedHeaderPushed() {
        QFETCH(int, nextTop);
        QFETCH(int, offset);
        QFETCH(QString, title);
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        QList<ActivityEntry> log;
        for (int i = 0; i < 30; ++i)
            log.append(entry(utc(3, 14, 12).addSecs(-600 * i), QStringLiteral("today %1").arg(i)));
        for (int i = 0; i < 30; ++i)
            log.append(entry(utc(3, 11, 12).addSecs(-600 * i), QStringLiteral("older %1").arg(i)));
        store->setActivity(log);
        ShownActivity shown(*store);
        QListView* list = shown.view.list();
        QVERIFY(shown.view.model()->startsSection(30));
        const QModelIndex next = shown.view.model()->index(30, 0);
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->value() + list->visualRect(next).top() - nextTop);
        QCOMPARE(list->visualRect(next).top(), nextTop);
        QCOMPARE(shown.view.pinnedTitle(), title);
        QCOMPARE(shown.view.pinnedOffset(), offset);

        // What is drawn: the pinned header's bottom rule sits right above the next header, like the
        // next header's own rule at its bottom, with the pinned header's plain band above it.
        const int height = ActivityRowDelegate::headerHeight();
        if (nextTop > 1 && nextTop < height) {
            // The pinned header lies over the viewport, a child of the list itself.
            const QImage image = list->grab(list->viewport()->geometry()).toImage();
            const int x = image.width() - 8; // right of any title
            QCOMPARE(image.pixel(x, nextTop - 1), image.pixel(x, nextTop + height - 1));
            QVERIFY(image.pixel(x, nextTop - 2) != image.pixel(x, nextTop - 1));
        }

        bar->setValue(0);
        QCOMPARE(shown.view.pinnedOffset(), 0);
        QCOMPARE(shown.view.pinnedTitle(), QStringLiteral("Today"));
    }

    // Rows keep their laid-out messages between paints; a narrower list or another filter's text
    // for the same entry is laid out again, so the list draws as one built anew.
    void keptMessagesFollowWidthAndText() {
        ScopedTimeZone zone("UTC");
        CalendarViewStore store;
        const ActivityEntry sorted = entry(utc(3, 14, 12),
                                     QStringLiteral("Sorted Harbour Watch S02E01 → ~/Downloads/Glimmerfen/Series/"
                                                    "Harbour Watch/Season 2/Harbour Watch S02E01.mkv"),
                                     ActivityEntry::Kind::sorted);
        store->setActivity({sorted, entry(utc(3, 14, 11), QStringLiteral("Checked 3 series"))});
        const auto drawn = [](ActivityView& view) {
            QListView* list = view.findChild<QListView*>();
            return list->grab(list->viewport()->geometry()).toImage();
        };
        // Built at its width from the start, so it lays nothing out at another.
        const auto asBuiltAnew = [&](ActivityView::Filter filter) {
            ActivityView fresh(*store);
            fresh.setFilter(filter);
            fresh.resize(360, 470);
            fresh.show();
            QCoreApplication::processEvents();
            return drawn(fresh);
        };
        ShownActivity shown(*store);
        drawn(shown.view);

        // The list lays its rows out again a moment after a resize.
        shown.view.resize(360, 470);
        const QImage narrow = asBuiltAnew(ActivityView::Filter::all);
        QTRY_COMPARE(drawn(shown.view), narrow);

        // "Complete" shows the sorted entry by its file name alone.
        shown.view.setFilter(ActivityView::Filter::completed);
        QCoreApplication::processEvents();
        QCOMPARE(drawn(shown.view), asBuiltAnew(ActivityView::Filter::completed));
    }

    // A message of several lines, or one long path, wraps in full; the height grows with it.
    void wrappedHeights() {
        const int one = ActivityRowDelegate::messageHeight(QStringLiteral("short"), 600);
        QVERIFY(ActivityRowDelegate::messageHeight(QStringLiteral("one\ntwo\nthree"), 600) >= 3 * one - 2);
        const QString path = QStringLiteral("/media/") + QString(300, u'x') + QStringLiteral("/file.mkv");
        QVERIFY(ActivityRowDelegate::messageHeight(path, 400) >= 2 * one);
    }

    void rowColours_data() {
        QTest::addColumn<ActivityEntry::Kind>("kind");
        QTest::addColumn<QColor>("dot");
        QTest::addColumn<QColor>("message");
        const auto ink = [](double a) {
            QColor c(Qt::black);
            c.setAlphaF(float(a));
            return c;
        };
        QTest::newRow("check") << ActivityEntry::Kind::check << ink(0.2) << Palette::secondaryInk();
        QTest::newRow("found") << ActivityEntry::Kind::found << QColor::fromRgbF(0.55f, 0.75f, 1.0f) << ink(0.88);
        QTest::newRow("downloaded") << ActivityEntry::Kind::downloaded << QColor::fromRgbF(0.55f, 0.35f, 1.0f) << ink(0.88);
        QTest::newRow("sorted") << ActivityEntry::Kind::sorted << QColor::fromRgbF(0.45f, 0.85f, 0.55f) << ink(0.75);
        QTest::newRow("error") << ActivityEntry::Kind::error << QColor::fromRgbF(0.85f, 0.42f, 0.42f)
                               << Palette::errorText();
    }
    void rowColours() {
        QFETCH(ActivityEntry::Kind, kind);
        QFETCH(QColor, dot);
        QFETCH(QColor, message);
        QCOMPARE(ActivityRow::dotColor(kind).rgba(), dot.rgba());
        QCOMPARE(ActivityRow::messageColor(kind).rgba(), message.rgba());
    }
};

GF_TEST(ActivityViewTests)

} // namespace tst_activity_view

#include "tst_activity_view.moc"
