// Screenshot states of the episode drawer: the switch popover of the Recent tab and every phase of
// the Episodes tab, against a store whose TMDB and indexes answer from canned data on this machine.
#include "views/series/drawer_rows.h"
#include "views/series/drawer_widgets.h"
#include "views/series/episode_drawer.h"
#include "views/shared/add_flow_preview.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/screenshot_registry.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoreApplication>

namespace {

constexpr int kWidth = 600;
// The show's id, the reply paths and the series reply all use this one number, so the canned
// replies stay on the paths the drawer asks for.
constexpr qint64 kTMDBID = 95396;

// An index answering each query with the hits listed for the episode code it names.
class PictureIndex : public TorrentIndex {
public:
    // Scenes fill this after the preview was built around the index, which works because both
    // share one object. The hits must be in place before the drawer searches.
    QHash<QString, QList<RawHit>> byCode;
    QString name() const override { return QStringLiteral("Knaben"); }
    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override {
        // The code is matched as a case-sensitive substring, and QHash has no fixed order, so a
        // query naming two listed codes could get either list. Each scene lists at most one code.
        // A query for S04E05 while only S04E04 is listed falls through to the empty list.
        for (auto it = byCode.cbegin(); it != byCode.cend(); ++it)
            if (query.text.contains(it.key()))
                co_return it.value();
        co_return QList<RawHit>{};
    }
};

// Makes a hit whose info hash is the SHA-1 of its title: 40 hex digits, the same on every run and
// different for different titles, so the copies of a scene stay distinct.
RawHit pictureHit(const QString& title, qint64 seeders, qint64 size, const QString& source) {
    RawHit hit;
    hit.title = title;
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex());
    hit.magnetURL = QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(title)));
    hit.seeders = seeders;
    hit.sizeBytes = size;
    hit.source = source;
    return hit;
}

// A drawer picture: the preview (its store and canned servers) lives as long as the widget.
struct DrawerScene {
    // A child of the stage, deleted with it. The struct itself frees neither pointer, so it can go
    // out of scope when a state function returns the stage.
    AddFlowPreview* preview = nullptr;
    std::shared_ptr<PictureIndex> index = std::make_shared<PictureIndex>();
    QWidget* stage = nullptr;
};

DrawerScene scene() {
    DrawerScene s;
    s.stage = new QWidget;
    s.stage->setAutoFillBackground(true);
    s.preview = new AddFlowPreview(s.stage, TorrentIndexList{s.index});
    return s;
}

WatchlistStore& storeOf(const DrawerScene& s) {
    return *s.preview->store();
}

// Without the id the drawer has to search TMDB by name first, which leads to the pick, not-found
// and failed phases; with it the season list is requested straight away.
Show slowHorses(bool withID = true) {
    Show show;
    show.name = QStringLiteral("Slow Horses");
    if (withID)
        show.tmdbID = kTMDBID;
    show.quality = Quality::p1080;
    show.fallbackAnyQuality = false;
    return show;
}

// A download of the series' episode, its id and title made from the code.
DownloadRecord downloading(const Show& show, const QString& code, const QDateTime& addedAt) {
    DownloadRecord record;
    record.title = QStringLiteral("Slow.Horses.") + code + QStringLiteral(".1080p.WEB.h264-GROUP");
    record.id = QString::fromLatin1(QCryptographicHash::hash(record.title.toUtf8(), QCryptographicHash::Sha1).toHex());
    record.showID = show.id;
    record.showName = show.name;
    record.episode = code;
    record.addedAt = addedAt;
    record.state = DownloadRecord::State::downloading;
    return record;
}

QString tvPath(const QString& rest = QString()) {
    return QStringLiteral("/3/tv/") + QString::number(kTMDBID) + rest;
}

// The order of the numbers matters: the drawer opens the last season it is given, so {1, 2, 3, 4}
// makes it ask for season 4, the one with a canned episode list.
QByteArray seasonsReply(const QList<int>& seasons) {
    QJsonArray array;
    for (int season : seasons)
        array.append(QJsonObject{{QStringLiteral("season_number"), season}});
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), kTMDBID},
                                     {QStringLiteral("name"), QStringLiteral("Slow Horses")},
                                     {QStringLiteral("seasons"), array}})
        .toJson();
}

