/*
 * Checks the rows of the episode drawer and what a user can do with them: grab an episode,
 * complete a season, change season, pick a copy or pick the series. Tests build a drawer on a
 * SeriesStore with fake web answers, and often a fake torrent index, wait for the episode list,
 * then click real widgets and compare the row texts with the store's state. The store's clock,
 * history, active downloads and pending picks all feed the rows, so many tests publish one of them
 * again to prove that an open drawer keeps its place.
 */
#include "views/series/drawer_widgets.h"
#include "views/series/episode_drawer.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/palette_colors.h"

#include "series_test_helpers.h"
#include "support/fake_index_helpers.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>

namespace tst_series_drawer_episodes {

namespace {

using State = DownloadRecord::State;

// One episode of a fake season. The date is an ISO day such as "2026-01-08".
struct Listed {
    int number;
    QString airDate; // empty: none
};

QByteArray seasonsAnswer(int id, const QList<int>& seasons) {
    QJsonArray array;
    for (int season : seasons)
        array.append(QJsonObject{{QStringLiteral("season_number"), season}});
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Series")},
                                     {QStringLiteral("seasons"), array}})
        .toJson();
}

// Unlike the season, number and name, the date is left out of the object when there is none, so
// the drawer meets a missing key and not an empty string.
QByteArray episodesAnswer(int season, const QList<Listed>& episodes) {
    QJsonArray array;
    for (const Listed& e : episodes) {
        QJsonObject object{{QStringLiteral("season_number"), season},
                           {QStringLiteral("episode_number"), e.number},
                           {QStringLiteral("name"), QStringLiteral("Episode %1").arg(e.number)}};
        if (!e.airDate.isEmpty())
            object.insert(QStringLiteral("air_date"), e.airDate);
        array.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("episodes"), array}}).toJson();
}

// Waits in the fake web until release() is called for its path, which lets a test look at the
// drawer in the middle of a load.
FakeResponse held(const QByteArray& body) {
    FakeResponse response = FakeResponse::json(body);
    response.held = true;
    return response;
}

// Needed before a drawer is built if it is to load anything; without a key it stays on the no-key
// page.
void setKey(SeriesStore& store) {
    AppSettings settings = store->settings();
    settings.tmdbAPIKey = QStringLiteral("k");
    store->setSettings(settings);
}

// Reduces each row to the one text a user sees on its right to act on. The order of the tests
// matters: the button's text is read last, since it may still be set while a "Got it" or
// "Upcoming" mark is shown in its place.
QStringList labels(const EpisodeDrawer& drawer) {
    QStringList out;
    for (EpisodeRow* row : drawer.episodeRows()) {
        // Asked relative to the row, so the result holds even while the drawer itself is not
        // shown.
        if (row->gotIt->isVisibleTo(row))
            out.append(QStringLiteral("Got it"));
        else if (row->upcoming->isVisibleTo(row))
            out.append(QStringLiteral("Upcoming"));
        else
            out.append(row->grabButton->text());
    }
    return out;
}

QList<bool> separators(const EpisodeDrawer& drawer) {
    QList<bool> out;
    for (EpisodeRow* row : drawer.episodeRows())
        out.append(row->separator->isVisibleTo(row));
    return out;
}

// Answers for a series with TMDB id 40 and one season of the episodes given; the drawer is shown
// and has its list when this returns true.
bool openSeasonOne(SeriesStore& store, EpisodeDrawer& drawer, const QList<Listed>& episodes) {
    // Callers have built the drawer already. The answers are set here before the wait below lets
    // events run.
    store.web.on("GET", "/3/tv/40", FakeResponse::json(seasonsAnswer(40, {1})));
    store.web.on("GET", "/3/tv/40/season/1", FakeResponse::json(episodesAnswer(1, episodes)));
    drawer.resize(560, 400);
    drawer.show();
    // Both conditions are needed: the size shows that the list arrived, the flag that the load is
    // over. Callers pass at least one episode, as a size of 0 would fit before anything had
    // loaded.
    return QTest::qWaitFor([&] { return drawer.episodes().size() == episodes.size() && !drawer.loadingEpisodes(); });
}

