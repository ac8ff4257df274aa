/*
 * Checks the drawer's list of recent downloads against a real store, from the texts and tiles in a
 * row to what a click on a tile sets off. Apart from the plain check of peer texts, a test
 * publishes shows and history into a SeriesStore, builds an EpisodeDrawer on it, then reads the
 * row widgets or clicks them. The store is declared before the drawer because the drawer keeps
 * working on it and has to go first. Time comes from the store's clock, so stuck periods and
 * snoozes are moved by hand, while delayed searches, bus calls and the daemon are awaited in real
 * time.
 */
#include "views/films/movie_row.h"
#include "views/series/drawer_widgets.h"
#include "views/series/episode_drawer.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/palette_colors.h"

#include "series_test_helpers.h"
#include "support/fake_file_manager.h"
#include "support/fake_index_helpers.h"
#include "support/private_bus.h"
#include "tooltip_helpers.h"
#include "support/test_registry.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

namespace tst_series_drawer_recent {

namespace {

using State = DownloadRecord::State;

// Keeps "file" addresses from reaching the desktop; records them instead.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process, so it lasts exactly as long as this object.
    // Qt looks the method up by the name "open", which is why it has to be a slot taking one QUrl.
    FolderCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FolderCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Builds the title from the show name and the episode, so "Lost" and "S01E02" give
// "Lost.S01E02.1080p.WEB". The rows are expected to show that title beside the episode code.
DownloadRecord downloading(const Show& show, const QString& episode, const QDateTime& added) {
    DownloadRecord r = record(show, episode, State::downloading, added);
    r.title = show.name + QLatin1Char('.') + episode + QStringLiteral(".1080p.WEB");
    return r;
}

// Compares the 8-bit channels with alpha included. QColor's own equality also looks at the colour
// model and the 16-bit channel values, so two colours that paint alike could differ there, for
// instance after an opacity was applied.
bool sameColour(const QColor& a, const QColor& b) {
    return a.rgba() == b.rgba();
}

// Reads the role a label paints its text with, so a test sees the colour in use without rendering
// the widget.
QColor textColour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

class SeriesDrawerRecentTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Visibility is asked relative to the drawer with isVisibleTo, which works although the drawer
    // is never shown. A plain isVisible would be false for any child of a hidden window.
    void emptyHistoryShowsOnlyTheText() {
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        store->setShows({show});
        EpisodeDrawer drawer(*store, show);
        drawer.setTab(EpisodeDrawer::DrawerTab::recent);
        QVERIFY(drawer.recentEmptyLine()->isVisibleTo(&drawer));
        QVERIFY(drawer.recentRows().isEmpty());
    }

