#include "app/about_panel.h"
#include "app/content_parts.h"
#include "app/app_updater.h"
#include "app/main_content_view.h"
#include "app/main_window.h"
#include "app/sidebar.h"
#include "app/status_strip.h"
#include "views/shared/palette_colors.h"
#include "views/shared/shown_clock.h"
#include "views/shared/symbols.h"

#include "views/calendar/activity_view.h"
#include "views/calendar/calendar_view.h"
#include "views/films/movies_view.h"
#include "views/series/episode_drawer.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"
#include "views/settings/settings_view.h"

#include "views/desktop_open_helpers.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "tray_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace tst_main_content {

namespace {

constexpr qint64 day = 86400;
using Target = WatchlistStore::PendingNavigationTarget;

// A store with one followed series and one followed film, and the content view over it.
struct ContentFixture {
    QuietStore store;
    Show show;
    Movie movie;
    int closes = 0;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<MainContentView> view;

    explicit ContentFixture(qint64 nudgeDays = 3) {
        show.name = QStringLiteral("Severance");
        movie.name = QStringLiteral("Arrival");
        store->setShows({show});
        store->setMovies({movie});
        AppSettings settings = store->settings();
        settings.staleNudgeDays = nudgeDays;
        store->setSettings(settings);
        updater = std::make_unique<AppUpdater>();
    }
    MainContentView& make(SidebarTab start = SidebarTab::shows) {
        view = std::make_unique<MainContentView>(*store.get(), [this] { ++closes; }, start, updater.get());
        view->show();
        return *view;
    }
    DownloadRecord stuck(const QUuid& id, qint64 seconds) {
        DownloadRecord r;
        r.id = QUuid::createUuid().toString(QUuid::Id128);
        r.showID = id;
        r.episode = QStringLiteral("S01E01");
        r.addedAt = store.clock.now().addDays(-20);
        r.state = DownloadRecord::State::downloading;
        r.stuckSince = store.clock.now().addSecs(-seconds);
        return r;
    }
    SidebarItem* item(SidebarTab tab) const { return view->sidebar()->item(tab); }
};

QStringList itemTitles(SidebarNav* nav) {
    // In the order the items stand in the sidebar, top to bottom.
    QList<SidebarItem*> items = nav->findChildren<SidebarItem*>();
    std::sort(items.begin(), items.end(), [](SidebarItem* a, SidebarItem* b) { return a->y() < b->y(); });
    QStringList titles;
    for (SidebarItem* item : items)
        titles << item->text();
    return titles;
}

// The tab a content view belongs to, by the view's type.
QString placeholderTitle(QWidget* content) {
    if (auto* placeholder = qobject_cast<TabPlaceholder*>(content))
        return SidebarTabs::title(placeholder->tab());
    if (qobject_cast<MoviesView*>(content))
        return SidebarTabs::title(SidebarTab::movies);
    if (qobject_cast<ShowsView*>(content))
        return SidebarTabs::title(SidebarTab::shows);
    if (qobject_cast<CalendarView*>(content))
        return SidebarTabs::title(SidebarTab::calendar);
    if (qobject_cast<ActivityView*>(content))
        return SidebarTabs::title(SidebarTab::activity);
    if (content && content->findChild<SettingsView*>())
        return SidebarTabs::title(SidebarTab::settings);
    return {};
}

} // namespace

class MainContentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabs() {
        QCOMPARE(SidebarTabs::allCases(), (QList<SidebarTab>{SidebarTab::movies, SidebarTab::shows, SidebarTab::calendar,
                                                            SidebarTab::activity, SidebarTab::settings}));
        QStringList raw, titles;
        for (SidebarTab tab : SidebarTabs::allCases()) {
            raw << SidebarTabs::rawValue(tab);
            titles << SidebarTabs::title(tab);
            QCOMPARE(SidebarTabs::fromRawValue(SidebarTabs::rawValue(tab)), std::optional<SidebarTab>(tab));
            QVERIFY2(Symbols::exists(SidebarTabs::symbol(tab)), qPrintable(SidebarTabs::symbol(tab)));
        }
        QCOMPARE(raw, QStringList({"movies", "shows", "calendar", "activity", "settings"}));
        QCOMPARE(titles, QStringList({"Movies", "Series", "Calendar", "Activity", "Settings"}));
        QCOMPARE(SidebarTabs::fromRawValue(QStringLiteral("series")), std::nullopt);
        QCOMPARE(SidebarTabs::fromRawValue(QStringLiteral("Movies")), std::nullopt);
        QVERIFY(qHash(SidebarTab::movies) != qHash(SidebarTab::shows));
    }

    // The window opens on Series, with the five items in order and a placeholder per tab.
    void opensOnSeries() {
        ContentFixture f;
        MainContentView& view = f.make();
        QCOMPARE(view.size(), QSize(760, 520));
        QCOMPARE(view.selectedTab(), SidebarTab::shows);
        QCOMPARE(itemTitles(view.sidebar()), QStringList({"Movies", "Series", "Calendar", "Activity", "Settings"}));
        QCOMPARE(view.sidebar()->width(), 156);
        for (SidebarTab tab : SidebarTabs::allCases())
            QCOMPARE(f.item(tab)->isSelected(), tab == SidebarTab::shows);
        QCOMPARE(placeholderTitle(view.tabContent()), QStringLiteral("Series"));
        QCOMPARE(view.dragArea()->height(), 30);
        // The strip sits under the tab's view.
        QVERIFY(view.statusStrip()->mapTo(&view, QPoint(0, 0)).y() >
                view.tabContent()->mapTo(&view, QPoint(0, 0)).y());
    }

    // A click on an item shows that tab's view, built on its first visit and kept afterwards;
    // store changes keep the view that is there.
    void tabViewBuiltOnFirstVisitAndKept() {
        ContentFixture f;
        MainContentView& view = f.make();
        QPointer<QWidget> series = view.tabContent();
        f.store->setSecondsUntilNextCheck(10);
        f.store->setShows(f.store->shows());
        f.store->setHistory({f.stuck(f.show.id, 5 * day)});
        AppSettings settings = f.store->settings();
        settings.checkIntervalMinutes = 30;
        f.store->setSettings(settings);
        QCoreApplication::processEvents();
        QCOMPARE(view.tabContent(), series.data());

        QTest::mouseClick(f.item(SidebarTab::calendar), Qt::LeftButton);
        QCOMPARE(view.selectedTab(), SidebarTab::calendar);
        QVERIFY(f.item(SidebarTab::calendar)->isSelected());
        QVERIFY(!f.item(SidebarTab::shows)->isSelected());
        QCOMPARE(placeholderTitle(view.tabContent()), QStringLiteral("Calendar"));
        QVERIFY(view.tabContent()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(series);
        QVERIFY(!series->isVisible());

        // The selected tab again: kept.
        QPointer<QWidget> calendar = view.tabContent();
        QTest::mouseClick(f.item(SidebarTab::calendar), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(view.tabContent(), calendar.data());

        // Back: the view left behind, shown again, and the other one kept hidden.
        QTest::mouseClick(f.item(SidebarTab::shows), Qt::LeftButton);
        QCOMPARE(view.tabContent(), series.data());
        QVERIFY(series->isVisible());
        QVERIFY(calendar && !calendar->isVisible());
        QCOMPARE(placeholderTitle(view.tabContent()), QStringLiteral("Series"));
        // One view per tab, however often the tabs change.
        for (int round = 0; round < 2; ++round)
            for (SidebarTab tab : SidebarTabs::allCases())
                view.setSelectedTab(tab);
        QCoreApplication::processEvents();
        QCOMPARE(view.findChildren<ShowsView*>().size(), 1);
        QCOMPARE(view.findChildren<MoviesView*>().size(), 1);
        QCOMPARE(view.findChildren<CalendarView*>().size(), 1);
        QCOMPARE(view.findChildren<ActivityView*>().size(), 1);
        QCOMPARE(view.findChildren<SettingsView*>().size(), 1);
    }

    // A tab's view kept behind another (or in a window closed to the tray) does nothing for
    // store changes; it is up to date when it comes back.
    void keptViewQuietWhileHidden_data() {
        QTest::addColumn<SidebarTab>("tab");
        QTest::addColumn<bool>("windowHidden");
        for (bool windowHidden : {false, true}) {
            const char* how = windowHidden ? "window hidden" : "other tab";
            for (SidebarTab tab : {SidebarTab::shows, SidebarTab::movies, SidebarTab::activity})
                QTest::addRow("%s, %s", qPrintable(SidebarTabs::title(tab)), how) << tab << windowHidden;
        }
    }
    void keptViewQuietWhileHidden() {
        QFETCH(SidebarTab, tab);
        QFETCH(bool, windowHidden);
        ContentFixture f;
        f.store->setActivity({ActivityEntry{QUuid::createUuid(), f.store.clock.now(), QStringLiteral("Checked"),
                                            ActivityEntry::Kind::check}});
        MainContentView& view = f.make(tab);
        QCoreApplication::processEvents();
        QPointer<QWidget> kept = view.tabContent();
        // How many items the view lists now.
        const auto listed = [&kept]() -> qsizetype {
            if (auto* shows = qobject_cast<ShowsView*>(kept))
                return shows->placeCount();
            if (auto* movies = qobject_cast<MoviesView*>(kept))
                return movies->placeCount();
            return qobject_cast<ActivityView*>(kept)->model()->rowCount();
        };
        const qsizetype before = listed();
        QCOMPARE(before, 1);

        if (windowHidden)
            view.hide();
        else
            view.setSelectedTab(SidebarTab::settings);
        QVERIFY(!kept->isVisible());
        // Every kind of change each of the three views follows, twice.
        for (int i = 0; i < 2; ++i) {
            Show show;
            show.name = QStringLiteral("Hidden %1").arg(i);
            f.store->setShows(f.store->shows() + QList<Show>{show});
            Movie movie;
            movie.name = QStringLiteral("Hidden %1").arg(i);
            f.store->setMovies(f.store->movies() + QList<Movie>{movie});
            f.store->setHistory({f.stuck(f.show.id, i * day)});
            AppSettings settings = f.store->settings();
            settings.checkIntervalMinutes = 30 + i;
            f.store->setSettings(settings);
            f.store->log(QStringLiteral("Hidden %1").arg(i), ActivityEntry::Kind::found);
            QCoreApplication::processEvents();
        }
        QVERIFY(kept);
        QCOMPARE(listed(), before);

        if (windowHidden)
            view.show();
        else
            view.setSelectedTab(tab);
        QCOMPARE(view.tabContent(), kept.data());
        // Up to date before anything paints it.
        QCOMPARE(listed(), before + 2);
        QCoreApplication::processEvents();
        QCOMPARE(listed(), before + 2);
    }

    // An open drawer in the kept series view stays open, and follows the downloads once the
    // tab is back, not while it is hidden.
    void keptDrawerQuietWhileHidden() {
        ContentFixture f;
        MainContentView& view = f.make();
        auto* shows = qobject_cast<ShowsView*>(view.tabContent());
        QVERIFY(shows);
        shows->toggleExpand(f.show.id);
        QCoreApplication::processEvents();
        QVERIFY(shows->row(f.show.id));
        QPointer<EpisodeDrawer> drawer = shows->row(f.show.id)->drawer();
        QVERIFY(drawer);
        QCOMPARE(drawer->recentPill()->count(), 0);

        view.setSelectedTab(SidebarTab::movies);
        f.store->setHistory({f.stuck(f.show.id, day)});
        QCoreApplication::processEvents();
        QVERIFY(drawer);
        QCOMPARE(drawer->recentPill()->count(), 0);

        view.setSelectedTab(SidebarTab::shows);
        QCOMPARE(shows->expandedShowID(), std::optional(f.show.id));
        QCOMPARE(shows->row(f.show.id)->drawer(), drawer.data());
        QCOMPARE(drawer->recentPill()->count(), 1);
    }

    // A notification's target lands in the kept series or films view, on an item added while
    // that view was hidden; the target is taken once.
    void navigationLandsInKeptView_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<bool>("windowHidden");
        QTest::newRow("series") << false << false;
        QTest::newRow("film") << true << false;
        QTest::newRow("series, window hidden") << false << true;
        QTest::newRow("film, window hidden") << true << true;
    }
    void navigationLandsInKeptView() {
        QFETCH(bool, film);
        QFETCH(bool, windowHidden);
        ContentFixture f;
        const SidebarTab tab = film ? SidebarTab::movies : SidebarTab::shows;
        MainContentView& view = f.make(tab);
        QCoreApplication::processEvents();
        QPointer<QWidget> kept = view.tabContent();
        view.setSelectedTab(SidebarTab::activity);
        if (windowHidden)
            view.hide();

        QUuid id;
        if (film) {
            Movie movie;
            movie.name = QStringLiteral("Contact");
            id = movie.id;
            f.store->setMovies(f.store->movies() + QList<Movie>{movie});
        } else {
            Show show;
            show.name = QStringLiteral("Dark");
            id = show.id;
            f.store->setShows(f.store->shows() + QList<Show>{show});
        }
        QCoreApplication::processEvents();
        f.store->setPendingNavigation(Target{film ? Target::Kind::movie : Target::Kind::show, id});
        QCOMPARE(view.selectedTab(), tab);
        QCOMPARE(view.tabContent(), kept.data());
        if (windowHidden)
            view.show();
        QVERIFY(kept->isVisible());
        QTRY_COMPARE(f.store->pendingNavigation(), std::nullopt);
        if (film) {
            auto* movies = qobject_cast<MoviesView*>(kept);
            QTRY_VERIFY(movies->row(id));
            QCOMPARE(movies->placeCount(), 2);
        } else {
            auto* shows = qobject_cast<ShowsView*>(kept);
            QCOMPARE(shows->expandedShowID(), std::optional(id));
            QTRY_VERIFY(shows->row(id));
            QCOMPARE(shows->placeCount(), 2);
        }
    }

    // What floats over a tab's view (the sort menu) closes when the tab is left; what the user
    // set in the view stays as it was left.
    void leftTabClosesItsMenu() {
        ContentFixture f;
        MainContentView& view = f.make();
        auto* shows = qobject_cast<ShowsView*>(view.tabContent());
        QVERIFY(shows);
        shows->setSortMenuOpen(true);
        QTRY_VERIFY(shows->sortMenu()->isVisible());
        view.setSelectedTab(SidebarTab::activity);
        auto* activity = qobject_cast<ActivityView*>(view.tabContent());
        QVERIFY(activity);
        activity->setFilter(ActivityView::Filter::completed);
        view.setSelectedTab(SidebarTab::shows);
        QCOMPARE(view.tabContent(), shows);
        QVERIFY(!shows->isSortMenuOpen());
        QVERIFY(!shows->sortMenu()->isVisible());
        QVERIFY(!shows->menuShield()->isVisible());
        view.setSelectedTab(SidebarTab::activity);
        QCOMPARE(view.tabContent(), activity);
        QCOMPARE(activity->filter(), ActivityView::Filter::completed);
    }

    // A film target selects Movies, a series target Series, none changes nothing; the tab's view
    // takes the target as it comes on screen; the value there when the view was built is not
    // followed.
    void pendingNavigation() {
        ContentFixture f;
        f.store->setPendingNavigation(Target{Target::Kind::movie, f.movie.id});
        MainContentView& view = f.make(SidebarTab::settings);
        QCOMPARE(view.selectedTab(), SidebarTab::settings);
        // The same value published again is no change.
        f.store->setPendingNavigation(Target{Target::Kind::movie, f.movie.id});
        QCOMPARE(view.selectedTab(), SidebarTab::settings);

        f.store->setPendingNavigation(Target{Target::Kind::show, f.show.id});
        QCOMPARE(view.selectedTab(), SidebarTab::shows);
        QCOMPARE(placeholderTitle(view.tabContent()), QStringLiteral("Series"));
        QCOMPARE(qobject_cast<ShowsView*>(view.tabContent())->expandedShowID(), std::optional(f.show.id));
        QCOMPARE(f.store->pendingNavigation(), std::nullopt);

        QTest::mouseClick(f.item(SidebarTab::settings), Qt::LeftButton);
        f.store->setPendingNavigation(Target{Target::Kind::movie, f.movie.id});
        QCOMPARE(view.selectedTab(), SidebarTab::movies);
        QCOMPARE(placeholderTitle(view.tabContent()), QStringLiteral("Movies"));
        QCOMPARE(f.store->pendingNavigation(), std::nullopt);

        QTest::mouseClick(f.item(SidebarTab::activity), Qt::LeftButton);
        f.store->setPendingNavigation(std::nullopt);
        QCOMPARE(view.selectedTab(), SidebarTab::activity);
    }

    // A theme change reaches the labels that were built before it.
    void followsTheme() {
        ContentFixture f;
        MainContentView& view = f.make();
        InkLabel* title = nullptr;
        for (InkLabel* label : view.findChildren<InkLabel*>())
            if (label->text() == QLatin1String("Glimmerfen"))
                title = label;
        QVERIFY(title);
        QCOMPARE(title->palette().color(QPalette::WindowText), Palette::ink());
        Palette::applyTheme(AppTheme::dark);
        QCoreApplication::processEvents();
        const QColor dark = title->palette().color(QPalette::WindowText);
        Palette::applyTheme(AppTheme::light);
        QCoreApplication::processEvents();
        QCOMPARE(dark, Palette::cream());
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void closeButton() {
        ContentFixture f;
        MainContentView& view = f.make();
        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        QCOMPARE(f.closes, 1);
    }

    // The delegate's window carries the content view, and with a tray item its close button hides
    // the window.
    void installedInMainWindow() {
        TrayFixture f;
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        delegate.showMainWindow();
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window);
        auto* content = qobject_cast<MainContentView*>(window->content());
        QVERIFY(content);
        QCOMPARE(content->selectedTab(), SidebarTab::shows);
        QTest::mouseClick(content->closeButton(), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        delegate.showMainWindow();
        QCOMPARE(delegate.mainWindow(), window);
        QCOMPARE(window->content(), content);
    }
};

class SidebarAttentionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where the amber dots go, and that the two tab lists never show one.
    void dots_data() {
        QTest::addColumn<bool>("film");
        QTest::addColumn<qint64>("stuckSeconds");
        QTest::addColumn<qint64>("nudgeDays");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("dot");
        QTest::newRow("film stuck the days") << true << 3 * day << qint64(3) << true << true;
        QTest::newRow("series stuck the days") << false << 3 * day << qint64(3) << true << true;
        QTest::newRow("series not quite") << false << 3 * day - 60 << qint64(3) << true << false;
        QTest::newRow("nudge days 0") << true << 300 * day << qint64(0) << true << false;
        QTest::newRow("series removed") << false << 9 * day << qint64(3) << false << false;
    }
    void dots() {
        QFETCH(bool, film);
        QFETCH(qint64, stuckSeconds);
        QFETCH(qint64, nudgeDays);
        QFETCH(bool, followed);
        QFETCH(bool, dot);
        ContentFixture f(nudgeDays);
        const QUuid id = film ? f.movie.id : f.show.id;
        f.store->setHistory({f.stuck(id, stuckSeconds)});
        if (!followed)
            f.store->setShows({});
        f.make();
        const SidebarTab marked = film ? SidebarTab::movies : SidebarTab::shows;
        for (SidebarTab tab : SidebarTabs::allCases()) {
            const bool expected = dot && tab == marked;
            QCOMPARE(f.item(tab)->needsAttention(), expected);
            QCOMPARE(f.view->sidebar()->tabNeedsAttention(tab), expected);
            QCOMPARE(f.item(tab)->toolTip(),
                     expected ? QString::fromUtf8(SidebarItem::kStaleToolTip) : QString());
        }
        if (dot)
            QCOMPARE(f.item(marked)->dotFill(), QColor::fromRgbF(0.85f, 0.6f, 0.3f));
    }

    // The dot comes when the download crosses its day count (the sidebar's clock ticks while it
    // is on screen) and goes when it is snoozed; only a change repaints the item.
    void comesAndGoes() {
        ContentFixture f(2);
        const DownloadRecord record = f.stuck(f.movie.id, 2 * day - 5);
        f.store->setHistory({record});
        f.make();
        SidebarItem* movies = f.item(SidebarTab::movies);
        QVERIFY(!movies->needsAttention());
        f.store.clock.advance(5);
        f.view->sidebar()->clock()->setInterval(std::chrono::milliseconds(10));
        QTRY_VERIFY(movies->needsAttention());
        QCOMPARE(movies->toolTip(), QString::fromUtf8(SidebarItem::kStaleToolTip));
        f.store->updateHistoryRecord(record.id, [&](DownloadRecord& r) {
            r.staleSnoozedUntil = f.store.clock.now().addDays(1);
            r.snoozeCount = 1;
        });
        QVERIFY(!movies->needsAttention());
        QCOMPARE(movies->toolTip(), QString());
        // A day later the snooze has run out.
        f.store.clock.advance(day);
        QTRY_VERIFY(movies->needsAttention());
    }

    // Only the strip, which shows the countdown, follows it, and only while it is on screen: a
    // window closed to the tray leaves the store's count quiet, with no tick every second. The
    // sidebar's dots and the series list's ages follow their own clock, stopped while hidden.
    void aHiddenWindowFollowsNothingThatTicks_data() {
        QTest::addColumn<SidebarTab>("tab");
        QTest::newRow("series") << SidebarTab::shows;
        QTest::newRow("films") << SidebarTab::movies;
        QTest::newRow("settings") << SidebarTab::settings;
    }
    void aHiddenWindowFollowsNothingThatTicks() {
        QFETCH(SidebarTab, tab);
        ContentFixture f;
        f.store->restartCountdown();
        QVERIFY(f.store->isCountdownQuiet());
        f.make(tab);
        QVERIFY(!f.store->isCountdownQuiet());
        f.view->hide();
        QTRY_VERIFY(f.store->isCountdownQuiet());
        for (ShownClock* clock : f.view->findChildren<ShownClock*>())
            QVERIFY(!clock->isRunning());
        // Shown again, the strip is up to date before anything ticks.
        f.store->setSecondsUntilNextCheck(61);
        f.view->show();
        QVERIFY(!f.store->isCountdownQuiet());
        QCOMPARE(f.view->statusStrip()->shownText(),
                 QStringLiteral("Listening for new episodes \u00b7 next check in 1m 1s"));
    }

    // A waiting update: a red dot on Settings with its own tooltip, gone when the version goes.
    void updateWaiting() {
        ContentFixture f;
        f.make();
        SidebarItem* settings = f.item(SidebarTab::settings);
        QVERIFY(!settings->needsAttention());
        f.updater->standardUserDriverWillHandleShowingUpdate(false, QStringLiteral("1.4"), false);
        QVERIFY(settings->needsAttention());
        QCOMPARE(settings->dotFill().red(), 255);
        QVERIFY(settings->dotFill().green() < 100);
        QCOMPARE(settings->toolTip(), QString::fromUtf8(SidebarItem::kUpdateToolTip));
        for (SidebarTab tab : {SidebarTab::movies, SidebarTab::shows, SidebarTab::calendar, SidebarTab::activity}) {
            QVERIFY(!f.item(tab)->needsAttention());
            QCOMPARE(f.item(tab)->toolTip(), QString());
        }
        f.updater->standardUserDriverWillFinishUpdateSession();
        QVERIFY(!settings->needsAttention());
        QCOMPARE(settings->toolTip(), QString());
    }

    void hover() {
        ContentFixture f;
        f.make();
        SidebarItem* item = f.item(SidebarTab::calendar);
        QVERIFY(!item->isHovered());
        item->setHovered(true);
        QVERIFY(item->isHovered());
        item->setHovered(false);
        QVERIFY(!item->isHovered());
    }
};

class HomeFolderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // On a fresh installation the root folder is made first, then opened: the root itself.
    void opensRootFolder() {
        RecordedOpens recorder;
        ContentFixture f;
        const QString root = f.store.folders.path(QStringLiteral("fresh/Glimmerfen"));
        AppSettings settings = f.store->settings();
        settings.rootFolder = QUrl::fromLocalFile(root);
        f.store->setSettings(settings);
        f.make();
        HomeFolderButton* button = f.view->sidebar()->homeFolderButton();
        QCOMPARE(button->toolTip(), QStringLiteral("Open the folder where your sorted, finished series live"));
        QCOMPARE(button->text(), QStringLiteral("Home Folder"));
        QDir(root).removeRecursively();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(recorder.urls, QList<QUrl>({QUrl::fromLocalFile(root)}));
    }

    // A file in the way: the folder cannot be made, and the open request is made all the same.
    void folderCannotBeMade() {
        RecordedOpens recorder;
        ContentFixture f;
        const QString blocker = f.store.folders.path(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        AppSettings settings = f.store->settings();
        settings.rootFolder = QUrl::fromLocalFile(blocker + QStringLiteral("/Glimmerfen"));
        f.store->setSettings(settings);
        f.make();
        f.view->sidebar()->homeFolderButton()->openSeriesFolder();
        QCOMPARE(recorder.urls, QList<QUrl>({QUrl::fromLocalFile(blocker + QStringLiteral("/Glimmerfen"))}));
    }
};

GF_TEST(MainContentTest)
GF_TEST(SidebarAttentionTest)
GF_TEST(HomeFolderTest)

} // namespace tst_main_content

#include "tst_main_content.moc"