// Season 1 of a series with TMDB id 40; "now" is 2026-03-01 12:00 UTC.
const QList<Listed> kSeason{{1, "2026-01-01"}, {2, "2026-01-08"}, {3, "2026-01-15"}, {4, "2026-01-22"},
                            {5, "2026-03-01"}, {6, "2026-03-08"}, {7, ""}};

} // namespace

class SeriesDrawerEpisodesTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsCountAndCompleteButton() {
        // Five hours west of UTC. Midnight of Jan 1 in UTC is still Dec 31 there, so a date turned
        // into local time would show the wrong day below.
        ScopedTimeZone zone("EST5");
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        // E2 by its dated code, E6 ahead of its air date.
        show.downloadedEpisodes = {QStringLiteral("2026.01.08"), QStringLiteral("S01E06")};
        SeriesStore store;
        setKey(store);
        store->setShows({show});
        const QDateTime now = store.clock.now();
        // Three states for three episodes: a running download, a failed one and a finished one. A
        // record alone does not make an episode had; that is decided by downloadedEpisodes.
        store->setHistory({record(show, QStringLiteral("S01E03"), State::downloading, now),
                           record(show, QStringLiteral("S01E04"), State::error, now.addSecs(-60)),
                           record(show, QStringLiteral("S01E01"), State::sorted, now.addSecs(-120))});
        store.web.on("GET", "/3/tv/40", FakeResponse::json(seasonsAnswer(40, {1})));
        store.web.on("GET", "/3/tv/40/season/1", FakeResponse::json(episodesAnswer(1, kSeason)));
        EpisodeDrawer drawer(*store, show);
        // Set by hand because a running download, here E3, makes a new drawer start on Recent.
        drawer.setTab(EpisodeDrawer::DrawerTab::episodes);
        drawer.resize(560, 600);
        drawer.show();
        QTRY_COMPARE(drawer.episodes().size(), 7);
        QTRY_VERIFY(!drawer.loadingEpisodes());
        // Row by row: E1 has only a sorted record, E2 is had through its date code, E3 is
        // downloading, E4 failed and may be tried again, E5 airs today, E6 is had before it airs,
        // and E7 has no date.
        QCOMPARE(labels(drawer), (QStringList{"Grab", "Got it", "Grabbing", "Grab", "Grab", "Got it", "Upcoming"}));
        // E1 (sorted record, not had), E4 (failed) and E5 (airs today) are missing.
        QCOMPARE(drawer.missingAiredCount(), 3);
        QCOMPARE(drawer.completeButton()->toolTip(), QStringLiteral("Download the 3 episodes of Season 1 you don’t have"));
        QVERIFY(drawer.completeButton()->isEnabled());
        // A line stands between two rows of which neither is had, and none follows the last row.
        // E3 to E4 and E4 to E5 qualify; E1, E2, E5 and E6 each touch or are a "Got it" row.
        QCOMPARE(separators(drawer), (QList<bool>{false, false, true, true, false, false, false}));
        EpisodeRow* first = drawer.episodeRow(QStringLiteral("S01E01"));
        // The UTC day, also west of UTC.
        QCOMPARE(first->date->text(), QStringLiteral("Aired Jan 1, 2026"));
        EpisodeRow* sixth = drawer.episodeRow(QStringLiteral("S01E06"));
        QCOMPARE(sixth->date->text(), QStringLiteral("Airs Mar 8, 2026"));
        // A row that is had gets an outline, even ahead of its air date; a missing one has an
        // invalid colour, which stands for no outline.
        QVERIFY(sixth->outline().isValid());
        QVERIFY(!first->outline().isValid());
        QVERIFY(!drawer.episodeRow(QStringLiteral("S01E07"))->date->isVisibleTo(first->parentWidget()));
        // A running download blocks a second grab of the same episode from the row.
        QVERIFY(!drawer.episodeRow(QStringLiteral("S01E03"))->grabButton->isEnabled());