    // The rows pair a record's raw figures with the texts expected from them. The percentage is
    // cut down, not rounded: 0.996 reads "99%", so a download never looks complete early. A rate
    // of zero gives an empty text, while zero peers are still spelled out.
    void downloadingRows_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("peers");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<qint64>("seeds");
        QTest::addColumn<int>("stuckDays"); // -1: not stuck
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QString>("peerText");
        QTest::addColumn<QString>("note"); // empty: hidden
        QTest::addColumn<bool>("okNote");
        QTest::addColumn<bool>("snooze");
        QTest::newRow("barely started") << 0.004 << qint64(0) << qint64(1) << QString() << qint64(0) << -1 << "0%" << ""
                                        << "1 peer" << "" << false << false;
        QTest::newRow("nearly done") << 0.996 << qint64(1200000) << qint64(2) << QString() << qint64(0) << -1 << "99%"
                                     << "1.2 MB/s" << "2 peers" << "" << false << false;
        QTest::newRow("found seeds") << 0.3 << qint64(0) << qint64(0) << "Found seeds" << qint64(3) << -1 << "30%" << ""
                                     << "0 peers" << "· Found 3 seeds. Waiting for handshake" << true << false;
        QTest::newRow("stuck eight days") << 0.3 << qint64(0) << qint64(0) << QString() << qint64(0) << 8 << "30%" << ""
                                          << "0 peers" << "· stuck 8 days" << false << true;
        QTest::newRow("stuck one day, no seeds") << 0.3 << qint64(0) << qint64(0) << "No seeds - likely abandoned" << qint64(0) << 1
                                                 << "30%" << "" << "0 peers" << "· No seeds \u2014 likely abandoned · stuck 1 day" << false << true;
        // Both parts of the note appear together here, joined by a dot. Being stuck decides the
        // colour: the same kind of hint is in the good colour two rows up in "found seeds", but
        // takes the warning colour once the reminder applies.
        QTest::newRow("found seeds, stuck") << 0.3 << qint64(0) << qint64(0) << "Found seeds" << qint64(1) << 8 << "30%"
                                            << "" << "0 peers" << "· Found 1 seed. Waiting for handshake · stuck 8 days"
                                            << false << true;
    }
    void downloadingRows() {
        QFETCH(double, progress);
        QFETCH(qint64, rate);
        QFETCH(qint64, peers);
        QFETCH(QString, hint);
        QFETCH(qint64, seeds);
        QFETCH(int, stuckDays);
        QFETCH(QString, percent);
        QFETCH(QString, rateText);
        QFETCH(QString, peerText);
        QFETCH(QString, note);
        QFETCH(bool, okNote);
        QFETCH(bool, snooze);
        // The expected texts are in US English, so the default locale is fixed before the drawer
        // formats anything, and set back to C at the end of the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        AppSettings settings = store->settings();
        // The reminder depends on this threshold in days. With 7, a record stuck for 8 days passes
        // it; the rows stuck for one day need it lowered to 1 to show the reminder at all.
        settings.staleNudgeDays = stuckDays == 1 ? 1 : 7;
        store->setSettings(settings);
        store->setShows({show});
        DownloadRecord r = downloading(show, QStringLiteral("S01E02"), store.clock.now());
        r.progress = progress;
        r.rateBytes = rate;
        r.peers = peers;
        // The hint and the stuck time are left unset when the row has none, so the test covers a
        // record without them and not one holding an empty value.
        if (!hint.isEmpty())
            r.trackerHint = hint;
        r.seedsSeen = seeds;
        // One extra hour goes on top of the whole days, so the age lies clearly inside the
        // expected day. For 8 days that is 8 * 86400 + 3600 = 694800 seconds, which still counts
        // as 8 days.
        if (stuckDays >= 0)
            r.stuckSince = store.clock.now().addSecs(-qint64(stuckDays) * 86400 - 3600);
        store->setHistory({r});
        EpisodeDrawer drawer(*store, show);
        drawer.resize(500, 300);
        drawer.show();
        // There is no setTab call before this: with a download under way the drawer opens on the
        // recent tab by itself. Tests whose history is empty or holds just finished and failed
        // records select the tab themselves.
        QCOMPARE(drawer.tab(), EpisodeDrawer::DrawerTab::recent);
        RecentRow* row = drawer.recentRow(r.id);
        QVERIFY(row);
        QCOMPARE(row->code->text(), QStringLiteral("S01E02"));
        QCOMPARE(row->title->text(), r.title);
        QCOMPARE(row->percent->text(), percent);
        QCOMPARE(row->rate->text(), rateText);
        QCOMPARE(row->peers->text(), peerText);
        QCOMPARE(row->note->isVisibleTo(row), !note.isEmpty());
        if (!note.isEmpty()) {
            QCOMPARE(row->note->text(), note);
            const QColor expected =
                okNote ? Palette::withOpacity(Palette::okText(), 0.9) : Palette::warningText();
            QVERIFY(sameColour(textColour(row->note), expected));
        }
        QVERIFY(row->switchTile->isVisibleTo(row));
        QVERIFY(row->removeTile->isVisibleTo(row));
        QCOMPARE(row->snoozeTile->isVisibleTo(row), snooze);
        QVERIFY(row->bar->fillWidth() >= 4);
        // The fill has a floor of 4 pixels so that a fresh download is still visible. At progress
        // 0.004 a bar no wider than the 500 pixel drawer would get 2 pixels at most, so the floor
        // applies; at 0.3 the proportional width does.
        QCOMPARE(row->bar->fillWidth(), std::max(4.0, row->bar->width() * progress));
        QVERIFY(!row->error->isVisibleTo(row));
        QVERIFY(!row->saved->isVisibleTo(row));
        // A lone record has no rule below it.
        QVERIFY(!row->separator->isVisibleTo(row));
        QLocale::setDefault(QLocale::c());
    }

