/*
 * Tests the two season-wide jobs of the store: a pull searches the aired episodes whether or not
 * they are already present, while a completion searches those neither downloaded nor downloading.
 * The tests script TMDB's episode list in a fake web and the hits in a fake index, start a job,
 * then read back the activity log, the query texts and the downloads. The request functions return
 * at once, so their outcome is polled; pullEntireSeason and completeSeason are awaited, yet the
 * downloads they lead to can still appear a little later. The expected rows depend on the
 * fixture's day: 2026-03-10 counts as aired, 2026-03-11 does not.
 */
#include "cycle_test_helpers.h"

#include "model/magnet.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

namespace tst_season_jobs {

namespace {

// The 4242 must match the tmdbID set in seasonShow(), and the 2 is the season the jobs are asked
// for. A changed number in one place makes the job ask for a path that has no scripted answer.
const QString seasonPath = QStringLiteral("/3/tv/4242/season/2");

// TMDB's list of one season from "<number>:<air day>" items; an empty day is none.
QByteArray seasonList(const QStringList& items) {
    QJsonArray episodes;
    for (const QString& item : items) {
        const QString number = item.section(u':', 0, 0);
        // Takes all that follows the first colon, so "2:" gives an empty day, which becomes a JSON
        // null below: the key stays in the object, but without a date. "1:2026-03-01" gives
        // episode 1 with that day.
        const QString date = item.section(u':', 1);
        QJsonObject episode{{"episode_number", number.toInt()}, {"name", "Episode " + number}};
        episode.insert("air_date", date.isEmpty() ? QJsonValue() : QJsonValue(date));
        episodes.append(episode);
    }
    return QJsonDocument(QJsonObject{{"episodes", episodes}}).toJson(QJsonDocument::Compact);
}

Show seasonShow() {
    Show show = makeShow(QStringLiteral("Example Show"));
    show.tmdbID = 4242;
    // Deliberately not the season the jobs work on. A job that wrote its own season into the
    // stored series would turn this 1 into a 2, which the seasonFilter checks catch.
    show.seasonFilter = 1;
    return show;
}

// The index answers each query text with the hits listed for it.
void answerByText(FakeIndex& index, const QHash<QString, QList<RawHit>>& answers) {
    // The text has to match exactly. A query with no entry, such as the one by air day, gets an
    // empty list and so finds nothing. The lambda holds its own copy of the table, so callers may
    // pass a temporary.
    index.setAnswer([answers](const TorrentQuery& query) { return answers.value(query.text); });
}

// A release of the episode at 1080p, from the fixture's index.
RawHit release(const QString& code, qint64 seeders = 12, const QString& quality = QStringLiteral("1080p")) {
    // Gives titles such as "Example.Show.S02E01.1080p.WEB". The default of 12 seeders and the
    // source name are repeated in foundLine(), so the expected lines only match while both helpers
    // agree.
    return hit(QStringLiteral("Example.Show.%1.%2.WEB").arg(code, quality)).seeders(seeders).source(QStringLiteral("Knaben"));
}

QString foundLine(const QString& code, qint64 seeders = 12) {
    return QStringLiteral("Found: Example Show %1 via Knaben (%2 seeders)").arg(code).arg(seeders);
}

// The lines of the run itself: the download starts that follow the grabs are left out.
QStringList jobLines(const WatchlistStore& store) {
    // Download starts are logged on their own schedule after a grab, so keeping them would make
    // the order and number of lines depend on timing.
    QStringList lines;
    for (const QString& line : messages(store))
        if (!line.startsWith(QLatin1String("Started downloading")))
            lines.append(line);
    return lines;
}

// The activity list has its newest entry first, so prepending turns it round into the order of
// jobLines(). The same entries are left out in both, which lets a test compare line n with kind n.
QStringList kindsOf(const WatchlistStore& store) {
    QStringList kinds;
    for (const ActivityEntry& entry : store.activity())
        if (!entry.message.startsWith(QLatin1String("Started downloading")))
            kinds.prepend(toString(entry.kind));
    return kinds;
}

QStringList queryTexts(const FakeIndex& index) {
    QStringList texts;
    for (const TorrentQuery& query : index.queries())
        texts.append(query.text);
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for its namesake. Every test builds its own CycleFixture and store, so no log entry, query
// or download carries over from one row to the next.
class SeasonJobTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lines and kinds of a row leave out the opening "Hunting" entry, which is the same for
    // all rows and is added in the test itself.
    void pullMessages_data() {
        QTest::addColumn<bool>("hasTMDB");
        QTest::addColumn<QStringList>("season");   // TMDB's list; empty: the request fails
        QTest::addColumn<QStringList>("released"); // codes with a 1080p release
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("kinds");

        QTest::newRow("no TMDB match")
            << false << QStringList{"1:2026-03-01"} << QStringList{"S02E01"}
            << QStringList{"Example Show Season 2 — can’t pull it: no TMDB match for the episode list"}
            << QStringList{"error"};
        // The empty list is served as a 404, which the job treats as a season with nothing aired.
        // Other failures get a different message, as the next test shows.
        QTest::newRow("TMDB has no such season")
            << true << QStringList() << QStringList{"S02E01"}
            << QStringList{"Example Show Season 2 — no aired episodes listed on TMDB"}
            << QStringList{"error"};
        // An episode without an air date never counts as aired.
        QTest::newRow("nothing aired yet") << true << QStringList{"1:2026-03-11", "2:"} << QStringList{"S02E01", "S02E02"}
                                           << QStringList{"Example Show Season 2 — no aired episodes listed on TMDB"}
                                           << QStringList{"error"};
        QTest::newRow("nothing found") << true << QStringList{"1:2026-03-01", "2:2026-03-08"} << QStringList()
                                       << QStringList{"Example Show Season 2 — no seeded releases found for any episode"}
                                       << QStringList{"error"};
        // Episode 4 airs on 2026-03-17, so it is left out although a release exists for it: the
        // count is 2 of 3, not 3 of 4. Episode 2 has aired but has no release, which brings the
        // closing line with kind "check" instead of "error".
        QTest::newRow("some found")
            << true << QStringList{"1:2026-03-01", "2:2026-03-08", "3:2026-03-10", "4:2026-03-17"}
            << QStringList{"S02E01", "S02E03", "S02E04"}
            << QStringList{foundLine("S02E01"), foundLine("S02E03"),
                           "Example Show Season 2 — found 2 of 3 episodes; the rest had no seeded release"}
            << QStringList{"found", "found", "check"};
        // When every aired episode is found there is no closing summary; the found lines stand for
        // themselves.
        QTest::newRow("all found") << true << QStringList{"1:2026-03-01", "2:2026-03-08"} << QStringList{"S02E01", "S02E02"}
                                   << QStringList{foundLine("S02E01"), foundLine("S02E02")}
                                   << QStringList{"found", "found"};
    }
    void pullMessages() {
        QFETCH(bool, hasTMDB);
        QFETCH(QStringList, season);
        QFETCH(QStringList, released);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, kinds);

        CycleFixture f;
        f.web.on("GET", seasonPath, season.isEmpty() ? FakeResponse::withStatus(404) : FakeResponse::json(seasonList(season)));
        QHash<QString, QList<RawHit>> answers;
        for (const QString& code : released)
            answers.insert("Example Show " + code, {release(code)});
        answerByText(*f.index, answers);
        auto store = f.make();
        Show show = seasonShow();
        if (!hasTMDB)
            show.tmdbID.reset();
        store->setShows({show});

        store->requestSeasonPull(2, show);
        // Checked without waiting: the opening line has to be in the log by the time the request
        // returns, before TMDB has answered and even when the series has no TMDB match.
        QCOMPARE(messages(*store).first(), QStringLiteral("Hunting Season 2 of Example Show…"));
        QCOMPARE(toString(store->activity().last().kind), QStringLiteral("check"));
        lines.prepend(QStringLiteral("Hunting Season 2 of Example Show…"));
        kinds.prepend(QStringLiteral("check"));
        // The rest of the job runs in the event loop, so the whole log is polled until it matches.
        // The kinds need no polling after that, as they come from the same entries.
        QTRY_COMPARE(jobLines(*store), lines);
        QCOMPARE(kindsOf(*store), kinds);
        // Without a match there is no series number to ask with, so the job has to end before any
        // request goes out.
        QCOMPARE(f.web.requestsTo(seasonPath).size(), hasTMDB ? 1 : 0);
        // The indexes were asked with the season as filter; the series keeps its own.
        QCOMPARE(store->shows().first().seasonFilter, 1);
    }

