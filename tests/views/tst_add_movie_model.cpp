/*
 * Drives AddMovieModel directly, without a view, against an AddFlowRig whose film list, web
 * replies, release index and clock the tests control. The path runs from a typed name through a
 * film lookup to a list of matches, from a picked match to a release search that may yield a
 * search alias, and from there to a stored movie. Each test that uses a model builds its own rig,
 * so no requests or stored movies carry over. Replies are often held back, the model is changed
 * meanwhile, and the replies are then released to see that late answers leave it alone.
 */
#include "views/films/add_movie_model.h"

#include "tst_add_flow_rig.h"

#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace tst_add_movie_model {

namespace {

using Counted = CountedModel<AddMovieModel>;

// Calls nameChanged itself, because setName alone does not set off the reaction to an edit. A true
// result only means that the lookup ended within 5 s; the match list may still be empty, as it is
// for a film registered with no entries.
bool lookUp(AddMovieModel& model, const QString& typed) {
    model.setName(typed);
    model.nameChanged();
    model.findMovie();
    // qWaitFor keeps the event loop turning, which lets the network reply arrive while the test
    // waits.
    return QTest::qWaitFor([&] { return model.didSearch(); }, 5000);
}

// Returns false when the lookup times out, finds nothing, or the pick is refused. On success the
// release search started by the pick may still be running, so callers wait for isSearching to end
// or hold the index on purpose.
bool chooseFirst(AddFlowRig& rig, AddMovieModel& model, const QString& typed) {
    if (!lookUp(model, typed) || model.movieMatches().isEmpty())
        return false;
    // A pick counts only when more than 350 ms have passed since the matches appeared. With
    // matches shown at T, T + 350 is refused and T + 351 is the first accepted moment.
    rig.clock.set(rig.clock.now().addMSecs(351));
    model.chooseMatch(model.movieMatches().first());
    return model.resolvedMovie().has_value();
}

// Counts requests for the film's own record, for id 78 those to /3/movie/78. Lookups by name go to
// /3/search/movie instead.
int identityRequests(AddFlowRig& rig, int id) {
    return int(rig.web.requestsTo(QStringLiteral("/3/movie/%1").arg(id)).size());
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row.
class AddMovieModelTest : public QObject {
    Q_OBJECT

private slots:
    // The name column is what the field holds at the end, and chosen says whether a film was
    // picked before that. The other columns are the values the model must derive from the two.
    void derivedValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("canSearch");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("action");
        QTest::newRow("empty") << "" << false << false << "" << "Find movie";
        QTest::newRow("spaces and tabs") << " \t " << false << false << "" << "Find movie";
        QTest::newRow("typed, trimmed") << "  eraserhead\t" << false << true << "eraserhead" << "Find movie";
        // Trimming here is narrower than QString::trimmed, which would also drop the line break:
        // the title must keep its final newline.
        QTest::newRow("line break kept") << "eraserhead\n" << false << true << "eraserhead\n" << "Find movie";
        QTest::newRow("no-break spaces") << QString::fromUtf8("\u00A0") << false << false << "" << "Find movie";
        // The figure space in front and the no-break and ideographic spaces behind are all cut, so
        // trimming is not limited to ASCII blanks.
        QTest::newRow("typed, other spaces trimmed") << QString::fromUtf8("\u2007eraserhead\u00A0\u3000") << false
                                                     << true << "eraserhead" << "Find movie";
        QTest::newRow("chosen") << "eraserhead" << true << true << "Eraserhead" << "Add to List";
        // The title comes from the chosen film, but canSearch looks at the typed name alone. With
        // a blank name the title is still Eraserhead while canSearch is false.
        QTest::newRow("chosen, name blank") << "  " << true << false << "Eraserhead" << "Add to List";
    }
    void derivedValues() {
        QFETCH(QString, name);
        QFETCH(bool, chosen);
        QFETCH(bool, canSearch);
        QFETCH(QString, title);
        QFETCH(QString, action);
        AddFlowRig rig;
        AddMovieModel model(rig.get());
        model.setName(name);
        if (chosen) {
            // The film is registered under the stand-alone key x, so that it can be found even for
            // the row whose own name is blank.
            rig.films.insert(QStringLiteral("x"), {{1, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, {}}});
            QVERIFY(lookUp(model, QStringLiteral("x")));
            rig.clock.advance(1);
            model.chooseMatch(model.movieMatches().first());
            // Puts the row's name back without calling nameChanged, which would clear the film
            // just chosen.
            model.setName(name);
        }
        QCOMPARE(model.canSearch(), canSearch);
        QCOMPARE(model.title(), title);
        QCOMPARE(model.actionTitle(), action);
        // Lets the release search started by the pick finish before the model and the rig are
        // destroyed.
        QTRY_VERIFY(!model.isSearching());
    }

    // Starts a lookup for one name, edits the name while the reply is held, then releases the
    // reply. The old answer must not end the search, fill the matches or report a result; only a
    // second findMovie for the new name does.
    void aStaleLookupChangesNothingUntilTheCurrentNameIsLookedUp() {
        AddFlowRig rig;
        rig.holdSearches = true;
        rig.films.insert(QStringLiteral("eraserhead"), {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, {}}});
        // The second name is known but has no films, so a match appearing later could only come
        // from the first lookup.
        rig.films.insert(QStringLiteral("eraserhead 2"), {});
        Counted c(rig.get());
        c.model.setName(QStringLiteral(" eraserhead "));
        c.model.findMovie();
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Finding movie\u2026"));
        QVERIFY(rig.web.waitForRequests(1));
        // The query goes out trimmed, although the field holds a blank on both sides.
        QCOMPARE(rig.web.requests().first().queryValue(QStringLiteral("query")), QStringLiteral("eraserhead"));
        c.model.setName(QStringLiteral("eraserhead 2"));
        c.model.nameChanged();
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/movie")), 1);
        // An ignored reply leaves no sign to wait for, so a fixed pause gives it time to arrive
        // before the unchanged state is checked.
        QTest::qWait(100);
        QVERIFY(c.model.isSearching());
        QVERIFY(!c.model.didSearch());
        QVERIFY(c.model.movieMatches().isEmpty());
        QCOMPARE(c.resultChanges, 0);
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Finding movie\u2026"));

        rig.holdSearches = false;
        c.model.findMovie(); // Return still works
        QTRY_VERIFY(c.model.didSearch());
        QVERIFY(!c.model.isSearching());
        QVERIFY(c.model.movieMatches().isEmpty());
        // One result change in the whole test: the second lookup reported, the first never did.
        QCOMPARE(c.resultChanges, 1);
    }

