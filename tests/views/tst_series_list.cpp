/*
 * Runs a ShowsView on a SeriesStore filled with sample series and checks what the user would see:
 * order, menus, navigation, posters, and which rows exist as widgets. A typical test fills the
 * store, builds the view on it, shows it, then changes the store or the scroll bar and reads the
 * rows back. Store changes reach the list through a queued refresh, so checks mostly follow
 * settleList or sit in a QTRY macro, which let the event loop run. Long lists keep widgets near
 * the view and places elsewhere, so scrolling can end a row's life; a QPointer shows that by
 * turning null. Web answers and the clock belong to the store, and tests hold or move them by
 * hand.
 */
#include "menu_test_helpers.h"
#include "series_test_helpers.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "views/series/episode_drawer.h"
#include "views/series/series_widgets.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"
#include "views/shared/shown_clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tst_series_list {

namespace {

// Takes the whole subtree, as findChildren searches recursively, but not root itself. Comparing
// two such sets also notices one widget swapped for another, which comparing counts would miss.
QSet<QWidget*> widgetsOf(QWidget* root) {
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    return QSet<QWidget*>(all.begin(), all.end());
}

// A null sort leaves the key out and gives an empty object, the case of settings that name no
// order. With "byDay" the object holds seriesSort set to byDay. The callers pass the bytes as the
// second of the three arrays a SeriesStore starts from.
QByteArray settingsWith(const char* sort) {
    QJsonObject object;
    if (sort)
        object.insert(QStringLiteral("seriesSort"), QString::fromLatin1(sort));
    return QJsonDocument(object).toJson();
}

// Names only series that have a row widget: in a long list that is the part near the view, not the
// whole list. Callers with many series should compare a section of the string.
QString rowNames(const ShowsView& view) {
    QStringList names;
    for (ShowRow* row : view.rowsInOrder())
        names.append(row->show().name);
    return names.join(QStringLiteral(", "));
}

// Encodes a real picture in memory, so the poster code has something it can decode. The buffer
// writes into bytes without owning it, which is why bytes is declared first and outlives the
// buffer.
QByteArray pngBytes() {
    QImage image(8, 12, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QTest::mouseClick delivers to the widget it is given even when another lies over it. Looking the
// widget up from the window first lets a covering layer, such as the open menu's shield, take the
// click meant for target. The target must be a descendant of window for mapTo to work.
void clickAt(QWidget* window, QWidget* target, QPoint inTarget) {
    // The widget under the point takes the click, as a user's click would reach it.
    const QPoint inWindow = target->mapTo(window, inTarget);
    // childAt passes over hidden children and gives null where no child lies, so a point outside
    // the window's contents fails the check below.
    QWidget* hit = window->childAt(inWindow);
    QVERIFY(hit);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, inWindow));
}

// What a tap on a notification for the series does, settled: its row, or null when none is built.
ShowRow* navigateTo(SeriesStore& store, const ShowsView& view, const QUuid& id) {
    // Only records the target in the store; the view picks it up by itself, which is the path
    // under test, so no method of the view is called here.
    store->setPendingNavigation(
        WatchlistStore::PendingNavigationTarget{WatchlistStore::PendingNavigationTarget::Kind::show, id});
    // Expanding, building and scrolling to the row happen as the event loop runs. Asked for
    // sooner, a row far down could still be an unbuilt place and come back null.
    settleList();
    return view.row(id);
}

// A list of `count` series of mixed heights (see mixedSeries), to be shown at the tab's size.
struct MixedList {
    // The store is filled before the view is made, so the view starts with the full list and no
    // refresh of an empty one comes first.
    explicit MixedList(int count) {
        store->setShows(mixedSeries(count));
        view = std::make_unique<ShowsView>(*store, store.posters());
    }
    // Shown and settled; false when it never came on screen.
    [[nodiscard]] bool shown() { return showListSettled(*view); }
    // Tests measure rows against this area's viewport, not against the view, since the header with
    // the sort pill lies outside the scrolled part.
    QScrollArea* scroll() const { return view->scrollArea(); }
    QScrollBar* bar() const { return scroll()->verticalScrollBar(); }

    // Declared before the view because members are destroyed in reverse order: the view works on
    // the store and its posters, so it has to go first.
    SeriesStore store;
    std::unique_ptr<ShowsView> view;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the plain name then runs once for each row of it. Stores and views are locals of
// the test that uses them, so no test depends on another having run.
class SeriesListTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void foldOut_data() {
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("opacity");
        // Folded expects a scale of 0.01 rather than 0, so the drawing keeps a sliver of height,
        // while the opacity does go down to 0.
        QTest::newRow("folded") << 0.0 << 0.01 << 0.0;
        QTest::newRow("half") << 0.5 << 0.5 << 0.5;
        QTest::newRow("open") << 1.0 << 1.0 << 1.0;
    }
    void foldOut() {
        QFETCH(qreal, progress);
        QFETCH(qreal, scale);
        QFETCH(qreal, opacity);
        const FoldOut fold{progress};
        QCOMPARE(fold.verticalScale(), scale);
        QCOMPARE(fold.opacity(), opacity);
        // Hangs from the middle of its top edge: widths stay, heights shrink toward the top.
        QCOMPARE(fold.map(QPointF(10, 0), 134), QPointF(10, 0));
        // At progress 0.5 the point (120, 100) lands on (120, 50); the point on the top edge above
        // stays put at any progress.
        QCOMPARE(fold.map(QPointF(120, 100), 134), QPointF(120, 100 * scale));
    }