    // With TMDB down, a pull or a completion says that the list could not be read and why, not
    // that the season has nothing aired; nothing is searched.
    void aSeasonListTMDBDoesNotGiveIsToldAsAFailure_data() {
        QTest::addColumn<bool>("completion");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        const QString head =
            QStringLiteral("Example Show Season 2 — couldn’t get the episode list from TMDB: ");
        // Both jobs must tell the same failure in the same words, so every kind of trouble is laid
        // out once for each of them.
        for (const bool completion : {false, true}) {
            const QByteArray job = completion ? "completion, " : "pull, ";
            QTest::newRow((job + "503").constData())
                << completion << 503 << head + QStringLiteral("HTTP 503");
            QTest::newRow((job + "refused key").constData())
                << completion << 401 << head + QStringLiteral("the key was refused");
            QTest::newRow((job + "dropped connection").constData())
                << completion << 0 << head + QStringLiteral("connection closed");
        }
    }
    void aSeasonListTMDBDoesNotGiveIsToldAsAFailure() {
        QFETCH(bool, completion);
        QFETCH(int, status);
        QFETCH(QString, line);
        CycleFixture f;
        // Status 0 stands for the dropped connection: qMax turns it into a 200 whose body is cut
        // off, while 503 and 401 pass through unchanged. The body is a valid list with an aired
        // episode, so only the failure can keep the job from searching.
        FakeResponse trouble = FakeResponse::json(seasonList({"1:2026-03-01"}), qMax(status, 200));
        trouble.truncate = status == 0;
        f.web.on("GET", seasonPath, trouble);
        // A release is on offer, so a job that went on in spite of the failure would log a found
        // line and leave a query behind.
        answerByText(*f.index, {{"Example Show S02E01", {release(QStringLiteral("S02E01"))}}});
        auto store = f.make();
        Show show = seasonShow();
        store->setShows({show});
        if (completion)
            QCoro::waitFor(store->completeSeason(show, 4242, 2, show.id));
        else
            QCoro::waitFor(store->pullEntireSeason(show, 2));
        QCOMPARE(jobLines(*store), QStringList{line});
        QCOMPARE(kindsOf(*store), QStringList{"error"});
        QVERIFY(f.index->queries().isEmpty());
    }