// Season 4 as of the preview's "now" (14 March 2026): six aired, one a day away, one undated.
QByteArray season4Reply() {
    const QList<std::pair<QString, QString>> episodes{
        {QStringLiteral("Identity Crisis"), QStringLiteral("2026-02-01")},
        {QStringLiteral("Hello Goodbye"), QStringLiteral("2026-02-08")},
        {QStringLiteral("Returns"), QStringLiteral("2026-02-15")},
        {QStringLiteral("Grave Danger"), QStringLiteral("2026-02-22")},
        {QStringLiteral("Scars"), QStringLiteral("2026-03-01")},
        {QStringLiteral("Hey Jude"), QStringLiteral("2026-03-08")},
        {QStringLiteral("Tradecraft"), QStringLiteral("2026-03-15")},
        {QStringLiteral("Untitled"), QString()},
    };
    QJsonArray array;
    // Episode numbers start at 1, so an entry's place in the list decides its code: index 3, Grave
    // Danger, is S04E04, and index 6, Tradecraft, is S04E07.
    for (qsizetype i = 0; i < episodes.size(); ++i) {
        QJsonObject object{{QStringLiteral("season_number"), 4},
                           {QStringLiteral("episode_number"), int(i + 1)},
                           {QStringLiteral("name"), episodes[i].first}};
        if (!episodes[i].second.isEmpty())
            object.insert(QStringLiteral("air_date"), episodes[i].second);
        array.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("episodes"), array}}).toJson();
}

// The drawer's constructor already starts loading, so the store's shows, settings and history and
// the canned replies must be set before this call.
EpisodeDrawer* placeDrawer(DrawerScene& s, const Show& show, EpisodeDrawer::DrawerTab tab) {
    auto* drawer = new EpisodeDrawer(storeOf(s), show, s.stage);
    // Set explicitly because the constructor opens the Recent tab by itself when the show has a
    // running download, as the one in readySeason() has.
    drawer->setTab(tab);
    drawer->setFixedWidth(kWidth);
    return drawer;
}

// Children go in the order they came: the drawer, with its loads still waiting, must go before
// the store it reads.
void drawerFirst(DrawerScene& s) {
    // Setting the parent it already has would change nothing, so the preview is first taken out.
    // Putting it back appends it: the children [preview, drawer] become [drawer, preview], and Qt
    // deletes children in list order.
    s.preview->setParent(nullptr);
    s.preview->setParent(s.stage);
}

// The stage sized to the drawer.
QWidget* finish(DrawerScene& s, EpisodeDrawer* drawer) {
    drawerFirst(s);
    // This measures the content of the moment, at the width fixed in placeDrawer(), so a wait for
    // a phase or a list has to come before finish().
    drawer->adjustSize();
    s.stage->setFixedSize(kWidth, drawer->height());
    return s.stage;
}

// The stage with a popover drawn in place below its anchor (popups are windows of their own), laid
// out first so that the anchor is where the user sees it.
QWidget* finishWithPopover(DrawerScene& s, EpisodeDrawer* drawer, ArrowPopover* popover, QWidget* anchor) {
    finish(s, drawer);
    s.stage->show();
    // Showing the stage leaves layout events in the queue; until they have run, the anchor may not
    // be in its final place and the popover would be pinned to the wrong spot.
    QCoreApplication::processEvents();
    Screenshots::pinBelow(s.stage, popover, anchor);
    QCoreApplication::processEvents();
    // The taller of the two decides. A popover whose geometry ends at 299 beside a drawer 250 high
    // gives a stage of 311, which leaves a margin under the popover.
    s.stage->setFixedSize(kWidth, std::max(drawer->height(), popover->geometry().bottom() + 12));
    return s.stage;
}

// The ready season with every Grab state: had, downloading, a copy to choose, none found, plain
// Grab, upcoming and undated.
EpisodeDrawer* readySeason(DrawerScene& s) {
    WatchlistStore& store = storeOf(s);
    Show show = slowHorses();
    show.downloadedEpisodes = {QStringLiteral("S04E01"), QStringLiteral("S04E02")};
    store.setShows({show});
    DownloadRecord running = downloading(show, QStringLiteral("S04E03"), store.now().addSecs(-3600));
    running.progress = 0.3;
    store.setHistory({running});
    // No copy here is 1080p, while the show wants 1080p and takes no fallback, so the episode ends
    // with copies to choose from instead of a download.
    s.index->byCode.insert(QStringLiteral("S04E04"),
                           {pictureHit(QStringLiteral("Slow.Horses.S04E04.720p.WEB.h264-GROUP"), 48, 910'000'000,
                                       QStringLiteral("EZTV")),
                            pictureHit(QStringLiteral("Slow.Horses.S04E04.2160p.ATVP.WEB-DL.DDP5.1.HDR.H.265"), 31,
                                       6'400'000'000, QStringLiteral("Knaben")),
                            pictureHit(QStringLiteral("Slow Horses S04E04 480p x264-mSD"), 12, 240'000'000,
                                       QStringLiteral("The Pirate Bay"))});
    s.preview->reply(tvPath(), QString(), seasonsReply({1, 2, 3, 4}));
    s.preview->reply(tvPath(QStringLiteral("/season/4")), QString(), season4Reply());
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::episodes);
    drawer->show();
    // The 8 is the length of the list in season4Reply() and has to change with it. The count also
    // keeps the wait going before the episode load has begun.
    AddFlowPreview::waitFor([&] { return drawer->episodes().size() == 8 && !drawer->loadingEpisodes(); });
    // S04E04 has hits in the index and ends with copies to choose; S04E05 has none and ends as not
    // found.
    for (const QString& code : {QStringLiteral("S04E04"), QStringLiteral("S04E05")})
        for (const TMDBClient::Episode& episode : drawer->episodes())
            if (episode.id() == code)
                drawer->grab(episode);
    AddFlowPreview::waitFor([&] { return drawer->grabbingEps().isEmpty(); });
    return drawer;
}