    void pillTitleFollowsTheStoredOrder_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("title");
        // Settings without the key must give the same title as the explicit alphabetical order,
        // which makes A–Z the default.
        QTest::newRow("no key") << settingsWith(nullptr) << "A–Z";
        QTest::newRow("alphabetical") << settingsWith("alphabetical") << "A–Z";
        QTest::newRow("latest download") << settingsWith("latestDownload") << "Latest download";
        QTest::newRow("by day") << settingsWith("byDay") << "By day";
    }
    void pillTitleFollowsTheStoredOrder() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, title);
        SeriesStore store({QByteArray(), settings, QByteArray()});
        ShowsView view(*store, store.posters());
        QCOMPARE(view.sortPill()->title(), title);
    }

    // Picks the order that is already set. With the state file deleted first, only a new save can
    // bring it back, so a shortcut that skips unchanged values would fail here.
    void choosingTheCurrentOrderStillSavesAndCloses() {
        SeriesStore store({QByteArray(), settingsWith("latestDownload"), QByteArray()});
        store->setShows({series(QStringLiteral("Lost"))});
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString path = store->settingsURL();
        // Removing the file also proves that it existed; QFile::remove gives false for a missing
        // one.
        QVERIFY(QFile::remove(path));
        QTest::mouseClick(view.sortPill(), Qt::LeftButton);
        QVERIFY(view.isSortMenuOpen());
        // The menu unfolds over time and its items move with it. Waiting for a fold of 1.0 makes
        // the item's rectangle the one a click will meet.
        QTRY_COMPARE(view.sortMenu()->fold(), 1.0);
        const QRect item = view.sortMenu()->itemRect(SeriesSort::latestDownload);
        QTest::mouseClick(view.sortMenu(), Qt::LeftButton, {}, item.center());
        // The menu counts as closed at once, while its widget stays visible until it has folded
        // away; the wait for isHidden further down covers that second part.
        QVERIFY(!view.isSortMenuOpen());
        settleList();
        store->flushStateFiles(); // the file is written on the store's writer thread
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("seriesSort")).toString(),
                 QStringLiteral("latestDownload"));
        // Masks out everything but the read bits of group and others and expects none left, so
        // only the owner may read the settings file.
        QCOMPARE(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QTRY_VERIFY(view.sortMenu()->isHidden());

        // Another order regroups the list and names itself on the pill.
        view.setSeriesSort(SeriesSort::byDay);
        settleList();
        QCOMPARE(view.sortPill()->title(), QStringLiteral("By day"));
        // One series, yet eight titles: the day sections stand even when no series falls in them.
        QCOMPARE(view.sectionTitles().size(), 8);
    }

    void emptyStateInEveryOrder_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("a-z") << settingsWith("alphabetical");
        QTest::newRow("latest") << settingsWith("latestDownload");
        QTest::newRow("by day") << settingsWith("byDay");
    }
    void emptyStateInEveryOrder() {
        QFETCH(QByteArray, settings);
        SeriesStore store({QByteArray(), settings, QByteArray()});
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        // Read straight after show, without settling: the empty state has to be in place from the
        // first moment, not after a refresh.
        QVERIFY(!view.showsList());
        QVERIFY(view.emptyState()->isVisible());
        QVERIFY(view.sectionTitles().isEmpty());
        QSignalSpy add(&view, &ShowsView::addSeriesRequested);
        // Two buttons lead to the same signal, one in the empty state and one that is there with
        // or without a list, so the spy must count two.
        QTest::mouseClick(view.emptyAddSeriesButton(), Qt::LeftButton);
        QTest::mouseClick(view.addSeriesButton(), Qt::LeftButton);
        QCOMPARE(add.size(), 2);
        // No covering layer without a list: the pill alone closes the menu.
        QTest::mouseClick(view.sortPill(), Qt::LeftButton);
        QVERIFY(view.isSortMenuOpen());
        QVERIFY(view.menuShield()->isHidden());
    }

    // At most one series is open at a time: opening Bravo closes Alpha, and toggling the open one
    // leaves none. The view is never shown and the event loop never turned, so toggleExpand must
    // take effect before it returns.
    void expansionTogglesOneSeries() {
        SeriesStore store;
        const Show a = series(QStringLiteral("Alpha"));
        const Show b = series(QStringLiteral("Bravo"));
        store->setShows({a, b});
        ShowsView view(*store, store.posters());
        view.toggleExpand(a.id);
        QCOMPARE(view.expandedShowID(), a.id);
        QVERIFY(view.row(a.id)->isExpanded());
        view.toggleExpand(b.id);
        QCOMPARE(view.expandedShowID(), b.id);
        QVERIFY(!view.row(a.id)->isExpanded());
        QVERIFY(view.row(b.id)->isExpanded());
        view.toggleExpand(b.id);
        QVERIFY(!view.expandedShowID());
        QVERIFY(!view.row(b.id)->isExpanded());
    }

    // The shield is a layer over the list that takes the first click while the menu is open. The
    // click closes the menu and must not reach the row below, where it would expand the series.
    void aClickThroughTheOpenMenuOnlyClosesIt() {
        SeriesStore store;
        store->setShows({series(QStringLiteral("Alpha")), series(QStringLiteral("Bravo"))});
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.sortPill(), Qt::LeftButton);
        QVERIFY(view.isSortMenuOpen());
        QVERIFY(view.menuShield()->isVisible());
        ShowRow* row = view.rowsInOrder().at(1);
        // Looks up the same point that clickAt uses next, to make sure the row really is covered;
        // otherwise the click would prove nothing about the shield.
        QWidget* under = view.childAt(row->mapTo(&view, QPoint(40, 20)));
        QCOMPARE(under, view.menuShield());
        clickAt(&view, row, QPoint(40, 20));
        QVERIFY(!view.isSortMenuOpen());
        QVERIFY(view.menuShield()->isHidden());
        // No series is expanded, so the click ended at the shield and was not passed on to the
        // row.
        QVERIFY(!view.expandedShowID());
        // The header is not covered: the pill opens the menu again.
        QTest::mouseClick(view.sortPill(), Qt::LeftButton);
        QVERIFY(view.isSortMenuOpen());
    }

    // Three targets for a list of series: one of another kind, an unknown series and a known one.
    // The list consumes a target, clearing it in the store, only when it can show it; the first
    // two stay pending.
    void navigationTargets() {
        SeriesStore store;
        QList<Show> shows;
        for (int i = 0; i < 40; ++i)
            shows.append(series(QStringLiteral("Series %1").arg(i, 2, 10, QLatin1Char('0'))));
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        using Target = WatchlistStore::PendingNavigationTarget;

        const Target film{Target::Kind::movie, QUuid::createUuid()};
        store->setPendingNavigation(film);
        settleList();
        // A movie is not this view's business. Clearing the target here would lose it for whatever
        // does show movies.
        QCOMPARE(store->pendingNavigation(), std::optional<Target>(film));
        QVERIFY(!view.expandedShowID());

        // A fresh id matches no series in the store. The target stays pending and nothing expands.
        const Target unknown{Target::Kind::show, QUuid::createUuid()};
        store->setPendingNavigation(unknown);
        settleList();
        QCOMPARE(store->pendingNavigation(), std::optional<Target>(unknown));
        QVERIFY(!view.expandedShowID());

        // The numbers are padded to two digits, so alphabetical order equals index order and index
        // 30 lies well below the first screen.
        const Show& wanted = shows.at(30);
        store->setPendingNavigation(Target{Target::Kind::show, wanted.id});
        settleList();
        QCOMPARE(view.expandedShowID(), wanted.id);
        QVERIFY(!store->pendingNavigation());
        ShowRow* row = view.row(wanted.id);
        QVERIFY(row->isExpanded());
        // Opened at once, without the unfolding of a click.
        QCOMPARE(row->drawer()->maximumHeight(), QWIDGETSIZE_MAX);
        // Scroll value and row->y() agree when the row's top lies at the view's top. The check
        // that y is above 0 rules out a match reached without scrolling.
        QTRY_COMPARE(view.scrollArea()->verticalScrollBar()->value(), row->y());
        QVERIFY(row->y() > 0);
    }

    void aTargetSetBeforeTheListIsShownIsHandledWhenItIs() {
        SeriesStore store;
        const Show show = series(QStringLiteral("Lost"));
        store->setShows({show});
        store->setPendingNavigation(WatchlistStore::PendingNavigationTarget{
            WatchlistStore::PendingNavigationTarget::Kind::show, show.id});
        ShowsView view(*store, store.posters());
        view.show();
        // No settleList before the check: a target waiting since before the view existed is
        // handled within show().
        QCOMPARE(view.expandedShowID(), show.id);
        QVERIFY(!store->pendingNavigation());
    }

    // A refresh must reuse the row widgets, since hover, an open menu and the progress strip live
    // in them and would be lost if rows were rebuilt. The QPointers tell a kept row from a deleted
    // one.
    void refreshUpdatesInPlace() {
        SeriesStore store;
        Show a = series(QStringLiteral("Alpha"), ShowStatus::State::downloading);
        Show b = series(QStringLiteral("Bravo"), ShowStatus::State::sorted);
        Show c = series(QStringLiteral("Charlie"));
        store->setShows({a, b, c});
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QPointer<ShowRow> rowA = view.row(a.id);
        QPointer<ShowRow> rowB = view.row(b.id);
        QPointer<ShowRow> rowC = view.row(c.id);
        QPointer<ProgressStrip> strip = rowA->progressStrip();

        // Hover on B and the open menu survive what follows.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // Sent by hand because no real pointer moves in the test. sendEvent delivers at once, so
        // the row is hovered before the menu opens.
        QApplication::sendEvent(rowB, &enter);
        QTest::mouseClick(view.sortPill(), Qt::LeftButton);

        QList<Show> shows = store->shows();
        shows[0].status.progress = 0.5;
        shows[1].status.state = ShowStatus::State::error;
        shows[1].status.detail = QStringLiteral("disk full");
        store->setShows(shows);
        // setShows only queues the refresh. Several changes in a row can thus end in one update,
        // and the rows still show the old state until settleList.
        QVERIFY(view.isRefreshQueued());
        settleList();
        QCOMPARE(view.row(a.id), rowA.data());
        QCOMPARE(rowA->progressStrip(), strip.data());
        QCOMPARE(strip->progress(), 0.5);
        QCOMPARE(view.row(b.id), rowB.data());
        QCOMPARE(rowB->statusLabel()->text(), QStringLiteral("Error: disk full"));
        QVERIFY(rowB->isHovered());
        QVERIFY(view.isSortMenuOpen());

        // One added (sorted to the front), one removed.
        const Show aardvark = series(QStringLiteral("Aardvark"));
        shows = store->shows();
        // Index 2 is Charlie, as the store keeps the order it was given. Its QPointer turns null
        // once the row is deleted.
        shows.removeAt(2);
        shows.append(aardvark);
        store->setShows(shows);
        settleList();
        QVERIFY(!rowC);
        QCOMPARE(view.row(a.id), rowA.data());
        QCOMPARE(view.row(b.id), rowB.data());
        // Aardvark was appended last in the store, so its place at the front comes from the view's
        // sorting, done without replacing Alpha's and Bravo's rows.
        QCOMPARE(rowNames(view), QStringLiteral("Aardvark, Alpha, Bravo"));
        QVERIFY(rowB->isHovered());
        QVERIFY(view.isSortMenuOpen());
    }

    void aRefreshThatChangesNothingMakesAndDeletesNoWidget() {
        SeriesStore store;
        QList<Show> shows;
        for (int i = 0; i < 12; ++i) {
            Show show = series(QStringLiteral("Series %1").arg(i), i % 2 ? ShowStatus::State::downloading
                                                                          : ShowStatus::State::sorted);
            // i % 9 - 1 runs from -1 to 7, so the twelve series spread from yesterday to a week
            // ahead and the by-day order has headers as well as rows to keep.
            show.nextAirDate = store.clock.now().addDays(i % 9 - 1);
            shows.append(show);
        }
        store->setShows(shows);
        AppSettings settings = store->settings();
        settings.seriesSort = SeriesSort::byDay;
        store->setSettings(settings);
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        settleList();
        const QSet<QWidget*> before = widgetsOf(&view);
        // A countdown tick, then the history and the series written back unchanged. The set of
        // widgets must be the same afterwards, headers and inner parts of rows included.
        store->setSecondsUntilNextCheck(59);
        store->setHistory(store->history());
        store->setShows(store->shows());
        settleList();
        QCOMPARE(widgetsOf(&view), before);
    }

    // The countdown ticks every second. Unseen, the list lets the ticks pass (200 rows laid out
    // anew each second kept a hidden window busy); shown again, it is up to date at once.
    void hiddenListWaitsForItsNextShowing() {
        // The view sits in a window of its own here because hiding the window, not the view, is
        // the case to cover: the view must notice that it is no longer on screen through its
        // parent.
        SeriesStore store;
        Show show = series(QStringLiteral("Lost"));
        show.nextAirDate = store.clock.now().addDays(3);
        store->setShows({show});
        AppSettings settings = store->settings();
        settings.seriesSort = SeriesSort::byDay;
        store->setSettings(settings);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new ShowsView(*store, store.posters());
        layout->addWidget(view);
        window.resize(600, 470);
        window.show();
        settleList();
        const QStringList shown = view->sectionTitles();

        window.hide();
        // Three whole days, in seconds. The series was due in three days, so the by-day titles are
        // out of date from now on.
        store.clock.advance(3 * 24 * 3600);
        store->setSecondsUntilNextCheck(58);
        settleList();
        // The titles stay as they were although the clock has moved and a tick has come: the
        // hidden list did no work.
        QCOMPARE(view->sectionTitles(), shown);

        window.show();
        // Read with no event loop turn after show(), so the user never sees the old days.
        const QStringList now = view->sectionTitles();
        QVERIFY2(now != shown, qPrintable(now.join(u',')));
        // One more tick and a settle change nothing, which shows that the first update on showing
        // was complete.
        store->setSecondsUntilNextCheck(57);
        settleList();
        QCOMPARE(view->sectionTitles(), now);
    }

    // A long list builds the rows near the view only; the rest hold their places. Scrolling
    // builds what comes into view, and the list is as long as all its rows.
    void aLongListBuildsTheRowsNearTheView() {
        SeriesStore store;
        QList<Show> shows;
        for (int i = 0; i < 1000; ++i)
            shows.append(series(QStringLiteral("Series %1").arg(i, 4, 10, QLatin1Char('0'))));
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        settleList();
        const qsizetype built = view.findChildren<ShowRow*>().size();
        // The lower bound of 7 guards against a view left partly blank, the upper one of 40
        // against building far past the view. All 1000 series still have a place.
        QVERIFY2(built >= 7 && built < 40, qPrintable(QString::number(built)));
        QCOMPARE(view.placeCount(), 1000);
        QCOMPARE(rowNames(view).section(QStringLiteral(", "), 0, 1), QStringLiteral("Series 0000, Series 0001"));

        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        // 900 * 50 is 45000 pixels. Fewer than 40 built rows could not come near that, so the
        // unbuilt places must count toward the length with a height of their own.
        QVERIFY(bar->maximum() > 900 * 50);
        bar->setValue(bar->maximum());
        settleList();
        ShowRow* last = view.row(shows.last().id);
        QVERIFY(last);
        QVERIFY(last->isVisible());
        const QRect inView = view.scrollArea()->viewport()->rect();
        // Visible only means not hidden, even for a row scrolled out of sight, so the row's
        // rectangle is mapped into the viewport and tested against it too.
        QVERIFY(inView.intersects(QRect(last->mapTo(view.scrollArea()->viewport(), QPoint(0, 0)), last->size())));
        QVERIFY(view.findChildren<ShowRow*>().size() < 80);

        // A change of a row not built yet builds nothing; a removal and an addition keep the
        // places in step with the series.
        shows = store->shows();
        // The view is at the end of the list, far from index 500. The change must be taken in
        // without building that row, so row() still gives null for it.
        shows[500].status.state = ShowStatus::State::error;
        shows.removeAt(600);
        shows.append(series(QStringLiteral("Series 9999")));
        store->setShows(shows);
        settleList();
        // One removed and one added leaves 1000 places. Series 9999 sorts last and the view is at
        // the end, so its row is built at once.
        QCOMPARE(view.placeCount(), 1000);
        QVERIFY(!view.row(shows[500].id));
        QVERIFY(view.row(shows.last().id));
        QVERIFY(view.findChildren<ShowRow*>().size() < 80);
    }

    // A tap on a notification lands on its series whatever the rows above it (built or not, as
    // tall as they come), builds only what the view shows and asks for only their posters.
    void navigationLandsOnTheTarget_data() {
        QTest::addColumn<int>("target");
        QTest::newRow("near the top") << 3;
        QTest::newRow("far down") << 285;
        QTest::newRow("the last") << 299;
    }
    void navigationLandsOnTheTarget() {
        QFETCH(int, target);
        SeriesStore store;
        const QList<Show> shows = mixedSeries(300);
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QScrollArea* scroll = view.scrollArea();
        // Taken before the tap because posters asked for by the first screen are legitimate too;
        // the last check accepts a row that was in view at either moment.
        const QSet<int> shownBefore = placesInView(view, shows);

        ShowRow* row = navigateTo(store, view, shows[target].id);
        QVERIFY(row);
        QVERIFY(row->isExpanded());
        const QRect inView = rectInView(scroll, row);
        // QRect::bottom() is top + height - 1, so being less than the viewport's height means that
        // the last pixel row is still inside: the whole expanded row is in view.
        QVERIFY2(inView.top() >= 0 && inView.bottom() < scroll->viewport()->height(),
                 qPrintable(QStringLiteral("%1..%2").arg(inView.top()).arg(inView.bottom())));
        // Of the three targets only index 3 is sure to have enough list below it to be scrolled to
        // the very top. Near the end the scroll range can run out first, so being fully in view is
        // enough there.
        if (target < 200)
            QCOMPARE(inView.top(), 0);
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());
        QVERIFY(view.findChildren<ShowRow*>().size() < 60);
        // Posters: the target's, and only of rows in the view (now or before the tap).
        QTRY_VERIFY(postersAskedFor(store.web, u'p').contains(target));
        const QSet<int> shownAfter = placesInView(view, shows);
        // Rows built a little outside the view must not ask for posters, and neither must rows
        // passed on the way to the target.
        for (const int asked : postersAskedFor(store.web, u'p'))
            QVERIFY2(shownBefore.contains(asked) || shownAfter.contains(asked),
                     qPrintable(QString::number(asked)));
    }

    // Whatever moves the places while the list is scrolled down, the view has no blank band
    // once the event loop has settled.
    void noBlankBandAfterAReorder() {
        // Each step moves the places under a scrolled view: additions above, new orders, removals.
        // A place in view that is still unbuilt would show as a blank band, so unbuiltPlacesInView
        // must be empty after every settle.
        SeriesStore store;
        QList<Show> shows = mixedSeries(120);
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QScrollArea* scroll = view.scrollArea();
        // The middle leaves places both above and below, so a change can shift the content either
        // way.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());

        // Five series that sort to the top.
        for (int i = 0; i < 5; ++i)
            shows.append(series(QStringLiteral("AAA %1").arg(i), ShowStatus::State::downloading));
        store->setShows(shows);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());

        // Another order.
        view.setSeriesSort(SeriesSort::latestDownload);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());
        view.setSeriesSort(SeriesSort::alphabetical);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());

        // Removals above and in the view.
        shows = store->shows();
        // Takes away the first 30 series at once, so many more places go than one screen holds.
        shows.remove(0, 30);
        store->setShows(shows);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());
    }

    // Scrolling up through rows not built yet: the content moves by the step, whatever the
    // heights of the rows built above the view.
    void scrollingUpIsSteady() {
        // Starts at the end, where the rows above have only places of an assumed height. When a
        // row is built above the view and turns out taller or shorter, the list has to shift the
        // scroll value by the difference, or the content would jump.
        MixedList list(300);
        QVERIFY(list.shown());
        ShowsView& view = *list.view;
        QScrollArea* scroll = list.scroll();
        QScrollBar* bar = list.bar();
        bar->setValue(bar->maximum());
        settleList();
        const QRect viewRect = scroll->viewport()->rect();
        for (int step = 0; step < 40; ++step) {
            ShowRow* reference = nullptr;
            for (ShowRow* row : view.rowsInOrder())
                if (viewRect.contains(rectInView(scroll, row))) {
                    reference = row;
                    break;
                }
            QVERIFY(reference);
            const int before = rectInView(scroll, reference).top();
            // Reads the bar afresh in every step instead of counting down from the start, since
            // building rows above can change the value as well.
            bar->setValue(bar->value() - 25);
            settleList();
            QVERIFY(view.rowsInOrder().contains(reference));
            // Lowering the value by 25 moves the content down by 25. Any other figure is the
            // height error of a newly built row showing through. Forty steps cover 1000 pixels,
            // enough to pass many unbuilt rows.
            QVERIFY2(rectInView(scroll, reference).top() - before == 25,
                     qPrintable(QStringLiteral("step %1 moved %2")
                                    .arg(step)
                                    .arg(rectInView(scroll, reference).top() - before)));
        }
    }

    // Rows far from the view go back to places; what the user has open stays.
    void rowsFarFromTheViewAreReleased() {
        // Row 1 is expanded, row 3 has the focus and row 4 has neither. After several trips
        // through the list the first two must be the same widgets, and row 4 must have been let
        // go.
        SeriesStore store;
        const QList<Show> shows = mixedSeries(300);
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        view.toggleExpand(shows[1].id);
        QPointer<ShowRow> open = view.row(shows[1].id);
        QPointer<ShowRow> focused = view.row(shows[3].id);
        focused->subscriptionSwitch()->setFocusPolicy(Qt::StrongFocus);
        focused->subscriptionSwitch()->setFocus();
        QPointer<ShowRow> other = view.row(shows[4].id);
        settleList();
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        const int end = bar->maximum();
        for (int pass = 0; pass < 3; ++pass) {
            // Going to end + 399 and cutting off at end makes the last stop the exact end. With an
            // end of 1000 the stops are 0, 400, 800 and 1000.
            for (int y = 0; y <= end + 399; y += 400) {
                bar->setValue(std::min(y, end));
                settleList();
                // findChildren counts hidden rows too, so rows kept aside for refilling fall under
                // the limit as well as those on screen.
                QVERIFY2(view.findChildren<ShowRow*>().size() < 60,
                         qPrintable(QString::number(view.findChildren<ShowRow*>().size())));
            }
            // Let go: no longer the series' row, whether gone or kept hidden to be filled again.
            QVERIFY(!view.row(shows[4].id));
            QVERIFY(!other || other->isHidden() || other->show().id != shows[4].id);
            // The same on the way up: from 1000 the stops are 600, 200 and then -200, raised to 0.
            for (int y = end; y >= -399; y -= 400) {
                bar->setValue(std::max(y, 0));
                settleList();
                QVERIFY(view.findChildren<ShowRow*>().size() < 60);
            }
        }
        // A popover open in a row: it stays while the list scrolls far away and back.
        bar->setValue(0);
        settleList();
        QPointer<ShowRow> popped = view.row(shows[6].id);
        QVERIFY(popped);
        // The popover belongs to the row, so letting the row go would take the open popover with
        // it. The checks at the far end come before it is hidden.
        popped->openQualityMenu();
        QVERIFY(popped->showingQualityMenu());
        bar->setValue(end);
        settleList();
        QVERIFY(popped);
        QVERIFY(popped->showingQualityMenu());
        popped->qualityPopover()->hide();
        bar->setValue(0);
        settleList();

        // Back at the top the series would have a row in any case; being the same object, still
        // expanded, shows that it was kept and not rebuilt.
        QCOMPARE(view.row(shows[1].id), open.data());
        QVERIFY(open->isExpanded());
        QCOMPARE(view.row(shows[3].id), focused.data());
        QVERIFY(focused->subscriptionSwitch()->hasFocus() ||
                focused->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(unbuiltPlacesInView(view.scrollArea()), QList<int>());
    }

    // A row whose context menu is open stays while the list scrolls far from it; once the menu
    // closes, it goes back to a place like any other.
    void aRowWithItsMenuOpenStays() {
        // The menu is open only while the lambda runs. A failed QVERIFY in there would return from
        // the lambda alone, so the result goes into keptWhileOpen and is checked outside.
        MixedList list(300);
        QVERIFY(list.shown());
        const QUuid id = list.view->rowsInOrder().at(2)->show().id;
        QPointer<ShowRow> row = list.view->row(id);
        bool keptWhileOpen = false;
        QVERIFY(withRowMenuOpen(row, [&] {
            list.bar()->setValue(list.bar()->maximum());
            settleList();
            // Tests the QPointer first: with a deleted row and a null from row(id), the two would
            // compare equal.
            keptWhileOpen = row && list.view->row(id) == row;
        }));
        QVERIFY2(keptWhileOpen, "the row went while its menu was open");
        // One pixel short of the end, because setting the value the bar already has signals
        // nothing and the list would not look again at which rows to let go.
        list.bar()->setValue(list.bar()->maximum() - 1);
        settleList();
        QVERIFY(!list.view->row(id));
        QVERIFY(!row || row->isHidden() || row->show().id != id);
    }

    // Rows let go are filled again for the series that come near the view. Each then draws
    // exactly as a row built for its series, with nothing left of the one it showed before: not
    // its name, status, badge or bar, nor its poster.
    void aRowFilledAgainDrawsAsOneBuiltForItsSeries() {
        // Gives even series a poster that loads and odd ones a 404, with startWithLatest false for
        // every third, so neighbouring rows differ in what a refilled row could wrongly keep.
        SeriesStore store;
        FakeResponse png = FakeResponse::text(pngBytes());
        png.contentType = "image/png";
        store.web.on("GET", "/t/p/w92/good.png", png);
        store.web.on("GET", "/t/p/w92/missing.png", FakeResponse::withStatus(404));
        QList<Show> shows = mixedSeries(300);
        for (int i = 0; i < shows.size(); ++i) {
            shows[i].posterPath = i % 2 ? QStringLiteral("/missing.png") : QStringLiteral("/good.png");
            shows[i].startWithLatest = i % 3 != 0;
        }
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QList<QPointer<ShowRow>> first;
        for (ShowRow* row : view.rowsInOrder())
            first.append(row);
        // Waits until the first row really shows a picture; without one there would be no old
        // poster to leave behind.
        QTRY_VERIFY(first.constFirst()->poster()->showsImage());

        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settleList();
        const QRect shown = view.scrollArea()->viewport()->rect();
        QList<ShowRow*> refilled;
        // A row from the first screen that is now visible at the end of the list must have been
        // filled again for another series. Rows that were deleted have null pointers and are
        // skipped.
        for (const QPointer<ShowRow>& row : std::as_const(first))
            if (row && row->isVisible() && rectInView(view.scrollArea(), row).intersects(shown))
                refilled.append(row);
        QVERIFY(!refilled.isEmpty());

        QWidget holder;
        // Lets the holder count as shown without a window appearing, so the rows built in it are
        // visible to Qt and can be laid out and painted.
        holder.setAttribute(Qt::WA_DontShowOnScreen);
        holder.show();
        for (ShowRow* row : std::as_const(refilled)) {
            // The index in shows tells which poster to expect: even ones load, odd ones do not. An
            // id not found gives shows.size() and fails the next check.
            const auto place = std::find_if(shows.cbegin(), shows.cend(),
                                            [row](const Show& show) { return show.id == row->show().id; }) -
                shows.cbegin();
            QVERIFY(place < shows.size());
            QCOMPARE(view.row(row->show().id), row);
            const bool poster = place % 2 == 0;
            QTRY_COMPARE(row->poster()->showsImage(), poster);
            ShowRow built(row->show(), *store, false, false, {}, store.posters(), &holder);
            // Takes the size from the refilled row, as the images can only be equal when both rows
            // are laid out at the same width and height.
            built.setGeometry(QRect(QPoint(0, 0), row->size()));
            built.show();
            QCOMPARE(row->grab().toImage(), built.grab().toImage());
            // Checked without waiting: both rows use the same poster loader, which already has the
            // picture by now.
            QCOMPARE(built.poster()->showsImage(), poster);
        }
    }

    // Section headers far from the view stay; only rows go back to places. A new order and
    // removals while most places are not built keep headers and rows apart (the sanitizers stop
    // on a header taken for a row).
    void reorderAndRemovalWhilePartlyBuilt() {
        SeriesStore store;
        QList<Show> shows = mixedSeries(300);
        const QDateTime now = store->now();
        // Offsets from -1 to 7 days give nine groups, which is the number of sections expected
        // below.
        for (int i = 0; i < shows.size(); ++i)
            shows[i].nextAirDate = now.addDays(i % 9 - 1);
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QScrollArea* scroll = view.scrollArea();
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        settleList();

        view.setSeriesSort(SeriesSort::byDay);
        settleList();
        const QStringList sections = view.sectionTitles();
        QCOMPARE(sections.size(), 9);
        bar->setValue(bar->maximum());
        settleList();
        // Passes the end and then a third of the way down, so rows are let go on both sides of
        // headers that have to stay.
        bar->setValue(bar->maximum() / 3);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());

        shows = store->shows();
        // A third of them, none a section's last (days stay, even empty).
        for (qsizetype i = shows.size() - 2; i >= 0; i -= 3)
            shows.removeAt(i);
        store->setShows(shows);
        settleList();
        QCOMPARE(view.sectionTitles(), sections);
        // Headers take places too: of 300 series the indexes 298, 295 and so on down to 1 are
        // gone, 100 in all, leaving 200 rows and 9 headers, 209 places.
        QCOMPARE(view.placeCount(), shows.size() + sections.size());
        bar->setValue(0);
        settleList();
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());

        view.setSeriesSort(SeriesSort::alphabetical);
        settleList();
        bar->setValue(bar->maximum());
        settleList();
        QVERIFY(view.sectionTitles().isEmpty());
        // The alphabetical order has no headers, so the places fall back to the number of series
        // alone.
        QCOMPARE(view.placeCount(), shows.size());
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());
        QVERIFY(view.findChildren<ShowRow*>().size() < 60);
    }

    // Holding PgDn sends pages faster than the event loop turns. The list builds for where the
    // view is when the loop turns, once, and the rows it lets go are gone then: the rows alive
    // stay within the kept window however long the burst.
    void aBurstOfPagesKeepsFewRows() {
        MixedList list(1000);
        QVERIFY(list.shown());
        const ShowsView& view = *list.view;
        // Seven screens of rows at least a place high, and what holds the user's state.
        const qsizetype kept = 7 * list.scroll()->viewport()->height() / 58 + 4;
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
            const int before = list.bar()->value();
            for (int page = 0; page < 170; ++page) {
                // No settleList between the keys, so the pages pile up as they do with a held key.
                // Counting rows after each one would catch a list that builds for every page
                // passed.
                QTest::keyClick(list.scroll(), key);
                QVERIFY2(view.findChildren<ShowRow*>().size() <= kept,
                         qPrintable(QStringLiteral("page %1: %2 rows alive")
                                        .arg(page)
                                        .arg(view.findChildren<ShowRow*>().size())));
            }
            QVERIFY(list.bar()->value() != before);
            // A single turn of the event loop must be enough to build what the view shows now and
            // drop the rest.
            QCoreApplication::processEvents();
            QVERIFY2(view.findChildren<ShowRow*>().size() <= kept,
                     qPrintable(QString::number(view.findChildren<ShowRow*>().size())));
            QCOMPARE(unbuiltPlacesInView(list.scroll()), QList<int>());
        }
    }

    // A tap on the last series: its drawer fills when TMDB answers, after the list has been
    // brought there; the row is placed again then, its top at the view's top.
    void theLastRowIsPlacedAgainOnceItsDrawerFills() {
        // The answer for the season is held back, so the list is brought to the last row while its
        // drawer is still short. Only when the twenty episodes arrive is there enough content
        // below the row's top for it to reach the view's top.
        SeriesStore store;
        AppSettings settings = store->settings();
        settings.tmdbAPIKey = QStringLiteral("k");
        store->setSettings(settings);
        QList<Show> shows = mixedSeries(40);
        shows.last().tmdbID = 40;
        store->setShows(shows);
        QJsonArray episodes;
        for (int e = 1; e <= 20; ++e)
            episodes.append(QJsonObject{{QStringLiteral("season_number"), 1},
                                        {QStringLiteral("episode_number"), e},
                                        {QStringLiteral("name"), QStringLiteral("Episode %1").arg(e)},
                                        {QStringLiteral("air_date"), QStringLiteral("2020-01-01")}});
        store.web.on("GET", "/3/tv/40",
                     FakeResponse::json(QJsonDocument(QJsonObject{
                                                          {QStringLiteral("id"), 40},
                                                          {QStringLiteral("name"), QStringLiteral("Series")},
                                                          {QStringLiteral("seasons"),
                                                           QJsonArray{QJsonObject{{QStringLiteral("season_number"), 1}}}},
                                                      })
                                            .toJson()));
        FakeResponse season =
            FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("episodes"), episodes}}).toJson());
        season.held = true;
        store.web.on("GET", "/3/tv/40/season/1", season);
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QScrollArea* scroll = view.scrollArea();

        const QUuid id = shows.last().id;
        ShowRow* row = navigateTo(store, view, id);
        QVERIFY(row);
        QVERIFY(row->isExpanded());
        // Waits until the season's request is out, so the height noted next is the one before the
        // episodes, and release has something to let go.
        QTRY_COMPARE(store.web.heldCount(), 1);
        const int heightBefore = row->height();
        QCOMPARE(store.web.release(QStringLiteral("/3/tv/40/season/1")), 1);
        QTRY_VERIFY(row->height() > heightBefore + 200);
        QTRY_COMPARE(rectInView(scroll, row).top(), 0);
        QCOMPARE(view.row(id), row);

        // Once the user scrolls, the row is left where the user puts it.
        QTest::keyClick(scroll, Qt::Key_PageUp);
        settleList();
        const int userTop = rectInView(scroll, row).top();
        QVERIFY(userTop > 0);
        // Another late growth of the row, as when more content arrives. It must not pull the row
        // back to the top now.
        row->setMinimumHeight(row->height() + 100);
        settleList();
        QCOMPARE(rectInView(scroll, row).top(), userTop);
    }

    // A clock set back moves ages back too, at the next tick.
    void agesFollowAClockSetBack() {
        SeriesStore store;
        Show show = series(QStringLiteral("Lost"), ShowStatus::State::sorted);
        show.status.episode = QStringLiteral("S01E02");
        // The event is 30 minutes old. Setting the clock back by 20 makes it 10, so the text must
        // be computed from the clock again and not only ever grow.
        show.status.lastEventDate = store.clock.now().addSecs(-30 * 60);
        store->setShows({show});
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QCOMPARE(view.row(show.id)->statusLabel()->text(), QStringLiteral("Sorted S01E02 · 30m ago"));
        auto* clock = view.findChild<ShownClock*>();
        QVERIFY(clock);
        store.clock.advance(-20 * 60);
        // Shortens the tick to 10 ms so the test need not wait for the real one; the label changes
        // on a tick, not when the clock is moved.
        clock->setInterval(std::chrono::milliseconds(10));
        QTRY_COMPARE(view.row(show.id)->statusLabel()->text(), QStringLiteral("Sorted S01E02 · 10m ago"));
    }

    // A short name takes one line beside the free width of the row; a long one wraps within it.
    void aShortNameTakesOneLine() {
        SeriesStore store;
        const Show show = series(QStringLiteral("The Kingdom Crown"));
        const Show longer = series(
            QStringLiteral("The Kingdom Crown and the Extraordinarily Long Subtitle That Has to Wrap"));
        store->setShows({show, longer});
        ShowsView view(*store, store.posters());
        QVERIFY(showListSettled(view));
        QLabel* name = view.row(show.id)->nameLabel();
        // Less than two line heights means one line. The width check after it rules out a name
        // that fits one line only by being cut off.
        QVERIFY2(name->height() < 2 * name->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(name->height())));
        QVERIFY(name->width() >= name->fontMetrics().horizontalAdvance(show.name));
        ShowRow* row = view.row(longer.id);
        QLabel* wrapped = row->nameLabel();
        QVERIFY(wrapped->height() >= 2 * wrapped->fontMetrics().lineSpacing());
        // The right edge of the wrapped name and the left edge of the quality pill are compared in
        // the row's coordinates, as the two may have different parents.
        QVERIFY(wrapped->mapTo(row, QPoint(wrapped->width(), 0)).x() <=
                row->qualityPill()->mapTo(row, QPoint(0, 0)).x());
    }

    // The countdown's ticks refresh no row; what follows the clock (a row's age, the day sections)
    // moves with the list's own clock while it is on screen.
    void agesFollowTheClockNotTheCountdown() {
        SeriesStore store;
        Show show = series(QStringLiteral("Lost"), ShowStatus::State::sorted);
        show.status.episode = QStringLiteral("S01E02");
        show.status.lastEventDate = store.clock.now();
        store->setShows({show});
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        settleList();
        QCOMPARE(view.row(show.id)->statusLabel()->text(), QStringLiteral("Sorted S01E02 · just now"));
        store->setSecondsUntilNextCheck(58);
        // Checked before anything settles, since a queued refresh would be gone from sight after
        // that.
        QVERIFY(!view.isRefreshQueued());
        store.clock.advance(5 * 60);
        auto* clock = view.findChild<ShownClock*>();
        QVERIFY(clock);
        QVERIFY(clock->isRunning());
        clock->setInterval(std::chrono::milliseconds(10));
        QTRY_COMPARE(view.row(show.id)->statusLabel()->text(), QStringLiteral("Sorted S01E02 · 5m ago"));
        view.hide();
        // The clock runs only while the list is on screen; left running, it would wake a hidden
        // window for nothing.
        QVERIFY(!clock->isRunning());
    }

    void aThemeChangeRecoloursInPlace() {
        SeriesStore store;
        const Show show = series(QStringLiteral("Lost"));
        store->setShows({show});
        ShowsView view(*store, store.posters());
        // The view is never shown here, so the new theme has to reach the rows of an unseen list
        // as well, and without replacing them.
        QPointer<ShowRow> row = view.row(show.id);
        QCOMPARE(row->nameLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
        AppSettings settings = store->settings();
        settings.theme = AppTheme::dark;
        store->setSettings(settings);
        settleList();
        QCOMPARE(view.row(show.id), row.data());
        QCOMPARE(row->nameLabel()->palette().color(QPalette::WindowText), QColor(248, 242, 224));
        QCOMPARE(row->statusLabel()->color(), Palette::secondaryInk(AppTheme::dark));
        settings.theme = AppTheme::light;
        store->setSettings(settings);
    }

    void postersShowInitialsUntilLoaded() {
        SeriesStore store;
        FakeResponse png = FakeResponse::text(pngBytes());
        png.contentType = "image/png";
        // Held so that the time between asking and loading lasts until the test has looked at the
        // initials.
        png.held = true;
        store.web.on("GET", "/t/p/w92/good.png", png);
        store.web.on("GET", "/t/p/w92/missing.png", FakeResponse::withStatus(404));
        store.web.on("GET", "/t/p/w92/junk.png", FakeResponse::text("<html>not an image</html>"));
        auto withPoster = [](const QString& name, const QString& path) {
            Show show = series(name);
            show.posterPath = path;
            return show;
        };
        const QList<Show> shows{withPoster(QStringLiteral("Good One"), QStringLiteral("/good.png")),
                                withPoster(QStringLiteral("Good Two"), QStringLiteral("/good.png")),
                                withPoster(QStringLiteral("Missing"), QStringLiteral("/missing.png")),
                                withPoster(QStringLiteral("Junk"), QStringLiteral("/junk.png")),
                                withPoster(QStringLiteral("Elsewhere"), QStringLiteral("//evil.example/x.png"))};
        store->setShows(shows);
        ShowsView view(*store, store.posters());
        // Posters are asked for when their rows are first painted.
        QCoreApplication::processEvents();
        // The rows exist, but nothing has painted them, so no request may have started.
        QCOMPARE(store.posters()->requestsStarted(), 0);
        view.resize(600, 470);
        view.show();
        // Five series, three requests: the two good ones share a picture, and the path that begins
        // with two slashes leads to none.
        QVERIFY(store.web.waitForRequests(3));
        for (const Show& show : shows)
            QVERIFY2(!view.row(show.id)->poster()->showsImage(), qPrintable(show.name));
        QCOMPARE(view.row(shows[0].id)->poster()->initials(), QStringLiteral("GO"));
        // Refreshes while the answers are out ask nothing more.
        store->setShows(store->shows());
        settleList();
        store.web.release(QStringLiteral("/t/p/w92/good.png"));
        QTRY_VERIFY(view.row(shows[0].id)->poster()->showsImage());
        // Needs no wait of its own: one answer fills both rows that asked for the picture.
        QVERIFY(view.row(shows[1].id)->poster()->showsImage());
        // The junk answer arrives with success but does not decode as an image, and it has to
        // count as failed just like the 404.
        QTRY_VERIFY(store.posters()->hasFailed(*store.posters()->posterUrl(QStringLiteral("/junk.png"))));
        QTRY_VERIFY(store.posters()->hasFailed(*store.posters()->posterUrl(QStringLiteral("/missing.png"))));
        store->setShows(store->shows());
        settleList();
        QVERIFY(!view.row(shows[2].id)->poster()->showsImage());
        QVERIFY(!view.row(shows[3].id)->poster()->showsImage());
        QVERIFY(!view.row(shows[4].id)->poster()->showsImage());
        // Still three after another refresh: a failed poster is not asked for again, and its row
        // keeps the initials.
        QCOMPARE(store.web.requests().size(), 3);
        QCOMPARE(store.posters()->requestsStarted(), 3);
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output included at the end is needed for its
// slots to be known, and it must come after the class definition.
GF_TEST(SeriesListTests)

} // namespace tst_series_list

#include "tst_series_list.moc"