    void pullSearchesEveryAiredEpisodeInOrder() {
        CycleFixture f;
        // The undated episode 3 sits between the two aired ones, which shows that it is skipped
        // without ending the walk through the list. No hits are set up, so the queries alone are
        // of interest.
        f.web.on("GET", seasonPath, FakeResponse::json(seasonList({"1:2026-03-01", "3:", "2:2026-03-08"})));
        auto store = f.make();
        Show show = seasonShow();
        // Already downloaded: searched again all the same.
        show.downloadedEpisodes = {QStringLiteral("S02E01")};
        store->setShows({show});

        QCoro::waitFor(store->pullEntireSeason(show, 2));
        // Each aired episode by its code and by its air day, in list order; the undated one never.
        QCOMPARE(queryTexts(*f.index), (QStringList{"Example Show S02E01", "Example Show 2026 03 01",
                                                    "Example Show S02E02", "Example Show 2026 03 08"}));
    }

    void pullOverARunningDownloadOfTheSameRelease() {
        CycleFixture f;
        f.web.on("GET", seasonPath, FakeResponse::json(seasonList({"1:2026-03-01", "2:2026-03-08"})));
        answerByText(*f.index, {{"Example Show S02E01", {release("S02E01")}}, {"Example Show S02E02", {release("S02E02")}}});
        auto store = f.make();
        Show show = seasonShow();
        store->setShows({show});
        // The download is filed under the hash that belongs to the very release the index will
        // offer for S02E01. With another hash it would be a different torrent of the same episode,
        // and this test would no longer cover the clash.
        const QString running = defaultHashOf(release("S02E01").title);
        ActiveDownload download;
        download.showID = show.id;
        download.episodeCode = QStringLiteral("S02E01");
        store->setActiveDownloads({{running, download}});

        QCoro::waitFor(store->pullEntireSeason(show, 2));
        // Both were searched and grabbed; the running one is kept as it is.
        QCOMPARE(jobLines(*store), (QStringList{foundLine("S02E01"), foundLine("S02E02")}));
        const QString second = defaultHashOf(release("S02E02").title);
        // The pull is done once both found lines are logged, but the torrent is added afterwards,
        // so the second download has to be polled for. The checks below come after it on purpose:
        // by then the add has had its chance to happen.
        QTRY_VERIFY(store->activeDownloads().contains(second));
        QVERIFY(store->activeDownloads().contains(running));
        // One add for two found lines: S02E02 was handed to the torrent client, and S02E01 was
        // recognised as already running.
        QCOMPARE(f.rpcCalls(QStringLiteral("torrent-add")).size(), 1);
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-remove")).isEmpty());
        QVERIFY(!store->isRemovalInFlight(running));
    }