    // A row with the snooze tile and one without: both bars end at the same place, and every
    // tile has the same size whatever the height of its row.
    void barsEndTogetherWhateverTheTiles() {
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        AppSettings settings = store->settings();
        // With a threshold of one day, the record stuck for three days below gets the snooze tile,
        // and the one that has peers and no stuck time does not. That gives the two row layouts to
        // compare.
        settings.staleNudgeDays = 1;
        store->setSettings(settings);
        store->setShows({show});
        DownloadRecord stuck = downloading(show, QStringLiteral("S01E02"), store.clock.now());
        stuck.stuckSince = store.clock.now().addDays(-3);
        DownloadRecord moving = downloading(show, QStringLiteral("S01E03"), store.clock.now());
        moving.progress = 0.4;
        moving.peers = 3;
        // A film downloading too: its row's tiles stand beside the drawer's in the window.
        Movie movie;
        movie.name = QStringLiteral("Example Film");
        movie.status.state = ShowStatus::State::downloading;
        store->setMovies({movie});
        DownloadRecord forFilm = downloading(show, QStringLiteral("Movie"), store.clock.now());
        // The helper fills in the series, so the record is moved over to the film by its ID. The
        // film row finds its active record that way, which the test confirms before it measures
        // anything.
        forFilm.showID = movie.id;
        forFilm.showName = movie.name;
        store->setHistory({stuck, moving, forFilm});
        EpisodeDrawer drawer(*store, show);
        drawer.resize(500, 400);
        drawer.show();
        MovieRow filmRow(movie, *store, false, store.posters());
        filmRow.show();
        settleList();
        QVERIFY(filmRow.activeRecord());
        RecentRow* withSnooze = drawer.recentRow(stuck.id);
        RecentRow* without = drawer.recentRow(moving.id);
        QVERIFY(withSnooze && without);
        QVERIFY(withSnooze->snoozeTile->isVisibleTo(withSnooze));
        QVERIFY(!without->snoozeTile->isVisibleTo(without));
        // Maps the bar's right edge into the coordinates of its own row. The rows are compared in
        // these local coordinates, so their different vertical positions in the list play no part.
        const auto barRight = [](RecentRow* row) { return row->bar->mapTo(row, QPoint(row->bar->width(), 0)).x(); };
        QCOMPARE(barRight(withSnooze), barRight(without));
        // The drawer's tiles are the film row's in size.
        QVERIFY(!filmRow.alternatesButton()->size().isEmpty());
        QCOMPARE(filmRow.removeRequestButton()->size(), filmRow.alternatesButton()->size());
        for (RecentRow* row : {withSnooze, without}) {
            QCOMPARE(row->switchTile->size(), filmRow.alternatesButton()->size());
            QCOMPARE(row->removeTile->size(), filmRow.removeRequestButton()->size());
        }
    }