QWidget* readyState(ScreenshotContext&) {
    DrawerScene s = scene();
    EpisodeDrawer* drawer = readySeason(s);
    // The offered copies stay behind "Choose a copy" once their popover is dismissed.
    drawer->alternativesPopover()->hide();
    return finish(s, drawer);
}

QWidget* drawerAlternativesState(ScreenshotContext&) {
    DrawerScene s = scene();
    EpisodeDrawer* drawer = readySeason(s);
    EpisodeRow* row = drawer->episodeRow(QStringLiteral("S04E04"));
    return finishWithPopover(s, drawer, drawer->alternativesPopover(), row->grabButton);
}

QWidget* reloadingState(ScreenshotContext&) {
    DrawerScene s = scene();
    EpisodeDrawer* drawer = readySeason(s);
    drawer->alternativesPopover()->hide();
    // The selected season clicked again while its list is on the way.
    s.preview->hold(tvPath(QStringLiteral("/season/4")), QString());
    // The hold is set first, so this second request for the season stays unanswered.
    // loadEpisodes() leaves the old list in place until an answer comes.
    drawer->selectSeason(4);
    return finish(s, drawer);
}

QWidget* loadingState(ScreenshotContext&) {
    DrawerScene s = scene();
    const Show show = slowHorses();
    storeOf(s).setShows({show});
    // No reply is set and nothing is waited for: the constructor runs the load up to its first
    // suspension, by which time the phase is already loading.
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::episodes);
    return finish(s, drawer);
}

QWidget* noKeyState(ScreenshotContext&) {
    DrawerScene s = scene();
    WatchlistStore& store = storeOf(s);
    AppSettings settings = store.settings();
    // The key is cleared before the drawer exists because its constructor reads it. The drawer
    // then reaches the no-key phase without a request, so there is nothing to wait for.
    settings.tmdbAPIKey.clear();
    store.setSettings(settings);
    const Show show = slowHorses();
    store.setShows({show});
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::episodes);
    return finish(s, drawer);
}

QByteArray searchReply(const QList<std::pair<QString, QString>>& entries) {
    QJsonArray results;
    int id = 100;
    for (const auto& [name, date] : entries) {
        QJsonObject object{{QStringLiteral("id"), ++id}, {QStringLiteral("name"), name}};
        if (!date.isEmpty())
            object.insert(QStringLiteral("first_air_date"), date);
        results.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
}

QWidget* drawerPickState(ScreenshotContext&) {
    DrawerScene s = scene();
    Show show = slowHorses(false);
    show.name = QStringLiteral("The Office");
    storeOf(s).setShows({show});
    // The first result decides: "The Office (US)" is not the show's name, so the drawer asks, even
    // though the second entry matches exactly. With those two swapped it would take The Office by
    // itself and never reach needsPick.
    s.preview->reply(QStringLiteral("/3/search/tv"), show.name,
                     searchReply({{QStringLiteral("The Office (US)"), QStringLiteral("2005-03-24")},
                                  {QStringLiteral("The Office"), QStringLiteral("2001-07-09")},
                                  {QStringLiteral("The Office Mix-Up"), QString()},
                                  {QStringLiteral("La Oficina"), QStringLiteral("2019-10-01")},
                                  {QStringLiteral("The Office Australia"), QStringLiteral("2024-10-18")},
                                  {QStringLiteral("Das Büro"), QStringLiteral("2004-01-01")}}));
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::episodes);
    AddFlowPreview::waitFor([&] { return drawer->phase() == EpisodeDrawer::Phase::needsPick; });
    return finish(s, drawer);
}