    void pullThroughTheSeasonLayout() {
        CycleFixture f;
        // Release season 2 is TMDB season 1 from episode 11 on.
        QStringList tmdbSeason;
        for (int e = 1; e <= 12; ++e)
            tmdbSeason.append(QStringLiteral("%1:2026-01-%2").arg(e).arg(e, 2, 10, QLatin1Char('0')));
        // Only TMDB's season 1 is scripted. The job has to translate release season 2 into it
        // before asking, and the last check of the test makes sure that TMDB's season 2 is never
        // requested.
        f.web.on("GET", QStringLiteral("/3/tv/4242/season/1"), FakeResponse::json(seasonList(tmdbSeason)));
        answerByText(*f.index, {{"Example Show S02E02", {release("S02E02")}}});
        auto store = f.make();
        Show show = seasonShow();
        SeasonLayout layout;
        // TMDB episodes 11 and 12 come out as S02E01 and S02E02, since 11 − 10 = 1 and 12 − 10 =
        // 2, but keep their own air days, 2026-01-11 and 2026-01-12. Episodes 1 to 10 lie before
        // the split and are not searched, so the summary counts 2 episodes, not 12.
        layout.splits = {SeasonLayout::Split{1, 11, 2, 10}};
        show.seasonLayout = layout;
        store->setShows({show});

        QCoro::waitFor(store->pullEntireSeason(show, 2));
        QCOMPARE(queryTexts(*f.index), (QStringList{"Example Show S02E01", "Example Show 2026 01 11",
                                                    "Example Show S02E02", "Example Show 2026 01 12"}));
        QCOMPARE(jobLines(*store), (QStringList{foundLine("S02E02"),
                                                "Example Show Season 2 — found 1 of 2 episodes; the rest had no seeded release"}));
        QVERIFY(f.web.requestsTo(seasonPath).isEmpty());
    }