        // After starting the missing episodes the drawer turns to Recent, where downloads are
        // listed.
        QTest::mouseClick(drawer.completeButton(), Qt::LeftButton);
        QCOMPARE(drawer.tab(), EpisodeDrawer::DrawerTab::recent);
    }

    // Seen from 2026-03-01, E1 to E5 have aired. Having four leaves E5, with the singular text;
    // having five leaves none and turns the button off, although E6 and E7 are still lacking.
    void completeButtonTexts_data() {
        QTest::addColumn<QStringList>("had");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one") << QStringList{"S01E01", "S01E02", "S01E03", "S01E04"}
                             << "Download the 1 episode of Season 1 you don’t have" << true;
        QTest::newRow("none") << QStringList{"S01E01", "S01E02", "S01E03", "S01E04", "S01E05"}
                              << "You have every aired episode of Season 1" << false;
    }
    void completeButtonTexts() {
        QFETCH(QStringList, had);
        QFETCH(QString, tip);
        QFETCH(bool, enabled);
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        show.downloadedEpisodes = had;
        SeriesStore store;
        setKey(store);
        store->setShows({show});
        store.web.on("GET", "/3/tv/40", FakeResponse::json(seasonsAnswer(40, {1})));
        store.web.on("GET", "/3/tv/40/season/1", FakeResponse::json(episodesAnswer(1, kSeason)));
        // Never shown: the tooltip and the enabled state follow from the data alone.
        EpisodeDrawer drawer(*store, show);
        QTRY_COMPARE(drawer.episodes().size(), 7);
        QTRY_VERIFY(!drawer.loadingEpisodes());
        QCOMPARE(drawer.completeButton()->toolTip(), tip);
        QCOMPARE(drawer.completeButton()->isEnabled(), enabled);
    }

    void reselectingReloadsDimmedAndS2WinsOverS1() {
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        SeriesStore store;
        setKey(store);
        store->setShows({show});
        store.web.on("GET", "/3/tv/40", FakeResponse::json(seasonsAnswer(40, {1, 2})));
        // Season 2 is the latest and loads first. Season 1 gets its answer later, just before its
        // chip is clicked.
        store.web.on("GET", "/3/tv/40/season/2", FakeResponse::json(episodesAnswer(2, {{1, "2026-01-01"}})));
        EpisodeDrawer drawer(*store, show);
        drawer.resize(560, 400);
        drawer.show();
        QTRY_COMPARE(drawer.episodes().size(), 1);
        QTRY_VERIFY(!drawer.loadingEpisodes());
        QCOMPARE(drawer.seasonChips().size(), 2);
        QCOMPARE(drawer.seasonChips()[1]->text(), QStringLiteral("S2"));
        // The sizes tell the answers apart: one episode from the first load, two for season 1 and
        // three for the new season 2.
        store.web.on("GET", "/3/tv/40/season/1", held(episodesAnswer(1, {{1, "2026-01-01"}, {2, "2026-01-02"}})));
        store.web.on("GET", "/3/tv/40/season/2", held(episodesAnswer(2, {{1, "2026-01-01"}, {2, "2026-01-02"}, {3, ""}})));
        QTest::mouseClick(drawer.seasonChips()[0], Qt::LeftButton);
        QTest::mouseClick(drawer.seasonChips()[1], Qt::LeftButton);
        // Both clicks have sent their request, and the second did not wait for the first. The last
        // chip clicked decides which answer counts.
        QTRY_COMPARE(store.web.heldCount(), 2);
        QCOMPARE(drawer.selectedSeason(), 2);
        QVERIFY(drawer.loadingEpisodes());
        // While a season loads, the old list stays in place but dimmed and closed to clicks, with
        // a spinner over the drawer.
        QVERIFY(!drawer.episodeList()->isEnabled());
        QVERIFY(drawer.listSpinner()->isVisibleTo(&drawer));
        QVERIFY(!drawer.completeButton()->isEnabled());
        // Drawn as it acts: off while the season loads, though it lacks episodes.
        QCOMPARE(drawer.completeButton()->fill(), Palette::withOpacity(Palette::ink(), 0.08));
        QCOMPARE(drawer.completeButton()->textColour(), Palette::secondaryInk());
        store.web.release(QStringLiteral("/3/tv/40/season/1"));
        QTest::qWait(200);
        // Still the one old episode. Had the overtaken answer for season 1 been taken, there would
        // be two.
        QCOMPARE(drawer.episodes().size(), 1);
        QVERIFY(!drawer.episodeList()->isEnabled());
        store.web.release(QStringLiteral("/3/tv/40/season/2"));
        QTRY_VERIFY(!drawer.loadingEpisodes());
        QCOMPARE(drawer.episodes().size(), 3);
        QVERIFY(drawer.episodeList()->isEnabled());
        QVERIFY(!drawer.listSpinner()->isVisibleTo(&drawer));
        // Two aired episodes are missing and the third has no date, so there is something to
        // complete again.
        QVERIFY(drawer.completeButton()->isEnabled());
        QCOMPARE(drawer.completeButton()->fill(), Palette::purpleFill());
        QCOMPARE(drawer.completeButton()->textColour(), Palette::cream());

        // A season the user picked stays picked through a history publish.
        store.web.on("GET", "/3/tv/40/season/1", FakeResponse::json(episodesAnswer(1, {{1, "2026-01-01"}})));
        // Season 1 is chosen because the latest season is 2: a drawer that chose anew on each
        // publish would jump away from it.
        QTest::mouseClick(drawer.seasonChips()[0], Qt::LeftButton);
        QTRY_COMPARE(drawer.episodes().size(), 1);
        QTRY_VERIFY(!drawer.loadingEpisodes());
        store->setHistory(store->history());
        // Delivers updates that were queued by the publish, so the checks below do not run ahead
        // of them.
        QCoreApplication::processEvents();
        QCOMPARE(drawer.selectedSeason(), 1);
        QCOMPARE(drawer.episodes().size(), 1);
        QCOMPARE(drawer.episodeRows().size(), 1);
    }

    void phasesShowTheirTexts() {
        Show show = series(QStringLiteral("Lost \"Island\""));
        SeriesStore store;
        store->setShows({show});
        // Built before the key is set, and the phase is compared without waiting: the missing key
        // is known at once.
        EpisodeDrawer noKey(*store, show);
        QCOMPARE(noKey.phase(), EpisodeDrawer::Phase::noKey);
        QVERIFY(noKey.phasePage(EpisodeDrawer::Phase::noKey)->isVisibleTo(&noKey));
        setKey(store);
        QJsonArray results;
        // Eight results with ids 101 to 108, none named like the series, so the user has to pick.
        // The second has no first air date, to cover an entry without a year.
        for (int i = 1; i <= 8; ++i) {
            QJsonObject object{{QStringLiteral("id"), 100 + i}, {QStringLiteral("name"), QStringLiteral("Other %1").arg(i)}};
            if (i != 2)
                object.insert(QStringLiteral("first_air_date"), QStringLiteral("200%1-01-01").arg(i));
            results.append(object);
        }
        store.web.on("GET", "/3/search/tv",
                     FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson()));
        EpisodeDrawer pick(*store, show);
        QTRY_COMPARE(pick.phase(), EpisodeDrawer::Phase::needsPick);
        // At most five of the eight are offered.
        QCOMPARE(pick.candidateButtons().size(), 5);
        // The entry without a date has the name alone; the others have a second label.
        QCOMPARE(pick.candidateButtons()[1]->findChildren<QLabel*>().size(), 1);
        QCOMPARE(pick.candidateButtons()[0]->findChildren<QLabel*>().size(), 2);
        // The third button stands for i = 3 and so for id 103, which the click saves in the store.
        QTest::mouseClick(pick.candidateButtons()[2], Qt::LeftButton);
        QCOMPARE(store->shows().first().tmdbID, std::optional<qint64>(103));

        store.web.on("GET", "/3/search/tv", FakeResponse::json(QByteArray("{\"results\":[]}")));
        // The local show was copied before the pick and has no id, so this drawer searches by name
        // again and meets the empty answer.
        EpisodeDrawer missing(*store, show);
        QTRY_COMPARE(missing.phase(), EpisodeDrawer::Phase::notFound);
        // Straight quotes in the series name stay as they are inside the curly quotes of the text.
        QCOMPARE(missing.notFoundText()->text(), QStringLiteral("Couldn’t find “Lost \"Island\"” on TMDB."));
    }

    void grabOutcomes() {
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        // 4K is wanted and both ways of accepting another quality are off. The 720p hits below can
        // therefore be offered but not taken by themselves.
        show.quality = Quality::k4;
        show.anyQuality = false;
        show.fallbackAnyQuality = false;
        QList<RawHit> hits;
        // Ten hits with three pairs or groups of ties, 9 twice and 3 three times, to test the
        // order as well as the limit of the list.
        const QList<int> seeders{3, 9, 3, 1, 7, 9, 2, 5, 3, 8};
        for (int i = 0; i < seeders.size(); ++i)
            hits.append(hit(QStringLiteral("Lost.S01E01.720p.WEB.x%1").arg(i)).seeders(seeders[i]));
        auto index = fakeIndex(QStringLiteral("fake"), hits);
        SeriesStore store({}, TorrentIndexList{index});
        setKey(store);
        store->setShows({show});
        store.web.on("GET", "/3/tv/40", FakeResponse::json(seasonsAnswer(40, {1})));
        store.web.on("GET", "/3/tv/40/season/1",
                     FakeResponse::json(episodesAnswer(1, {{1, "2026-01-01"}, {2, "2026-01-08"}})));
        // Held by pointer so that the test can destroy the drawer while a search is running.
        auto drawer = std::make_unique<EpisodeDrawer>(*store, show);
        drawer->resize(560, 400);
        drawer->show();
        QTRY_COMPARE(drawer->episodes().size(), 2);
        QTRY_VERIFY(!drawer->loadingEpisodes());
        EpisodeRow* one = drawer->episodeRow(QStringLiteral("S01E01"));
        EpisodeRow* two = drawer->episodeRow(QStringLiteral("S01E02"));
        QCOMPARE(one->grabButton->toolTip(), QString());

        // Slows the index down, so that the state during the search can be seen before the result
        // replaces it.
        index->setDelay(200);
        QTest::mouseClick(two->grabButton, Qt::LeftButton);
        QCOMPARE(two->grabButton->text(), QStringLiteral("Grabbing"));
        QVERIFY(!two->grabButton->isEnabled());
        // The hits are for S01E01, so nothing fits the second episode. Its button stays usable and
        // a further click searches again.
        QTRY_COMPARE(two->grabButton->text(), QStringLiteral("None found"));
        QCOMPARE(two->grabButton->toolTip(),
                 QStringLiteral("No seeded release found at any quality — tap to try again"));

        QTest::mouseClick(one->grabButton, Qt::LeftButton);
        QVERIFY(drawer->grabbingEps().contains(QStringLiteral("S01E01")));
        QTRY_COMPARE(one->grabButton->text(), QStringLiteral("Choose a copy"));
        // The mark of a running search is gone once an offer is made; both at once would leave the
        // button without a clear state.
        QVERIFY(drawer->grabbingEps().isEmpty());
        QCOMPARE(one->grabButton->toolTip(), QStringLiteral("No 4K release — tap to pick another resolution"));
        QCOMPARE(drawer->altOfferEp(), std::optional<QString>(QStringLiteral("S01E01")));
        ArrowPopover* popover = drawer->alternativesPopover();
        QTRY_VERIFY(popover->isVisible());
        QVERIFY(popover->findChild<QLabel*>()->text() == QStringLiteral("No 4K release for S01E01"));
        const auto entries = popover->findChildren<ContentButton*>(QStringLiteral("alternate"));
        // Ten copies were found and eight are listed, with seven dividers between them.
        QCOMPARE(entries.size(), 8);
        QCOMPARE(popover->findChildren<DrawerSeparator*>(QStringLiteral("divider")).size(), 7);
        QStringList expected;
        // Most seeders first, and ties in the order of the index: 9 (1 and 5), 8 (9), 7 (4), 5
        // (7), then 3 (0, 2 and 8). Those with 2 and 1 seeders, 6 and 3, fall past the eighth
        // place.
        for (int i : {1, 5, 9, 4, 7, 0, 2, 8})
            expected.append(QStringLiteral("Lost.S01E01.720p.WEB.x%1").arg(i));
        QCOMPARE(titlesOf(drawer->alternates(drawer->episodes().first())).mid(0, 8), expected);
        // A history publish keeps the popover and the marks.
        store->setHistory(store->history());
        QVERIFY(popover->isVisible());
        QCOMPARE(two->grabButton->text(), QStringLiteral("None found"));
        // Dismissed, the offer stays; a tap reopens it without a search.
        popover->hide();
        // This value tells whose offer is open now, so closing the popover clears it. The copies
        // found are kept apart from it, which makes the reopening possible.
        QVERIFY(!drawer->altOfferEp());
        const qsizetype asked = index->queries().size();
        QTest::mouseClick(one->grabButton, Qt::LeftButton);
        QVERIFY(popover->isVisible());
        // An unchanged number of queries shows that the list came from the earlier search.
        QCOMPARE(index->queries().size(), asked);

        // A drawer gone while a search runs stops after it; the store's search still ends.
        index->setDelay(300);
        QTest::mouseClick(two->grabButton, Qt::LeftButton);
        drawer.reset();
        // Twice the index delay, so the search ends within the test and its continuation runs with
        // the drawer already destroyed.
        QTest::qWait(600);
    }

    void aFoundReleaseGoesToTheDaemon() {
        // This test talks to a real daemon, which not each machine has.
        if (QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty())
            QSKIP("transmission-daemon is not installed");
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        const QString title = QStringLiteral("Lost.S01E01.1080p.WEB.h264");
        auto index = fakeIndex(QStringLiteral("fake"), {hit(title).seeders(12)});
        SeriesStore store({}, TorrentIndexList{index}, true);
        // Checked first, so that a daemon that failed to start is reported with its own message
        // and not as a timeout further down.
        QVERIFY2(store.daemonError.isEmpty(), qPrintable(store.daemonError));
        setKey(store);
        store->setShows({show});
        EpisodeDrawer drawer(*store, show);
        QVERIFY(openSeasonOne(store, drawer, {{1, "2026-01-01"}}));
        EpisodeRow* row = drawer.episodeRow(QStringLiteral("S01E01"));
        QTest::mouseClick(row->grabButton, Qt::LeftButton);
        // The hash is derived from the title, so it is known beforehand. The longer limit leaves
        // room for the daemon to take the torrent.
        QTRY_COMPARE_WITH_TIMEOUT(store->activeDownloads().keys(), QStringList{defaultHashOf(title)}, 10000);
        // Blocks until the daemon has answered, to compare its own list with what the store
        // believes.
        const auto hashes = QCoro::waitFor(store->transmission().allHashes());
        QVERIFY(hashes);
        QCOMPARE(*hashes, QStringList{defaultHashOf(title)});
        // Grabbed: no mark of its own is left; the row is busy through the download it started.
        QTRY_VERIFY(drawer.grabbingEps().isEmpty());
        QVERIFY(drawer.noReleaseEps().isEmpty());
        QVERIFY(!drawer.altOfferEp());
        QVERIFY(!drawer.alternativesPopover()->isVisible());
        QTRY_COMPARE(row->grabButton->text(), QStringLiteral("Grabbing"));
        QVERIFY(!row->grabButton->isEnabled());
        // An episode being downloaded is no longer missing, so the complete button would not start
        // it twice.
        QCOMPARE(drawer.missingAiredCount(), 0);
        QCOMPARE(store->historyRecords(show.id).size(), 1);
        QCOMPARE(store->historyRecords(show.id).first().episode, QStringLiteral("S01E01"));
    }

    // The store holds one pick per series. Taking a copy settles the pick for that episode, and
    // must leave one that asks about another episode.
    void pickingACopyClearsOnlyItsOwnPick_data() {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("same episode") << "S01E01" << true;
        QTest::newRow("another episode") << "S01E02" << false;
    }
    void pickingACopyClearsOnlyItsOwnPick() {
        QFETCH(QString, pending);
        QFETCH(bool, cleared);
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        // With 4K wanted and no fallback, both hits lead to an offer instead of a download.
        show.quality = Quality::k4;
        show.fallbackAnyQuality = false;
        const Show other = series(QStringLiteral("Dark"));
        auto index = fakeIndex(QStringLiteral("fake"), {hit(QStringLiteral("Lost.S01E01.720p.WEB")).seeders(5),
                                                        hit(QStringLiteral("Lost.S01E01.480p.WEB")).seeders(9)});
        SeriesStore store({}, TorrentIndexList{index});
        setKey(store);
        store->setShows({show, other});
        EpisodeDrawer drawer(*store, show);
        QVERIFY(openSeasonOne(store, drawer, {{1, "2026-01-01"}}));
        drawer.grab(drawer.episodes().first());
        QTRY_VERIFY(drawer.alternativesPopover()->isVisible());
        // Meanwhile a sweep left this series a pick, for this episode or another, and one for
        // another series.
        SearchResult offered;
        offered.title = QStringLiteral("Offered.720p");
        // Set after the popover has opened, which must survive the publish: its own copies do not
        // come from these picks.
        store->setPendingQualityPicks(
            {{show.id, EpisodePick{pending, {offered}}}, {other.id, EpisodePick{QStringLiteral("S01E01"), {offered}}}});
        QVERIFY(drawer.alternativesPopover()->isVisible());
        const auto entries = drawer.alternativesPopover()->findChildren<ContentButton*>(QStringLiteral("alternate"));
        QCOMPARE(entries.size(), 2);
        QTest::mouseClick(entries.first(), Qt::LeftButton);
        // Compared right after the click: taking a copy is not a search, so the episode gets no
        // mark, and the offer is cleared without waiting for the download.
        QVERIFY(drawer.grabbingEps().isEmpty());
        QVERIFY(drawer.alternates(drawer.episodes().first()).isEmpty());
        QVERIFY(!drawer.altOfferEp());
        QVERIFY(!drawer.alternativesPopover()->isVisible());
        const auto picks = store->pendingQualityPicks();
        // The series' pick is gone when it was for S01E01 and still there when it was for S01E02.
        QCOMPARE(picks.contains(show.id), !cleared);
        QVERIFY(picks.contains(other.id));
    }

    // A copy another series holds is not taken: the offer stays, closed, for another choice.
    void pickingACopyAnotherSeriesHoldsKeepsTheOffer() {
        Show show = series(QStringLiteral("Lost"));
        show.tmdbID = 40;
        show.quality = Quality::k4;
        show.fallbackAnyQuality = false;
        const Show other = series(QStringLiteral("Lost Again"));
        // It has 9 seeders against 5, so it is the first entry and the one clicked first.
        const QString heldTitle = QStringLiteral("Lost.S01E01.480p.WEB");
        auto index = fakeIndex(QStringLiteral("fake"), {hit(QStringLiteral("Lost.S01E01.720p.WEB")).seeders(5),
                                                        hit(heldTitle).seeders(9)});
        SeriesStore store({}, TorrentIndexList{index});
        setKey(store);
        store->setShows({show, other});
        ActiveDownload holder;
        holder.showID = other.id;
        holder.episodeCode = QStringLiteral("S01E01");
        // Active downloads are keyed by torrent hash. Using the hash of the hit makes the store
        // see the same torrent under the other series.
        store->setActiveDownloads({{hashOf(heldTitle), holder}});
        EpisodeDrawer drawer(*store, show);
        QVERIFY(openSeasonOne(store, drawer, {{1, "2026-01-01"}}));
        drawer.grab(drawer.episodes().first());
        QTRY_VERIFY(drawer.alternativesPopover()->isVisible());
        // An empty pick is enough here: what matters is whether it is still stored after the
        // refused choice.
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E01"), {}}}});

        const auto entries = drawer.alternativesPopover()->findChildren<ContentButton*>(QStringLiteral("alternate"));
        QCOMPARE(entries.size(), 2);
        QTest::mouseClick(entries.first(), Qt::LeftButton);
        // The refused copy stays in the list too, in its old place.
        QCOMPARE(titlesOf(drawer.alternates(drawer.episodes().first())),
                 (QStringList{heldTitle, QStringLiteral("Lost.S01E01.720p.WEB")}));
        QVERIFY(!drawer.alternativesPopover()->isVisible());
        QCOMPARE(labels(drawer), QStringList{QStringLiteral("Choose a copy")});
        // Nothing was taken, so the question to the user is still open.
        QVERIFY(store->pendingQualityPicks().contains(show.id));
        // The download must go on belonging to the other series; an overwritten entry would sort
        // its file under the wrong one.
        QCOMPARE(store->activeDownloads().value(hashOf(heldTitle)).showID, other.id);
        QCOMPARE(store->activity().first().message,
                 QStringLiteral("Lost S01E01 — that release is already downloading for Lost Again S01E01; "
                                "pick another copy"));

        // Tapping the offer opens the same list without a search; the other copy is taken.
        const qsizetype searches = index->queries().size();
        QTest::mouseClick(drawer.episodeRows().first()->grabButton, Qt::LeftButton);
        QTRY_VERIFY(drawer.alternativesPopover()->isVisible());
        QCOMPARE(index->queries().size(), searches);
        // The first list's entries are deleted later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Entries waiting for deletion are still children of the popover, so without the flush
        // above the old pair would be found as well.
        const auto again = drawer.alternativesPopover()->findChildren<ContentButton*>(QStringLiteral("alternate"));
        QCOMPARE(again.size(), 2);
        // The last entry is the 720p copy with 5 seeders, the number the activity line then names.
        QTest::mouseClick(again.last(), Qt::LeftButton);
        QVERIFY(drawer.alternates(drawer.episodes().first()).isEmpty());
        QCOMPARE(store->activity().first().message, QStringLiteral("Found: Lost S01E01 via Fake (5 seeders)"));
        QVERIFY(!store->pendingQualityPicks().contains(show.id));
        QCOMPARE(store->activeDownloads().value(hashOf(heldTitle)).showID, other.id);
        // The click returns before the add has finished, so the test waits for its end before the
        // store is destroyed.
        QTRY_VERIFY(!store->isEpisodeAddUnderWay(show.id, QStringLiteral("S01E01")));
    }

    void choosingTheSeriesGoesOnToItsSeasons() {
        Show show = series(QStringLiteral("Lost"));
        SeriesStore store;
        setKey(store);
        store->setShows({show});
        // The first of two results is not named "Lost", which leads to the pick page. Id 40 comes
        // second, so the click has to use the entry's own id and not the first one.
        QJsonArray results{QJsonObject{{QStringLiteral("id"), 41}, {QStringLiteral("name"), QStringLiteral("Lost Girl")}},
                           QJsonObject{{QStringLiteral("id"), 40}, {QStringLiteral("name"), QStringLiteral("Lost (2004)")}}};
        store.web.on("GET", "/3/search/tv",
                     FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson()));
        store.web.on("GET", "/3/tv/40", FakeResponse::json(seasonsAnswer(40, {1, 2})));
        store.web.on("GET", "/3/tv/40/season/2", FakeResponse::json(episodesAnswer(2, {{1, "2026-01-01"}})));
        // A whole view is used, since the new id has to travel from the store through the row back
        // to the drawer.
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        view.toggleExpand(show.id);
        QTRY_VERIFY(view.row(show.id) && view.row(show.id)->drawer());
        QPointer<EpisodeDrawer> drawer = view.row(show.id)->drawer();
        QTRY_COMPARE(drawer->phase(), EpisodeDrawer::Phase::needsPick);
        QCOMPARE(drawer->candidateButtons().size(), 2);
        // Once the drawer has unfolded.
        QTRY_VERIFY(!drawer->candidateButtons()[1]->visibleRegion().isEmpty());
        // Saves id 40 in the store; the drawer learns of it when the changed series is published.
        QTest::mouseClick(drawer->candidateButtons()[1], Qt::LeftButton);
        QCOMPARE(store->shows().first().tmdbID, std::optional<qint64>(40));
        // The saved id reaches the open drawer, which loads the series' seasons and the last one.
        QTRY_VERIFY(view.row(show.id) && view.row(show.id)->drawer());
        // Fetched again, as the publish may have given the row another drawer; the QPointer then
        // follows the one in use.
        drawer = view.row(show.id)->drawer();
        QTRY_COMPARE(drawer->phase(), EpisodeDrawer::Phase::ready);
        QCOMPARE(drawer->seasons(), (QList<int>{1, 2}));
        QCOMPARE(drawer->selectedSeason(), 2);
        QTRY_COMPARE(drawer->episodes().size(), 1);
        QVERIFY(drawer->phasePage(EpisodeDrawer::Phase::ready)->isVisibleTo(drawer));
    }
};

GF_TEST(SeriesDrawerEpisodesTests)

} // namespace tst_series_drawer_episodes

#include "tst_series_drawer_episodes.moc"