    // Even a lone match waits for a pick. The time at which it was shown is recorded from the
    // rig's clock, and the arming delay is measured from there.
    void aSingleMatchIsShownNotChosen() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("eraserhead"), {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, {}}});
        Counted c(rig.get());
        QVERIFY(lookUp(c.model, QStringLiteral("eraserhead")));
        QCOMPARE(c.model.movieMatches().size(), 1);
        QVERIFY(!c.model.resolvedMovie());
        QCOMPARE(c.model.matchesShownAt(), rig.clock.now());
    }

    void pickIsArmedOnlyAfterTheDelay_data() {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("taken");
        // The bound is exclusive: exactly 350 ms is still too early.
        QTest::newRow("0.35 s") << 350 << false;
        QTest::newRow("just after") << 351 << true;
    }
    void pickIsArmedOnlyAfterTheDelay() {
        QFETCH(int, afterMs);
        QFETCH(bool, taken);
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("eraserhead"), {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, {}}});
        // With the index held, the release search that follows an accepted pick stays open long
        // enough for isSearching to be seen as true.
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(lookUp(c.model, QStringLiteral("eraserhead")));
        rig.clock.set(rig.clock.now().addMSecs(afterMs));
        c.model.chooseMatch(c.model.movieMatches().first());
        QCOMPARE(c.model.resolvedMovie().has_value(), taken);
        // An accepted pick closes the results, so didSearch falls back to false, and reports one
        // size change. A refused pick leaves the matches on show and reports nothing.
        QCOMPARE(c.model.didSearch(), !taken);
        QCOMPARE(c.sizeChanges, taken ? 1 : 0);
        QCOMPARE(c.model.isSearching(), taken);
        if (taken) {
            QTRY_COMPARE(rig.index->state().queries.size(), 1);
            rig.index->releaseAll();
            QTRY_VERIFY(!c.model.isSearching());
        }
    }

    // The found column lists the texts for which the index has a release, queries the texts it
    // must be asked for in order, and alias the text to keep, where empty means no alias at all.
    void aliasFromTheReleaseSearch_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("alias");
        // Typed text that differs from the title only in case adds nothing, so the index is asked
        // once under the film's title and no alias is kept.
        QTest::newRow("same apart from case") << "eraserhead" << "Eraserhead" << "1977" << QStringList{}
                                              << QStringList{"Eraserhead"} << "";
        QTest::newRow("typed with the year, found") << "Eraserhead 1977" << "Eraserhead" << "1977"
                                                    << QStringList{"Eraserhead 1977"} << QStringList{"Eraserhead 1977"}
                                                    << "Eraserhead 1977";
        // Text that holds the whole title and more is searched as typed and kept as the alias even
        // when the index has nothing for it, unlike the shorter names below.
        QTest::newRow("typed with the year, none") << "Eraserhead 1977" << "Eraserhead" << "1977" << QStringList{}
                                                   << QStringList{"Eraserhead 1977"} << "Eraserhead 1977";
        // Blade is only part of Blade Runner, so the full title is tried first. That finds
        // nothing, the typed text is tried next and finds a release, and Blade becomes the alias.
        QTest::newRow("shorter, second pass finds") << "Blade" << "Blade Runner" << "1982" << QStringList{"Blade"}
                                                    << QStringList{"Blade Runner", "Blade"} << "Blade";
        // A shorter name must prove itself: both passes come back empty, so Blade is not kept.
        QTest::newRow("shorter, nothing found") << "Blade" << "Blade Runner" << "1982" << QStringList{}
                                                << QStringList{"Blade Runner", "Blade"} << "";
        // The full title already finds a release, so there is no second pass and no alias.
        QTest::newRow("shorter, first pass finds") << "Blade" << "Blade Runner" << "1982" << QStringList{"Blade Runner"}
                                                   << QStringList{"Blade Runner"} << "";
    }
    void aliasFromTheReleaseSearch() {
        QFETCH(QString, typed);
        QFETCH(QString, title);
        QFETCH(QString, year);
        QFETCH(QStringList, found);
        QFETCH(QStringList, queries);
        QFETCH(QString, alias);
        AddFlowRig rig;
        rig.films.insert(typed, {{78, title, year + QStringLiteral("-06-25"), {}, {}}});
        // For the 1982 rows this gives .1982.1080p.BluRay.x264-GRP, so the releases carry the
        // film's year and the default resolution.
        rig.index->state().suffix = u'.' + year + QStringLiteral(".1080p.BluRay.x264-GRP");
        for (const QString& text : found)
            rig.index->state().found.insert(text);
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, typed));
        QTRY_VERIFY(!c.model.isSearching());
        QCOMPARE(rig.index->state().queries, queries);
        QCOMPARE(identityRequests(rig, 78), int(queries.size())); // each pass asks for the identity first
        QCOMPARE(c.model.resolvedAlias().value_or(QString()), alias);
        // Checked apart from the value, because value_or would let an alias holding an empty
        // string pass as no alias.
        QCOMPARE(c.model.resolvedAlias().has_value(), !alias.isEmpty());
    }

    // The first pass asks for Blade Runner and is held while the quality changes to 720p; the
    // second then asks for Blade. Had the resolution been fixed when the film was picked, the 720p
    // release would not match and no alias would result.
    void eachPassReadsTheResolutionWhenItStarts() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("Blade"), {{78, QStringLiteral("Blade Runner"), QStringLiteral("1982-06-25"), {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, QStringLiteral("Blade")));
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        // A 720p release of the typed name: found only when the second pass asks for 720p.
        rig.index->state().suffix = QStringLiteral(".1982.720p.BluRay.x264-GRP");
        rig.index->state().found.insert(QStringLiteral("Blade"));
        // Must come after the first query is recorded and before it is released, so that the
        // change falls between the two passes.
        c.model.setQuality(Quality::p720);
        rig.index->release(1);
        QTRY_COMPARE(rig.index->state().queries.size(), 2);
        rig.index->release(2);
        QTRY_VERIFY(!c.model.isSearching());
        QCOMPARE(c.model.resolvedAlias(), std::optional<QString>(QStringLiteral("Blade")));
    }

    void onlyTheLatestReleaseSearchApplies() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("Eraserhead 1977"), {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, QStringLiteral("Eraserhead 1977")));
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        c.model.setName(QStringLiteral("eraserhead")); // no edit reaction: the film stays chosen
        // Starts a second search while the first is held. The first would give the alias
        // Eraserhead 1977, the second none, since its name equals the title apart from case; a
        // late first answer would therefore show.
        c.model.searchReleases();
        AddFlowChecks::theNewerReleaseSearchWins(rig, c);
    }

    // Clearing the chosen film retires its release search: a late answer neither closes the
    // panel of a newer lookup nor hands its alias to another film.
    void clearingTheFilmRetiresItsReleaseSearch() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("Blade 1998"), {{36647, QStringLiteral("Blade"), QStringLiteral("1998-08-21"), {}, {}}});
        rig.films.insert(QStringLiteral("Blade Runner 2049"), {});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, QStringLiteral("Blade 1998")));
        QTRY_COMPARE(rig.index->state().queries, QStringList{QStringLiteral("Blade 1998")});
        // Kept for comparison: clearing the film must replace the token under which the held
        // search was started.
        const QUuid token = c.model.searchToken();

        c.model.clearResolvedMovie();
        QVERIFY(!c.model.resolvedMovie());
        QVERIFY(!c.model.isSearching());
        QVERIFY(c.model.searchToken() != token);
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Find movie"));
        QVERIFY(lookUp(c.model, QStringLiteral("Blade Runner 2049")));
        AddFlowChecks::lateReleaseAnswerChangesNothing(rig, c);
        // A failed check inside a helper returns only from that helper, so the test has to stop
        // here by itself.
        if (QTest::currentTestFailed())
            return;

        c.model.addToList(); // "Add as typed anyway"
        QCOMPARE(c.closes, 1);
        AddFlowChecks::addedAsTypedWithoutAlias(rig, QStringLiteral("movies.json"), QStringLiteral("Blade Runner 2049"));
    }

    // Here the film goes because of nameChanged after one deleted character, not through
    // clearResolvedMovie. The token changes and the search ends in the same way.
    void aNameEditClearsTheChosenFilmTheSameWay() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("Blade 1998"), {{36647, QStringLiteral("Blade"), QStringLiteral("1998-08-21"), {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, QStringLiteral("Blade 1998")));
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        const QUuid token = c.model.searchToken();
        // The pick has already reported a size change, so the count is compared with this starting
        // value.
        const int sizes = c.sizeChanges;
        c.model.setName(QStringLiteral("Blade 199"));
        c.model.nameChanged();
        QVERIFY(!c.model.resolvedMovie());
        QVERIFY(!c.model.isSearching());
        QVERIFY(c.model.searchToken() != token);
        QCOMPARE(c.sizeChanges, sizes + 1);
        rig.index->releaseAll();
        QTRY_COMPARE(rig.index->state().answered, 1);
        // The index has answered by now; the short pause lets that answer travel on to the model
        // before the alias is checked.
        QTest::qWait(20);
        QVERIFY(!c.model.resolvedAlias());
    }

    // The alias is known only once the release search ends. Adding earlier does not wait for it,
    // so the movie is stored without Eraserhead 1977 as its alias.
    void addingDuringTheReleaseSearchStoresNoAlias() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("Eraserhead 1977"), {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, QStringLiteral("Eraserhead 1977")));
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        c.model.addToList();
        QCOMPARE(c.closes, 1);
        QVERIFY(!rig->movies().first().searchAlias);
        rig.index->releaseAll();
        // At least one rather than exactly one, because a newly added film starts searching on its
        // own and can add to the count.
        QTRY_VERIFY(rig.index->state().answered >= 1);
    }

    void addingAChosenFilm() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("eraserhead"),
                         {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"), {}, QStringLiteral("/eraser.jpg")}});
        Counted c(rig.get());
        QVERIFY(chooseFirst(rig, c.model, QStringLiteral(" eraserhead ")));
        QTRY_VERIFY(!c.model.isSearching());
        c.model.setAnyQuality(true);
        c.model.setQuality(Quality::p720);
        c.model.addToList();
        QCOMPARE(c.closes, 1);
        QCOMPARE(rig->movies().size(), 1);
        const Movie movie = rig->movies().first();
        QCOMPARE(movie.name, QStringLiteral("Eraserhead"));
        QCOMPARE(movie.year, std::optional<QString>(QStringLiteral("1977")));
        QVERIFY(movie.quality == Quality::p720); // kept with "Any quality" on
        QVERIFY(movie.anyQuality && movie.isEnabled && movie.monitor && movie.fallbackAnyQuality);
        // The id, poster path and release date come from the match. The date 1977-03-19 is stored
        // as midnight UTC, and its year fills the year field.
        QCOMPARE(movie.tmdbID, std::optional<qint64>(985));
        QCOMPARE(movie.posterPath, std::optional<QString>(QStringLiteral("/eraser.jpg")));
        QCOMPARE(movie.releaseDate, std::optional<QDateTime>(QDateTime(QDate(1977, 3, 19), QTime(0, 0), QTimeZone::utc())));
        // The typed name, once trimmed, equals the title apart from case, hence no alias. The
        // identity fields stay empty although the release search has already ended.
        QVERIFY(!movie.searchAlias && !movie.imdbID && !movie.identityFetched && movie.altTitles.isEmpty());
        QVERIFY(!movie.downloaded && !movie.pendingMagnet && movie.rejectedHashes.isEmpty());
        QStringList lines;
        for (const ActivityEntry& entry : rig->activity())
            lines.append(entry.message);
        QVERIFY(lines.contains(QStringLiteral("Added movie \"Eraserhead (1977)\" to list")));
        // The hunt has started: the film searches.
        QVERIFY(movie.status.state == ShowStatus::State::found);
        const QJsonArray file = rig.stateFile(QStringLiteral("movies.json"));
        QCOMPARE(file.size(), 1);
        QCOMPARE(file[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Eraserhead"));
        // Reads as an empty string whether the key is absent or holds no text, so this does not
        // fix which of the two is written.
        QCOMPARE(file[0].toObject().value(QStringLiteral("searchAlias")).toString(), QString());
    }

    // A lookup that ends with no matches still allows adding. The name is stored trimmed, nothing
    // that a match would supply is set, and the activity line has no year in brackets.
    void addingAsTypedWithoutAMatch() {
        AddFlowRig rig;
        rig.films.insert(QStringLiteral("Glimmer Lake"), {});
        Counted c(rig.get());
        QVERIFY(lookUp(c.model, QStringLiteral("  Glimmer Lake\t")));
        QVERIFY(c.model.movieMatches().isEmpty());
        c.model.addToList();
        QCOMPARE(c.closes, 1);
        const Movie movie = rig->movies().first();
        QCOMPARE(movie.name, QStringLiteral("Glimmer Lake"));
        QVERIFY(!movie.year && !movie.tmdbID && !movie.posterPath && !movie.releaseDate);
        bool logged = false;
        for (const ActivityEntry& entry : rig->activity())
            logged = logged || entry.message == QStringLiteral("Added movie \"Glimmer Lake\" to list");
        QVERIFY(logged);
        QCOMPARE(rig.stateFile(QStringLiteral("movies.json")).size(), 1);
    }

    // Neither a movie nor a close: the form stays open when only blanks were typed.
    void aBlankNameAddsNothing() {
        AddFlowRig rig;
        Counted c(rig.get());
        c.model.setName(QStringLiteral("  "));
        c.model.addToList();
        QCOMPARE(c.closes, 0);
        QVERIFY(rig->movies().isEmpty());
    }
};

GF_TEST(AddMovieModelTest)

} // namespace tst_add_movie_model

#include "tst_add_movie_model.moc"