    void requestReturnsBeforeTheList() {
        CycleFixture f;
        FakeResponse held = FakeResponse::json(seasonList({"1:2026-03-01"}));
        // A held response stays open until the test releases it, which gives a fixed moment at
        // which both jobs are waiting for their list.
        held.held = true;
        f.web.on("GET", seasonPath, held);
        auto store = f.make();
        const Show show = seasonShow();
        store->setShows({show});

        store->requestSeasonPull(2, show);
        store->requestSeasonCompletion(2, show);
        // Only the pull has spoken so far. A completion can't name the number of missing episodes
        // until it has the list, so it stays silent up to then.
        QCOMPARE(messages(*store), QStringList{QStringLiteral("Hunting Season 2 of Example Show…")});
        QTRY_COMPARE(f.web.heldCount(), 2);
        QCOMPARE(f.web.release(seasonPath), 2);
        // Two lines from each job: its opening line and, as the index has no hits, its line about
        // finding nothing. The jobs run side by side, so the lines are looked up by content and
        // not by position.
        QTRY_COMPARE(messages(*store).size(), 4);
        QVERIFY(messages(*store).contains(QStringLiteral("Example Show Season 2 — no seeded releases found for any episode")));
        QVERIFY(messages(*store).contains(QStringLiteral("Completing Season 2 of Example Show — hunting 1 missing episode…")));
    }

    void completionWithoutTMDBMatch() {
        CycleFixture f;
        auto store = f.make();
        Show show = seasonShow();
        show.tmdbID.reset();
        store->setShows({show});
        store->requestSeasonCompletion(3, show);
        // The refusal is logged before the request returns and is the only entry; unlike a pull, a
        // completion writes no opening line first.
        QCOMPARE(messages(*store),
                 QStringList{QStringLiteral(
                     "Example Show — can’t complete Season 3: no TMDB match for the episode list")});
        QCOMPARE(toString(store->activity().first().kind), QStringLiteral("error"));
        // Gives any work still queued in the event loop time to run, so that a late second message
        // or a web request would show up in the checks below.
        QTest::qWait(50);
        QCOMPARE(messages(*store).size(), 1);
        QVERIFY(f.web.requests().isEmpty());
    }

    void completionMessages_data() {
        QTest::addColumn<QStringList>("season");
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QStringList>("busy");     // codes downloading for the series
        QTest::addColumn<QStringList>("released"); // codes with a 1080p release
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("searched"); // codes asked for, in order

        const QStringList four{"1:2026-03-01", "2:2026-03-02", "3:2026-03-03", "4:2026-03-04"};
        QTest::newRow("nothing aired") << QStringList{"1:2026-03-11", "2:"} << QStringList() << QStringList()
                                       << QStringList{"S02E01"}
                                       << QStringList{"Example Show Season 2 — no aired episodes listed on TMDB"}
                                       << QStringList{"error"} << QStringList();
        QTest::newRow("list fails")
            << QStringList() << QStringList() << QStringList() << QStringList()
            << QStringList{"Example Show Season 2 — couldn’t get the episode list from TMDB: HTTP 500"}
            << QStringList{"error"} << QStringList();
        // Downloaded by code, filed under its air day, or downloading: all present.
        QTest::newRow("already complete")
            << QStringList{"1:2026-03-01", "2:2026-03-02", "3:2026-03-03", "4:2026-03-11"}
            << QStringList{"S02E01", "2026.03.02"} << QStringList{"S02E03"} << QStringList{"S02E01"}
            << QStringList{"Example Show Season 2 is already complete — nothing to grab"} << QStringList{"check"}
            << QStringList();
        QTest::newRow("one missing, found")
            << four << QStringList{"S02E01", "S02E02"} << QStringList{"S02E04"} << QStringList{"S02E03"}
            << QStringList{"Completing Season 2 of Example Show — hunting 1 missing episode…", foundLine("S02E03")}
            << QStringList{"check", "found"} << QStringList{"S02E03"};
        // The one release on offer is for S02E01, which is already downloaded, so it must not be
        // taken. S02E04 counts as missing even though the other series is downloading that code.
        QTest::newRow("two missing, none found")
            << four << QStringList{"S02E01", "S02E02"} << QStringList() << QStringList{"S02E01"}
            << QStringList{"Completing Season 2 of Example Show — hunting 2 missing episodes…",
                           "Example Show Season 2 — no seeded releases found for the missing episodes"}
            << QStringList{"check", "error"} << QStringList{"S02E03", "S02E04"};
        // S02E02 has a release too, but it is downloaded and is never asked for. That leaves
        // episodes 1, 3 and 4, of which 3 has no release: 2 of 3.
        QTest::newRow("some found")
            << four << QStringList{"S02E02"} << QStringList() << QStringList{"S02E01", "S02E02", "S02E04"}
            << QStringList{"Completing Season 2 of Example Show — hunting 3 missing episodes…", foundLine("S02E01"),
                           foundLine("S02E04"),
                           "Example Show Season 2 — found 2 of 3 missing episodes; the rest had no seeded release"}
            << QStringList{"check", "found", "found", "check"} << QStringList{"S02E01", "S02E03", "S02E04"};
    }
    void completionMessages() {
        QFETCH(QStringList, season);
        QFETCH(QStringList, downloaded);
        QFETCH(QStringList, busy);
        QFETCH(QStringList, released);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, searched);