QWidget* notFoundState(ScreenshotContext&) {
    DrawerScene s = scene();
    Show show = slowHorses(false);
    // The name holds &, < and >, which rich text would take for markup and a query has to escape.
    show.name = QStringLiteral("Tom & Jerry <Backstage>");
    storeOf(s).setShows({show});
    s.preview->reply(QStringLiteral("/3/search/tv"), show.name, searchReply({}));
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::episodes);
    AddFlowPreview::waitFor([&] { return drawer->phase() == EpisodeDrawer::Phase::notFound; });
    return finish(s, drawer);
}

QWidget* unreachableState(ScreenshotContext&) {
    DrawerScene s = scene();
    Show show = slowHorses(false);
    storeOf(s).setShows({show});
    // This body is not JSON, so it ends as a failure and the failed phase, whereas the empty
    // result list of notFoundState() is a valid answer and ends as notFound.
    s.preview->reply(QStringLiteral("/3/search/tv"), show.name, QByteArray("<html>busy</html>"));
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::episodes);
    AddFlowPreview::waitFor([&] { return drawer->phase() == EpisodeDrawer::Phase::failed; });
    return finish(s, drawer);
}

// The Recent tab with the switch popover of a slow download, listing the other releases.
QWidget* switchPopoverState(ScreenshotContext&) {
    DrawerScene s = scene();
    WatchlistStore& store = storeOf(s);
    const Show show = slowHorses();
    store.setShows({show});
    DownloadRecord slow = downloading(show, QStringLiteral("S04E06"), store.now().addDays(-2));
    slow.progress = 0.08;
    slow.peers = 1;
    slow.rateBytes = 2'400;
    store.setHistory({slow});
    QList<RawHit> hits;
    // The list is not in order of seeders (4 comes before 63), and none of the titles is that of
    // the running download, so none shares its hash.
    const QList<std::tuple<QString, qint64, qint64, QString>> releases{
        {QStringLiteral("Slow.Horses.S04E06.1080p.ATVP.WEB-DL.DDP5.1.H.264-NTb"), 212, 2'900'000'000,
         QStringLiteral("EZTV")},
        {QStringLiteral("Slow Horses S04E06 1080p WEB H264-SuccessfulCrab"), 148, 3'100'000'000,
         QStringLiteral("Knaben")},
        {QStringLiteral("Slow.Horses.S04E06.Hey.Jude.1080p.WEB.h264-ETHEL"), 97, 2'400'000'000,
         QStringLiteral("The Pirate Bay")},
        {QStringLiteral("Slow.Horses.S04E06.1080p.AMZN.WEB-DL.DDP5.1.H.264-FLUX"), 4, 2'200'000'000,
         QStringLiteral("Knaben")},
        {QStringLiteral("Slow.Horses.S04E06.1080p.HEVC.x265-MeGusta"), 63, 980'000'000,
         QStringLiteral("Torrents-CSV")},
    };
    for (const auto& [title, seeders, size, source] : releases)
        hits.append(pictureHit(title, seeders, size, source));
    s.index->byCode.insert(QStringLiteral("S04E06"), hits);
    EpisodeDrawer* drawer = placeDrawer(s, show, EpisodeDrawer::DrawerTab::recent);
    drawer->show();
    RecentRow* row = drawer->recentRow(slow.id);
    row->switchTile->click();
    AddFlowPreview::waitFor([&] { return !drawer->loadingAlternates(); });
    return finishWithPopover(s, drawer, drawer->switchPopover(), row->switchTile);
}

// Runs during static initialisation, before main(), so it may only hand over names and functions:
// no widget can be built before the application object exists. The int is there only to give the
// lambda something to initialise.
const int drawerRegistered = [] {
    Screenshots::add(QStringLiteral("drawer-switch-popover"), switchPopoverState);
    Screenshots::add(QStringLiteral("drawer-episodes-loading"), loadingState);
    Screenshots::add(QStringLiteral("drawer-episodes-nokey"), noKeyState);
    Screenshots::add(QStringLiteral("drawer-episodes-pick"), drawerPickState);
    Screenshots::add(QStringLiteral("drawer-episodes-notfound"), notFoundState);
    Screenshots::add(QStringLiteral("drawer-episodes-unreachable"), unreachableState);
    Screenshots::add(QStringLiteral("drawer-episodes-ready"), readyState);
    Screenshots::add(QStringLiteral("drawer-episodes-reloading"), reloadingState);
    Screenshots::add(QStringLiteral("drawer-episode-alternatives"), drawerAlternativesState);
    return 0;
}();

} // namespace