    // The records are a minute apart and given newest first, and the rows are expected in that
    // order. The first failure has no detail and falls back to "Error: failed"; the second shows
    // its own detail after the same prefix.
    void finishedAndFailedRows() {
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        store->setShows({show});
        const QDateTime now = store.clock.now();
        DownloadRecord failedBare = record(show, QStringLiteral("S01E03"), State::error, now);
        DownloadRecord failed = record(show, QStringLiteral("S01E02"), State::error, now.addSecs(-60));
        failed.detail = QStringLiteral("<b>Disk full</b>");
        DownloadRecord sorted = record(show, QStringLiteral("S01E01"), State::sorted, now.addSecs(-120));
        sorted.detail = QStringLiteral("/nowhere/Lost/S01E01.mkv");
        store->setHistory({failedBare, failed, sorted});
        EpisodeDrawer drawer(*store, show);
        drawer.setTab(EpisodeDrawer::DrawerTab::recent);
        const QList<RecentRow*> rows = drawer.recentRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->error->text(), QStringLiteral("Error: failed"));
        QCOMPARE(rows[1]->error->text(), QStringLiteral("Error: <b>Disk full</b>"));
        // The detail contains tags on purpose. A QLabel left to detect the format by itself could
        // render them as bold text, so the label must be set to plain text for the message to
        // appear literally.
        QCOMPARE(rows[1]->error->textFormat(), Qt::PlainText);
        QVERIFY(sameColour(textColour(rows[1]->error), Palette::errorText()));
        // Covers the two failed rows. They offer no switch tile and no percentage, and both have a
        // rule below them since another row follows; the saved row comes last and has none.
        for (RecentRow* row : rows.mid(0, 2)) {
            QVERIFY(row->error->isVisibleTo(row));
            QVERIFY(!row->switchTile->isVisibleTo(row) && !row->percent->isVisibleTo(row));
            QVERIFY(row->separator->isVisibleTo(row));
        }
        QVERIFY(rows[2]->saved->isVisibleTo(rows[2]));
        QCOMPARE(rows[2]->savedText->text(), QStringLiteral("Saved"));
        QCOMPARE(shownToolTip(rows[2]->savedButton->toolTip()), *sorted.detail);
        QVERIFY(!rows[2]->sharing->isVisibleTo(rows[2]));
        QVERIFY(!rows[2]->separator->isVisibleTo(rows[2]));
    }

    void savedToolTipShowsThePathAsIs_data() { GF_OUTSIDE_TOOLTIP_ROWS("folder"); }
    // The folder name from the data row is placed inside a full path, and the tooltip as the user
    // would see it must equal that path character for character. The file does not exist, so the
    // text has to come from the record alone.
    void savedToolTipShowsThePathAsIs() {
        QFETCH(QString, folder);
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        store->setShows({show});
        DownloadRecord sorted = record(show, QStringLiteral("S01E01"), State::sorted, store.clock.now());
        sorted.detail = QStringLiteral("/media/") + folder + QStringLiteral("/S01E01.mkv");
        store->setHistory({sorted});
        EpisodeDrawer drawer(*store, show);
        drawer.setTab(EpisodeDrawer::DrawerTab::recent);
        QCOMPARE(drawer.recentRows().size(), 1);
        QCOMPARE(shownToolTip(drawer.recentRows().first()->savedButton->toolTip()), *sorted.detail);
    }

    void peerTexts_data() {
        QTest::addColumn<qint64>("peers");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 peers";
        QTest::newRow("one") << qint64(1) << "1 peer";
        QTest::newRow("two") << qint64(2) << "2 peers";
    }
    void peerTexts() {
        QFETCH(qint64, peers);
        QFETCH(QString, text);
        QCOMPARE(EpisodeDrawer::peerText(peers), text);
    }

    // Compares the row pointer before and after the click: the row is updated in place and not
    // replaced. It turns into a failed row reading "Cancelled", without its tiles, and the
    // activity list gains an entry naming the show and the episode.
    void removeLogsThenCancelsAndTheRowStays() {
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        store->setShows({show});
        const DownloadRecord r = downloading(show, QStringLiteral("S02E05"), store.clock.now());
        store->setHistory({r});
        EpisodeDrawer drawer(*store, show);
        drawer.show();
        const qsizetype logged = store->activity().size();
        RecentRow* row = drawer.recentRow(r.id);
        QTest::mouseClick(row->removeTile, Qt::LeftButton);
        QCOMPARE(drawer.recentRow(r.id), row);
        QCOMPARE(row->error->text(), QStringLiteral("Error: Cancelled"));
        QVERIFY(!row->switchTile->isVisibleTo(row) && !row->removeTile->isVisibleTo(row));
        QVERIFY(store->activity().size() > logged);
        // Searches the whole list for the message and its kind together, so the test does not
        // depend on where the entry was put or on what else was logged with it.
        bool found = false;
        for (const ActivityEntry& entry : store->activity())
            if (entry.message == QStringLiteral("Cancelled Lost S02E05") && entry.kind == ActivityEntry::Kind::check)
                found = true;
        QVERIFY(found);
    }

    // Traced in days: the record is stuck for 8, the first snooze hides the reminder, and 7 days
    // and a minute later it is back and reads 15. After the second snooze another 30 days bring
    // nothing, so that one is final.
    void snoozeTwiceEndsTheReminder() {
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        store->setShows({show});
        DownloadRecord r = downloading(show, QStringLiteral("S02E05"), store.clock.now());
        r.stuckSince = store.clock.now().addDays(-8);
        store->setHistory({r});
        EpisodeDrawer drawer(*store, show);
        drawer.show();
        RecentRow* row = drawer.recentRow(r.id);
        QVERIFY(row->snoozeTile->isVisibleTo(row));
        QCOMPARE(row->snoozeTile->toolTip(), QStringLiteral("Snooze a week"));
        QTest::mouseClick(row->snoozeTile, Qt::LeftButton);
        QVERIFY(!row->snoozeTile->isVisibleTo(row));
        QVERIFY(!row->note->isVisibleTo(row));
        // The snooze ends after staleNudgeDays; the reminder comes back.
        store.clock.advance(7 * 86400 + 60);
        // Moving the test clock does not redraw anything by itself. The refresh makes the drawer
        // read the time again, and the row pointer taken earlier stays usable across it.
        drawer.refreshContent();
        QVERIFY(row->snoozeTile->isVisibleTo(row));
        QCOMPARE(row->note->text(), QStringLiteral("· stuck 15 days"));
        QTest::mouseClick(row->snoozeTile, Qt::LeftButton);
        store.clock.advance(30 * 86400);
        drawer.refreshContent();
        QVERIFY(!row->snoozeTile->isVisibleTo(row));
        QVERIFY(!row->note->isVisibleTo(row));
    }

    // The cases follow one rule. A file that exists is selected in the file manager; if the file
    // is gone, or no file manager answers, its folder is opened instead. The file itself is never
    // opened, which matters for "run.desktop". A missing folder, a relative path or no path leads
    // to nothing.
    void reveal_data() {
        QTest::addColumn<QString>("detail"); // "@" stands for the test's folder
        QTest::addColumn<bool>("fileManager");
        QTest::addColumn<QString>("shown"); // ShowItems path, or the opened folder
        QTest::newRow("file, file manager") << "@/Season 1/Lost.S01E01.mkv" << true << "@/Season 1/Lost.S01E01.mkv";
        QTest::newRow("file, no file manager") << "@/Season 1/Lost.S01E01.mkv" << false << "@/Season 1";
        QTest::newRow("moved away, folder left") << "@/Season 1/Gone.mkv" << true << "@/Season 1";
        QTest::newRow("moved away, no file manager") << "@/Season 1/Gone.mkv" << false << "@/Season 1";
        QTest::newRow("a script, no file manager") << "@/Season 1/run.desktop" << false << "@/Season 1";
        QTest::newRow("folder gone") << "@/Season 9/Lost.S09E01.mkv" << true << "";
        QTest::newRow("relative") << "Season 1/Lost.S01E01.mkv" << true << "";
        QTest::newRow("none") << "" << true << "";
    }
    void reveal() {
        QFETCH(QString, detail);
        QFETCH(bool, fileManager);
        QFETCH(QString, shown);
        const Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        store->setShows({show});
        const QString base = store.folders.root();
        QVERIFY(QDir(base).mkpath(QStringLiteral("Season 1")));
        for (const QString& name : {QStringLiteral("Lost.S01E01.mkv"), QStringLiteral("run.desktop")}) {
            QFile file(base + QStringLiteral("/Season 1/") + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        detail.replace(QLatin1Char('@'), base);
        shown.replace(QLatin1Char('@'), base);
        DownloadRecord r = record(show, QStringLiteral("S01E01"), State::sorted, store.clock.now());
        if (!detail.isEmpty())
            r.detail = detail;
        store->setHistory({r});
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FakeFileManager manager(bus.connect(QStringLiteral("manager")));
        // The manager object exists in each case but claims its name just when the row asks for
        // it. Otherwise the drawer finds nobody on the private bus and has to fall back to opening
        // the folder.
        if (fileManager)
            QVERIFY(manager.claim());
        FolderCatcher catcher;
        EpisodeDrawer drawer(*store, show);
        drawer.setRevealBus(bus.connect(QStringLiteral("app")));
        drawer.setTab(EpisodeDrawer::DrawerTab::recent);
        drawer.show();
        QTest::mouseClick(drawer.recentRow(r.id)->savedButton, Qt::LeftButton);
        if (shown.isEmpty()) {
            // Nothing happening cannot be waited for, so the test gives a late bus call or folder
            // opening 300 ms to turn up before it checks that both lists are empty.
            QTest::qWait(300);
            QVERIFY(manager.shownItems().isEmpty());
            QVERIFY(catcher.opened.isEmpty());
        } else if (fileManager) {
            QTRY_COMPARE(manager.shownItems().size(), 1);
            // The address goes over the bus as encoded text, so the space in "Season 1" is
            // expected as "%20". The fallback below hands over a QUrl, which is compared as such.
            QCOMPARE(manager.shownItems().first(), QStringList{QUrl::fromLocalFile(shown).toString(QUrl::FullyEncoded)});
            QVERIFY(catcher.opened.isEmpty());
        } else {
            QTRY_COMPARE(catcher.opened.size(), 1);
            QCOMPARE(catcher.opened.first(), QUrl::fromLocalFile(shown));
        }
    }

    void twelveAlternatesListTheEightMostSeeded() {
        Show show = series(QStringLiteral("Lost"));
        QList<RawHit> hits;
        // Seeders 5,5,9,9,... in answer order; ties keep that order.
        const QList<int> seeders{5, 9, 9, 1, 7, 9, 2, 5, 3, 8, 4, 6};
        // The number in each title is the position in the answer, so the order of the titles later
        // shows how equal seeders were sorted.
        for (int i = 0; i < seeders.size(); ++i)
            hits.append(hit(QStringLiteral("Lost.S01E02.720p.WEB.x%1").arg(i)).seeders(seeders[i]));
        auto index = fakeIndex(QStringLiteral("fake"), hits);
        SeriesStore store({}, TorrentIndexList{index});
        store->setShows({show});
        const DownloadRecord r = downloading(show, QStringLiteral("S01E02"), store.clock.now());
        store->setHistory({r});
        EpisodeDrawer drawer(*store, show);
        drawer.show();
        // Slows the answer down enough for the loading state and the open popover to be seen
        // before the results arrive.
        index->setDelay(100);
        QTest::mouseClick(drawer.recentRow(r.id)->switchTile, Qt::LeftButton);
        QCOMPARE(drawer.switchTargetID(), std::optional<QString>(r.id));
        QVERIFY(drawer.loadingAlternates());
        QVERIFY(drawer.switchPopover()->isVisible());
        QTRY_VERIFY(!drawer.loadingAlternates());
        QStringList expected;
        // Positions 1, 2 and 5 have 9 seeders, then come 9 with 8, 4 with 7, 11 with 6, and 0 and
        // 7 with 5. The four left out have 4, 3, 2 and 1. Eight entries need seven dividers
        // between them.
        for (int i : {1, 2, 5, 9, 4, 11, 0, 7})
            expected.append(QStringLiteral("Lost.S01E02.720p.WEB.x%1").arg(i));
        QStringList listed;
        const auto buttons = drawer.switchPopover()->findChildren<ContentButton*>(QStringLiteral("alternate"));
        QCOMPARE(buttons.size(), 8);
        QCOMPARE(drawer.switchPopover()->findChildren<DrawerSeparator*>(QStringLiteral("divider")).size(), 7);
        QCOMPARE(titlesOf(drawer.foundAlternates()).mid(0, 8), expected);
        // A history publish keeps the popover open with its list.
        store->setHistory(store->history());
        settleList();
        QVERIFY(drawer.switchPopover()->isVisible());
        QCOMPARE(drawer.switchPopover()->findChildren<ContentButton*>(QStringLiteral("alternate")).size(), 8);
        drawer.switchPopover()->hide();
        // Closing the popover also forgets which record was to be switched, so the target is set
        // just while the choice is open.
        QVERIFY(!drawer.switchTargetID());
    }

    // The first search takes 400 ms and the second answers at once, so the answers arrive in
    // reverse order. The drawer must keep the list of the record asked for last.
    void aLateAnswerForAnotherRecordIsDropped() {
        Show show = series(QStringLiteral("Lost"));
        auto index = fakeIndex(QStringLiteral("fake"), {hit(QStringLiteral("Lost.S01E01.720p.WEB")).seeders(4),
                                                        hit(QStringLiteral("Lost.S01E02.720p.WEB")).seeders(4)});
        SeriesStore store({}, TorrentIndexList{index});
        store->setShows({show});
        const DownloadRecord a = downloading(show, QStringLiteral("S01E01"), store.clock.now());
        const DownloadRecord b = downloading(show, QStringLiteral("S01E02"), store.clock.now().addSecs(-10));
        store->setHistory({a, b});
        auto drawer = std::make_unique<EpisodeDrawer>(*store, show);
        drawer->show();
        index->setDelay(400);
        drawer->findAlternates(a);
        index->setDelay(0);
        drawer->findAlternates(b);
        QTRY_VERIFY(!drawer->loadingAlternates());
        QCOMPARE(titlesOf(drawer->foundAlternates()), QStringList{QStringLiteral("Lost.S01E02.720p.WEB")});
        // Waits beyond the 400 ms of the first search, so its answer has certainly come in.
        // Without this wait the checks below would pass before the late answer had a chance to
        // overwrite the list.
        QTest::qWait(600);
        QCOMPARE(drawer->switchTargetID(), std::optional<QString>(b.id));
        QCOMPARE(titlesOf(drawer->foundAlternates()), QStringList{QStringLiteral("Lost.S01E02.720p.WEB")});
        // A drawer gone while its search runs stops after it.
        index->setDelay(300);
        drawer->findAlternates(a);
        // The drawer is held by a unique_ptr so that it can be destroyed in the middle of a
        // search. The 500 ms wait outlasts the 300 ms delay, so the answer arrives with the drawer
        // gone and must not touch it.
        drawer.reset();
        QTest::qWait(500);
        settleList();
    }

    // Runs the whole switch against a real transmission-daemon, and is skipped where that is not
    // installed. The longer timeouts of ten seconds leave room for a separate process to respond.
    void switchingHandsTheOtherReleaseToTheDaemon() {
        if (QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty())
            QSKIP("transmission-daemon is not installed");
        const Show show = series(QStringLiteral("Lost"));
        const QString running = QStringLiteral("Lost.S01E02.1080p.WEB");
        const QString other = QStringLiteral("Lost.S01E02.1080p.WEB.PROPER");
        // The other release has 40 seeders against 3, so it heads the list and the first entry is
        // the one to click. The running release is listed as well.
        auto index = fakeIndex(QStringLiteral("fake"), {hit(running).seeders(3), hit(other).seeders(40)});
        SeriesStore store({}, TorrentIndexList{index}, true);
        QVERIFY2(store.daemonError.isEmpty(), qPrintable(store.daemonError));
        store->setShows({show});
        SearchResult first;
        first.title = running;
        first.magnetURL = hit(running).get().magnetURL;
        first.seeders = 3;
        first.source = QStringLiteral("fake");
        store->grabPickedRelease(first, QStringLiteral("S01E02"), show.id);
        QTRY_COMPARE_WITH_TIMEOUT(store->activeDownloads().keys(), QStringList{defaultHashOf(running)}, 10000);
        QCOMPARE(store->historyRecords(show.id).size(), 1);
        const DownloadRecord r = store->historyRecords(show.id).first();

        EpisodeDrawer drawer(*store, show);
        drawer.resize(560, 400);
        drawer.show();
        QCOMPARE(drawer.tab(), EpisodeDrawer::DrawerTab::recent);
        QTest::mouseClick(drawer.recentRow(r.id)->switchTile, Qt::LeftButton);
        QTRY_VERIFY(!drawer.loadingAlternates());
        QCOMPARE(titlesOf(drawer.foundAlternates()), (QStringList{other, running}));
        const auto entries = drawer.switchPopover()->findChildren<ContentButton*>(QStringLiteral("alternate"));
        QCOMPARE(entries.size(), 2);
        QTest::mouseClick(entries.first(), Qt::LeftButton);
        // The popover closes and the target is cleared right at the click, before the daemon has
        // made the change. The download itself is awaited afterwards.
        QVERIFY(!drawer.switchTargetID());
        QVERIFY(!drawer.switchPopover()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(store->activeDownloads().keys(), QStringList{defaultHashOf(other)}, 10000);
        // Asks the daemon itself and not just the store's view of it. Exactly one hash may be
        // left, which proves that the old torrent was removed and not merely stopped.
        const auto hashes = QCoro::waitFor(store->transmission().allHashes());
        QVERIFY(hashes);
        QCOMPARE(*hashes, QStringList{defaultHashOf(other)});
        // The old record reads cancelled; the new one downloads the same episode.
        const QList<DownloadRecord> records = store->historyRecords(show.id);
        QCOMPARE(records.size(), 2);
        // Two flags are gathered over the records, so their order does not matter. The old record
        // is recognised by its ID and the new one by its title, as its ID is not known here.
        bool cancelled = false;
        bool switched = false;
        for (const DownloadRecord& record : records) {
            cancelled = cancelled || (record.id == r.id && record.state == State::error &&
                                      record.detail == std::optional<QString>(QStringLiteral("Cancelled")));
            switched = switched || (record.title == other && record.episode == QStringLiteral("S01E02") &&
                                    record.state == State::downloading);
        }
        QVERIFY(cancelled);
        QVERIFY(switched);
        settleList();
        QVERIFY(drawer.recentRow(r.id));
    }
};

GF_TEST(SeriesDrawerRecentTests)

} // namespace tst_series_drawer_recent

#include "tst_series_drawer_recent.moc"