        CycleFixture f;
        f.web.on("GET", seasonPath, season.isEmpty() ? FakeResponse::withStatus(500) : FakeResponse::json(seasonList(season)));
        QHash<QString, QList<RawHit>> answers;
        for (const QString& code : released)
            answers.insert("Example Show " + code, {release(code)});
        answerByText(*f.index, answers);
        auto store = f.make();
        Show show = seasonShow();
        show.downloadedEpisodes = downloaded;
        // Keeps each missing episode to a single round of queries. With the fall-back on, an
        // episode without a hit would be searched a second time and the list of codes would no
        // longer match.
        show.fallbackAnyQuality = false;
        Show other = makeShow(QStringLiteral("Other Show"));
        store->setShows({show, other});
        QMap<QString, ActiveDownload> downloads;
        for (const QString& code : busy) {
            ActiveDownload download;
            download.showID = show.id;
            download.episodeCode = code;
            downloads.insert(hashOf(code), download);
        }
        // Another series downloading the same code does not make it present.
        ActiveDownload elsewhere;
        elsewhere.showID = other.id;
        elsewhere.episodeCode = QStringLiteral("S02E04");
        downloads.insert(hashOf(QStringLiteral("other")), elsewhere);
        store->setActiveDownloads(downloads);

        QCoro::waitFor(store->completeSeason(show, 4242, 2, show.id));
        QCOMPARE(jobLines(*store), lines);
        QCOMPARE(kindsOf(*store), kinds);
        QStringList asked;
        // An episode is searched by code and by air day, and only the first kind is wanted here.
        // The last word tells them apart: "S02E03" starts with an S, while "Example Show 2026 03
        // 03" ends in "03".
        for (const QString& text : queryTexts(*f.index))
            if (text.section(u' ', -1).startsWith(u'S'))
                asked.append(text.section(u' ', -1));
        QCOMPARE(asked, searched);
        QCOMPARE(store->shows().first().seasonFilter, 1);
    }

    // The set of missing episodes has to be worked out after the list arrives, not when the job is
    // requested. Worked out too early, S02E01 would still look missing, and the line would speak
    // of 2 episodes and grab one that is already on its way.
    void completionReadsDownloadsOnceTheListArrives() {
        CycleFixture f;
        FakeResponse held = FakeResponse::json(seasonList({"1:2026-03-01", "2:2026-03-02"}));
        held.held = true;
        f.web.on("GET", seasonPath, held);
        answerByText(*f.index, {{"Example Show S02E01", {release("S02E01")}}, {"Example Show S02E02", {release("S02E02")}}});
        auto store = f.make();
        const Show show = seasonShow();
        store->setShows({show});

        store->requestSeasonCompletion(2, show);
        QTRY_COMPARE(f.web.heldCount(), 1);
        // A sweep starts the first episode meanwhile.
        ActiveDownload download;
        download.showID = show.id;
        download.episodeCode = QStringLiteral("S02E01");
        store->setActiveDownloads({{hashOf(QStringLiteral("sweep")), download}});
        f.web.release(seasonPath);
        QTRY_COMPARE(jobLines(*store),
                     (QStringList{"Completing Season 2 of Example Show — hunting 1 missing episode…", foundLine("S02E02")}));
    }

    // The query count shows which path was taken: 2 is the search by code and by air day at the
    // wanted quality, 4 means the fall-back asked both again. Every query gets the same hits, so
    // the choice between them lies with the store.
    void completionFallback_data() {
        QTest::addColumn<bool>("anyQuality");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QList<RawHit>>("hits");   // every query's answer
        QTest::addColumn<QString>("grabbedTitle"); // empty: nothing grabbed
        QTest::addColumn<QString>("grabbedCode");
        QTest::addColumn<int>("queries");

        // None of the three is at the wanted resolution. 480p and 2160p tie at 50 seeders, so the
        // earlier one in the list wins, and 720p loses with 5 although it is the closest to 1080p.
        const QList<RawHit> others{release("S02E01", 5, "720p"), release("S02E01", 50, "480p"),
                                   release("S02E01", 50, "2160p")};
        // The most seeded, the first of equals; not the closest resolution.
        QTest::newRow("most seeded other resolution")
            << false << true << others << "Example.Show.S02E01.480p.WEB" << "S02E01" << 4;
        QTest::newRow("switched off") << false << false << others << "" << "" << 2;
        // The title carries an air day and no episode number, so the grab is logged and filed as
        // 2026.03.01, not as the S02E01 that was searched for.
        QTest::newRow("release's own code")
            << false << true << QList<RawHit>{hit("Example.Show.2026.03.01.720p").seeders(9).source("Knaben")}
            << "Example.Show.2026.03.01.720p" << "2026.03.01" << 4;
        // Any resolution and nothing at all: the other resolutions are still asked for.
        QTest::newRow("any resolution still falls back") << true << true << QList<RawHit>() << "" << "" << 4;
        QTest::newRow("any resolution, switched off") << true << false << QList<RawHit>() << "" << "" << 2;
    }
    void completionFallback() {
        QFETCH(bool, anyQuality);
        QFETCH(bool, fallback);
        QFETCH(QList<RawHit>, hits);
        QFETCH(QString, grabbedTitle);
        QFETCH(QString, grabbedCode);
        QFETCH(int, queries);

        CycleFixture f;
        f.web.on("GET", seasonPath, FakeResponse::json(seasonList({"1:2026-03-01"})));
        f.index->setHits(hits);
        auto store = f.make();
        Show show = seasonShow();
        show.anyQuality = anyQuality;
        show.fallbackAnyQuality = fallback;
        store->setShows({show});

        QCoro::waitFor(store->completeSeason(show, 4242, 2, show.id));
        QCOMPARE(f.index->queries().size(), queries);
        if (grabbedTitle.isEmpty()) {
            QCOMPARE(jobLines(*store).last(),
                     QStringLiteral("Example Show Season 2 — no seeded releases found for the missing episodes"));
            return;
        }
        // The result is used at once, so a row that names a title must also have it among its
        // hits.
        const RawHit grabbed = *std::find_if(hits.cbegin(), hits.cend(), [&](const RawHit& h) { return h.title == grabbedTitle; });
        QCOMPARE(jobLines(*store).last(), QStringLiteral("Found: Example Show %1 via Knaben (%2 seeders)").arg(grabbedCode).arg(grabbed.seeders));
        const QString hash = defaultHashOf(grabbedTitle);
        QTRY_VERIFY(store->activeDownloads().contains(hash));
        // The map's value() returns a copy, and binding it to a const reference keeps that copy
        // alive to the end of the test. It doesn't follow later changes in the store.
        const ActiveDownload& download = store->activeDownloads().value(hash);
        QCOMPARE(download.episodeCode, grabbedCode);
        QCOMPARE(download.source, QStringLiteral("Knaben"));
        // A release chosen by the job itself must not be marked as the user's pick, even when it
        // has another resolution than the one asked for.
        QVERIFY(!download.userPicked);
        QCOMPARE(store->history().first().title, grabbedTitle);
    }

    // The only release of S02E01 was rejected by the series: neither the completion, nor its
    // fall-back through other resolutions, nor the drawer's one-episode search takes it.
    void rejectedReleaseIsNeverGrabbed_data() {
        QTest::addColumn<bool>("drawer");
        QTest::addColumn<QString>("quality"); // of the one release
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QString>("line");
        const QString completion = QStringLiteral("Example Show Season 2 — no seeded releases found for the missing episodes");
        const QString search = QStringLiteral("Example Show S02E01 — no seeded release found at any quality");
        // The rows put the rejected release once at the wanted resolution and once at another, so
        // it is met both in the first search and in the fall-back.
        QTest::newRow("completion") << false << "1080p" << false << completion;
        QTest::newRow("completion, fall-back") << false << "720p" << true << completion;
        QTest::newRow("completion, fall-back at the wanted resolution") << false << "1080p" << true << completion;
        QTest::newRow("drawer search") << true << "1080p" << true << search;
        // The fall-back setting is off here, yet the expected line still says "at any quality":
        // the drawer's search reports on all resolutions whatever the setting.
        QTest::newRow("drawer search, other resolution") << true << "720p" << false << search;
    }
    void rejectedReleaseIsNeverGrabbed() {
        QFETCH(bool, drawer);
        QFETCH(QString, quality);
        QFETCH(bool, fallback);
        QFETCH(QString, line);
        CycleFixture f;
        f.web.on("GET", seasonPath, FakeResponse::json(seasonList({"1:2026-03-01"})));
        const RawHit only = release("S02E01", 40, quality);
        f.index->setHits({only});
        auto store = f.make();
        Show show = seasonShow();
        show.fallbackAnyQuality = fallback;
        // The series remembers the rejection by torrent hash, not by title or episode, so the hash
        // is derived from the title of the one release on offer.
        show.rejectedHashes = {defaultHashOf(only.title)};
        store->setShows({show});

        if (drawer) {
            const auto outcome = QCoro::waitFor(store->findEpisodeRelease(QStringLiteral("S02E01"), std::nullopt, show, WatchlistStore::GrabOrigin::userChoice));
            QCOMPARE(int(outcome.kind), int(WatchlistStore::EpisodeSearchOutcome::Kind::nothingFound));
        } else {
            QCoro::waitFor(store->completeSeason(show, 4242, 2, show.id));
        }
        // A wrong grab would start its download only after the search has ended. The pause gives
        // it time to appear, as the checks for emptiness below would otherwise pass too early.
        QTest::qWait(50);
        // Shows that the release was turned down and not merely never looked for.
        QVERIFY(!f.index->queries().isEmpty());
        QCOMPARE(jobLines(*store).last(), line);
        // The filter is case-sensitive, so it matches the "Found:" lines but not the "no seeded
        // releases found" line that is expected here.
        QVERIFY(jobLines(*store).filter(QStringLiteral("Found")).isEmpty());
        QVERIFY(store->activeDownloads().isEmpty());
        // The release must not be set aside for the user to decide on either; a rejection settles
        // the matter.
        QVERIFY(store->pendingQualityPicks().isEmpty());
        QVERIFY(f.rpcCalls(QStringLiteral("torrent-add")).isEmpty());
    }
};

GF_TEST(SeasonJobTest)

} // namespace tst_season_jobs

#include "tst_season_jobs.moc"
