/*
 * Tests the add-series form's model, first its text rules on tables of rows, then the path from a
 * typed name to a saved series. On that path a name is searched on TMDB, a match is picked once
 * its arming delay has passed, a release search may settle an alias, and commit stores the series.
 * Each test that needs a model builds its own AddFlowRig, whose web answers, release index and
 * clock the test controls, so answers can be held, released late or put out of order. The helpers
 * at the top carry the usual order of calls: set the name, report the change, search, wait, move
 * the clock, pick.
 */
#include "views/add-series/add_show_model.h"
#include "views/shared/word_test.h"

#include "tst_add_flow_rig.h"

#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace tst_add_series_model {

namespace {

using SeriesResult = TMDBClient::SeriesResult;

// Makes a match that can be handed straight to setResolvedShow, so the form's rules can be tested
// with no search and no picking delay.
SeriesResult series(int id, const QString& name, std::optional<QString> year = QStringLiteral("2005"),
                    std::optional<QString> poster = QStringLiteral("/office.jpg")) {
    SeriesResult result;
    result.id = id;
    result.name = name;
    result.firstAirYear = year;
    result.overview = QStringLiteral("An overview.");
    result.posterPath = poster;
    return result;
}

using Counted = CountedModel<AddShowModel>;

// Types a name, finds it on TMDB and waits until the matches are on show.
bool showMatches(AddFlowRig& rig, AddShowModel& model, const QString& typed) {
    // The name is set first and the change reported next, before the search starts. Tests that
    // edit a name during a search use the same pair of calls to retire what belonged to the old
    // name.
    model.setName(typed);
    model.resolvedShowChanged();
    model.findSeries();
    // The wait runs the event loop, which the answer needs to get through. After 5 seconds it
    // gives up and returns false, so callers must check the result.
    return QTest::qWaitFor([&] { return model.didSearch(); }, 5000);
}

// Shows the matches, then picks the first after the arming delay.
bool pickFirst(AddFlowRig& rig, AddShowModel& model, const QString& typed) {
    // A search with no matches counts as a failure here, because first() below may not be called
    // on an empty list.
    if (!showMatches(rig, model, typed) || model.showMatches().isEmpty())
        return false;
    // Moves the rig's clock instead of sleeping. 351 ms is the smallest whole step that arms the
    // list, as a pick at exactly 350 ms is still refused. The clock stays at the new time for the
    // rest of the test.
    rig.clock.set(rig.clock.now().addMSecs(351));
    model.chooseMatch(model.showMatches().first());
    // A refused pick raises no error, so the resolved match is what shows that it was taken.
    return model.resolvedShow().has_value();
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. As Q_OBJECT stands in a source file, the .moc include at the end is
// needed for the class to link.
class AddShowModelTest : public QObject {
    Q_OBJECT

private slots:
    // The number may have a sign and blanks around it and must fit an int, though it is returned
    // as a qint64. -999 marks a refused text, so that value itself can't be used as a valid row.
    void seasonNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -999 for none
        QTest::newRow("3") << "3" << qint64(3);
        QTest::newRow("spaces around") << " 3 " << qint64(3);
        QTest::newRow("tab around") << "\t3\t" << qint64(3);
        QTest::newRow("plus") << "+3" << qint64(3);
        QTest::newRow("minus") << "-2" << qint64(-2);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("letter after") << "3a" << qint64(-999);
        QTest::newRow("decimal") << "3.0" << qint64(-999);
        QTest::newRow("word") << "three" << qint64(-999);
        QTest::newRow("empty") << "" << qint64(-999);
        QTest::newRow("sign alone") << "+" << qint64(-999);
        QTest::newRow("inner space") << "1 2" << qint64(-999);
        // A line break is not trimmed although a tab is, so a general trim that removes both would
        // fail this row.
        QTest::newRow("line break kept") << "3\n" << qint64(-999);
        // This is a digit in Unicode's sense, but the parser takes ASCII digits.
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("\u0663") << qint64(-999);
        QTest::newRow("no-break space before") << QString::fromUtf8("\u00A03") << qint64(3);
        QTest::newRow("narrow and ideographic spaces") << QString::fromUtf8("\u202F3\u3000") << qint64(3);
        QTest::newRow("em space after") << QString::fromUtf8("3\u2003") << qint64(3);
        QTest::newRow("largest season") << "2147483647" << qint64(2147483647);
        QTest::newRow("lowest season") << "-2147483648" << qint64(std::numeric_limits<int>::min());
        // One past the largest int. The qint64 result could hold it, so the refusal has to come
        // from a range check on top of the parsing.
        QTest::newRow("past the seasons") << "2147483648" << qint64(-999);
        QTest::newRow("three billion") << "3000000000" << qint64(-999);
        QTest::newRow("below the seasons") << "-2147483649" << qint64(-999);
        QTest::newRow("64-bit largest") << "9223372036854775807" << qint64(-999);
        // One past the largest qint64, so the parsing itself overflows. It must give no number
        // rather than a wrapped or clamped one.
        QTest::newRow("too large") << "9223372036854775808" << qint64(-999);
        QTest::newRow("hex") << "0x10" << qint64(-999);
    }
    void seasonNumber() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const auto number = AddShowModel::parseSeasonNumber(text);
        if (expected == -999)
            QVERIFY(!number);
        else
            QCOMPARE(number, std::optional<qint64>(expected));
    }

    // Each row sets up the form and states both whether it can be submitted and what its button
    // says. The two are separate: a blank name blocks the form while the title stays "Find
    // series".
    void submitRuleAndButtonTitle_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<bool>("pull");
        QTest::addColumn<QString>("season");
        QTest::addColumn<bool>("subscribe");
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<QString>("title");
        QTest::newRow("blank name") << " \t " << false << false << "" << true << false << "Find series";
        QTest::newRow("name") << "Lost" << false << false << "" << true << true << "Find series";
        // Without a resolved match the title stays "Find series" even with the pull switch on, but
        // the unreadable season already blocks submitting.
        QTest::newRow("pull without season") << "Lost" << false << true << "x" << true << false << "Find series";
        QTest::newRow("resolved, subscribe") << "Lost" << true << false << "" << true << true << "Add to your schedule";
        QTest::newRow("resolved, watchlist") << "Lost" << true << false << "" << false << true << "Add to watchlist";
        QTest::newRow("pull and subscribe") << "Lost" << true << true << "3" << true << true
                                            << "Pull Season 3, and subscribe";
        // The title shows the parsed number, not the text: " 3 " becomes "Season 3".
        QTest::newRow("pull only") << "Lost" << true << true << " 3 " << false << true << "Pull all of Season 3";
        QTest::newRow("pull negative") << "Lost" << true << true << "-2" << false << true << "Pull all of Season -2";
        QTest::newRow("pull missing season") << "Lost" << true << true << "" << true << false
                                             << "Enter a season number";
        // 3000000000 is all digits but does not fit an int, so it is treated just like a missing
        // season.
        QTest::newRow("pull beyond the seasons") << "Lost" << true << true << "3000000000" << false << false
                                                 << "Enter a season number";
        QTest::newRow("blank of no-break spaces") << QString::fromUtf8("\u00A0\u2007") << false << false << ""
                                                  << true << false << "Find series";
        // The season text counts only when the pull switch is on. Here "abc" neither blocks the
        // form nor changes the title.
        QTest::newRow("season without pull") << "Lost" << true << false << "abc" << true << true
                                             << "Add to your schedule";
    }
    void submitRuleAndButtonTitle() {
        QFETCH(QString, name);
        QFETCH(bool, resolved);
        QFETCH(bool, pull);
        QFETCH(QString, season);
        QFETCH(bool, subscribe);
        QFETCH(bool, canSubmit);
        QFETCH(QString, title);
        AddFlowRig rig;
        AddShowModel model(rig.get());
        model.setName(name);
        if (resolved)
            model.setResolvedShow(series(4607, QStringLiteral("Lost")));
        model.setPullEntireSeason(pull);
        model.setSeasonText(season);
        model.setStartWithLatest(subscribe);
        QCOMPARE(model.canSubmit(), canSubmit);
        QCOMPARE(model.actionTitle(), title);
    }

    void findingTitleWhileTheSearchRuns() {
        AddFlowRig rig;
        rig.holdSearches = true;
        // The model is declared after the rig and so destroyed before it, which keeps what
        // rig.get() hands over alive for as long as the model uses it.
        AddShowModel model(rig.get());
        model.setName(QStringLiteral("Lost"));
        model.findSeries();
        // The busy state is set within findSeries itself, with no turn of the event loop, so the
        // button changes at once.
        QVERIFY(model.isSearching());
        QCOMPARE(model.actionTitle(), QStringLiteral("Finding series\u2026"));
        // A match resolved meanwhile takes the title back.
        model.setResolvedShow(series(4607, QStringLiteral("Lost")));
        QCOMPARE(model.actionTitle(), QStringLiteral("Add to your schedule"));
        // The request must have reached the fake server before the release, or there would be no
        // held answer to let go.
        QVERIFY(rig.web.waitForRequests(1));
        rig.web.release(QStringLiteral("/3/search/tv"));
    }

    // A squashed form is lower case, without spaces and punctuation, and in composed form (NFC).
    // Two names that differ in just these respects become equal: "Law & Order: SVU" gives
    // "lawordersvu".
    void squashedForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("punctuation") << "Law & Order: SVU" << "lawordersvu";
        QTest::newRow("decomposed accent") << QString::fromUtf8("Cafe\u0301") << QString::fromUtf8("caf\u00e9");
        QTest::newRow("composed accent") << QString::fromUtf8("Caf\u00e9") << QString::fromUtf8("caf\u00e9");
        // U+1D400 is a letter stored as two UTF-16 units. Testing each unit by itself would find
        // no letter and drop it, so the text has to be read by code point. It has no lower case
        // and stays as it is.
        QTest::newRow("astral letter") << QString::fromUtf8("A\U0001D400b") << QString::fromUtf8("a\U0001D400b");
        QTest::newRow("symbols only") << "& - !" << "";
    }
    void squashedForms() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(squashed(text), expected.normalized(QString::NormalizationForm_C));
    }

    // A name misses a word when one of its space-separated parts is not found in the title. Case
    // and the composition of accents don't matter, and a name with no parts misses nothing.
    void missingWords_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("misses");
        QTest::newRow("contained") << "The Office" << "The Office (US)" << false;
        QTest::newRow("word missing") << "Law and Order SVU" << "Law & Order: Special Victims Unit" << true;
        // The lone "&" counts as missing although the title has one too. A result of true
        // therefore doesn't prove that the names differ, and the alias rule must also compare the
        // squashed forms.
        QTest::newRow("ampersand missing") << "Law & Order" << "Law & Order" << true;
        QTest::newRow("only spaces") << "   " << "Anything" << false;
        QTest::newRow("empty") << "" << "Anything" << false;
        QTest::newRow("double spaces") << "Breaking  Bad" << "Breaking Bad" << false;
        // The tab leaves a single part, which is still found where the title has a space, so the
        // comparison ignores such separators.
        QTest::newRow("tab does not split") << "breaking\tbad" << "Breaking Bad" << false;
        QTest::newRow("case") << "BREAKING" << "breaking bad" << false;
        QTest::newRow("NFD word, NFC title") << QString::fromUtf8("Cafe\u0301") << QString::fromUtf8("Le Caf\u00e9")
                                              << false;
        QTest::newRow("NFC word, NFD title") << QString::fromUtf8("Caf\u00e9") << QString::fromUtf8("Le Cafe\u0301")
                                              << false;
        // Composed and decomposed accents are equal, but the accent itself is kept: "é" is not
        // found as "e".
        QTest::newRow("accent differs") << QString::fromUtf8("Caf\u00e9") << "Le Cafe" << true;
    }
    void missingWords() {
        QFETCH(QString, words);
        QFETCH(QString, title);
        QFETCH(bool, misses);
        QCOMPARE(missesAnyWord(words, title), misses);
    }

    // Splits by code point, neither by UTF-16 unit nor by what a reader sees as one character. So
    // "e" with a combining accent gives 2, and an emoji followed by "x" gives 2 although it takes
    // three UTF-16 units.
    void scalarCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("abc") << "abc" << 3;
        QTest::newRow("e and combining acute") << QString::fromUtf8("e\u0301") << 2;
        QTest::newRow("composed") << QString::fromUtf8("\u00e9") << 1;
        QTest::newRow("astral") << QString::fromUtf8("\U0001F600x") << 2;
        QTest::newRow("empty") << "" << 0;
    }
    void scalarCharacters() {
        QFETCH(QString, text);
        QFETCH(int, count);
        // The leading :: is needed, because inside the class this name means the test slot, which
        // hides the free function.
        const QList<QString> characters = ::scalarCharacters(text);
        QCOMPARE(characters.size(), count);
        // Joining the parts must give back the text, so nothing may be dropped, reordered or
        // normalized.
        QCOMPARE(characters.join(QString()), text);
    }

    // The limit is exclusive: 350 ms after the matches appear a pick is still ignored, and 351 ms
    // is the first that counts.
    void pickIsArmedOnlyAfterTheDelay_data() {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("taken");
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("0.35 s") << 350 << false;
        QTest::newRow("just after") << 351 << true;
    }
    void pickIsArmedOnlyAfterTheDelay() {
        QFETCH(int, afterMs);
        QFETCH(bool, taken);
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("The Office"), {{2316, QStringLiteral("The Office (US)"), QStringLiteral("2005-03-24"), {}, {}}});
        rig.index->state().holding = true; // the alias search waits
        // Counted holds the model together with counters of its result changes, size changes and
        // closes, so a test can check how often something was reported and not just the final
        // state.
        Counted c(rig.get());
        QVERIFY(showMatches(rig, c.model, QStringLiteral("The Office")));
        QCOMPARE(c.model.matchesShownAt(), rig.clock.now());
        // Showing the matches has already been counted, so the pick is measured from this value.
        const int results = c.resultChanges;
        rig.clock.set(rig.clock.now().addMSecs(afterMs));
        c.model.chooseMatch(c.model.showMatches().first());
        QCOMPARE(c.model.resolvedShow().has_value(), taken);
        QCOMPARE(c.model.didSearch(), !taken);
        // A taken pick empties the list and resets didSearch in the same step, with one result
        // change and one size change. A refused pick leaves the list open for another try.
        QCOMPARE(c.model.showMatches().size(), taken ? 0 : 1);
        QCOMPARE(c.resultChanges, results + (taken ? 1 : 0));
        // Compared with the total and not with an earlier reading, so this also checks that
        // showing the matches reported no size change.
        QCOMPARE(c.sizeChanges, taken ? 1 : 0);
        QCOMPARE(c.model.isSearching(), taken); // the alias search
        QTRY_COMPARE(rig.index->state().queries.size(), taken ? 1 : 0);
        rig.index->releaseAll();
        QTRY_VERIFY(!c.model.isSearching());
    }

    // The name is edited between the request and its answer. The answer then belongs to a name no
    // longer in the field and must not open a list, while the button must still become usable
    // again.
    void staleSeriesAnswerIsDroppedAndEndsTheBusyState() {
        AddFlowRig rig;
        rig.holdSearches = true;
        rig.series.insert(QStringLiteral("Lost"), {{4607, QStringLiteral("Lost"), {}, {}, {}}});
        Counted c(rig.get());
        c.model.setName(QStringLiteral("Lost"));
        c.model.findSeries();
        QVERIFY(rig.web.waitForRequests(1));
        c.model.setName(QStringLiteral("Lost Girl"));
        c.model.resolvedShowChanged();
        // The count of 1 proves that an answer really was held and let go after the edit. Without
        // it the checks below could pass because nothing had arrived.
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/tv")), 1);
        QTRY_VERIFY(!c.model.isSearching());
        QVERIFY(!c.model.didSearch());
        QVERIFY(c.model.showMatches().isEmpty());
        // Neither the edit nor the dropped answer may report a result change.
        QCOMPARE(c.resultChanges, 0);
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Find series"));
    }

    void anOlderSearchNeverEndsTheBusyStateOfANewerOne() {
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("Beta"), {{2, QStringLiteral("Beta"), {}, {}, {}}});
        // The first search answers late but before the second, which is held.
        rig.web.on("GET", QStringLiteral("/3/search/tv"), [&rig](const FakeRequest& request) {
            const QString query = request.queryValue(QStringLiteral("query"));
            FakeResponse response = FakeResponse::json(rig.seriesAnswer(query));
            if (query == QLatin1String("Alpha"))
                response.delayMs = 300;
            else
                response.held = true;
            return response;
        });
        Counted c(rig.get());
        c.model.setName(QStringLiteral("Alpha"));
        c.model.findSeries();
        c.model.setName(QStringLiteral("Beta"));
        c.model.resolvedShowChanged();
        c.model.findSeries();
        QVERIFY(rig.web.waitForRequests(2));
        // Twice Alpha's delay in real time, so its answer has had time to arrive while Beta's is
        // still held. If it ended the busy state, the next check would fail.
        QTest::qWait(600);
        QVERIFY(c.model.isSearching());
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Finding series\u2026"));
        // Just one answer was held, so the list that follows can come only from Beta.
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/tv")), 1);
        QTRY_VERIFY(c.model.didSearch());
        QVERIFY(!c.model.isSearching());
        QCOMPARE(c.model.showMatches().size(), 1);
        QCOMPARE(c.model.showMatches().first().name, QStringLiteral("Beta"));
    }

    // Each row gives the typed name, the match picked, the texts for which the index has releases,
    // the queries expected in order, and the alias that must result.
    void aliasFromTheSearches_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("match");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("alias"); // empty: none
        // All typed words are in the match's name, so that name is searched first. It has
        // releases, so the typed name is not tried and no alias is needed.
        QTest::newRow("first finds releases")
            << "The Office" << "The Office (US)" << QStringList{"The Office (US)"} << QStringList{"The Office (US)"} << "";
        // The match's name finds nothing and the typed "The Office" does, so the typed name
        // becomes the alias. In the next row neither finds releases, and an alias without proof is
        // not kept.
        QTest::newRow("second finds releases")
            << "The Office" << "The Office (US)" << QStringList{"The Office"}
            << QStringList{"The Office (US)", "The Office"} << "The Office";
        QTest::newRow("neither finds releases")
            << "The Office" << "The Office (US)" << QStringList{} << QStringList{"The Office (US)", "The Office"} << "";
        // Both names squash to "theoffice", so a second search is not made and there can be no
        // alias. The one query uses the match's spelling, not the typed one.
        QTest::newRow("squashed forms equal")
            << "the office" << "The Office" << QStringList{} << QStringList{"The Office"} << "";
        // "and" and "SVU" are not in the match's name. The typed name is then the only query and
        // becomes the alias even if it finds nothing, as the next row but one expects no alias for
        // a different reason: equal squashed forms.
        QTest::newRow("word missing, nothing found")
            << "Law and Order SVU" << "Law & Order: Special Victims Unit" << QStringList{}
            << QStringList{"Law and Order SVU"} << "Law and Order SVU";
        QTest::newRow("word missing, found")
            << "Law and Order SVU" << "Law & Order: Special Victims Unit" << QStringList{"Law and Order SVU"}
            << QStringList{"Law and Order SVU"} << "Law and Order SVU";
        QTest::newRow("ampersand missing, squashed equal")
            << "Law & Order" << "Law & Order" << QStringList{} << QStringList{"Law & Order"} << "";
    }
    void aliasFromTheSearches() {
        QFETCH(QString, typed);
        QFETCH(QString, match);
        QFETCH(QStringList, found);
        QFETCH(QStringList, queries);
        QFETCH(QString, alias);
        AddFlowRig rig;
        rig.series.insert(typed, {{77, match, QStringLiteral("2005-03-24"), {}, {}}});
        for (const QString& text : found)
            rig.index->state().found.insert(text);
        Counted c(rig.get());
        QVERIFY(pickFirst(rig, c.model, typed));
        QTRY_VERIFY(!c.model.isSearching());
        // Compares whole lists, so the order and the number of the queries count too: an extra
        // search would fail the row.
        QCOMPARE(rig.index->state().queries, queries);
        QCOMPARE(c.model.resolvedAlias().value_or(QString()), alias);
        // value_or above turns a missing alias into an empty text, so this check is needed to tell
        // no alias from an empty one.
        QCOMPARE(c.model.resolvedAlias().has_value(), !alias.isEmpty());
        QVERIFY(!c.model.didSearch());
    }

    void onlyTheLatestAliasSearchPublishes() {
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("Law and Order SVU"),
                          {{2734, QStringLiteral("Law & Order: Special Victims Unit"), {}, {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(pickFirst(rig, c.model, QStringLiteral("Law and Order SVU")));
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        // A new release search gets a new token, so two running searches can be told apart even
        // when they belong to the same match.
        const QUuid first = c.model.searchToken();
        // A second search for the match's own name: no alias.
        c.model.setName(QStringLiteral("Law & Order: Special Victims Unit"));
        // The name was set without reporting the change, so the match stays resolved and this
        // search runs for the same series. The first search is still held in the index at this
        // point.
        c.model.searchReleases();
        QVERIFY(c.model.searchToken() != first);
        AddFlowChecks::theNewerReleaseSearchWins(rig, c);
    }

    // The name edit retires the match's alias search: a late answer neither closes the newer
    // match list nor leaves its alias for "Add as typed anyway".
    void aNameEditRetiresTheAliasSearch() {
        // Keeps the alias search held while the name is edited and a new search finishes, and only
        // then lets its answer through.
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("Law and Order SVU"),
                          {{2734, QStringLiteral("Law & Order: Special Victims Unit"), {}, {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(pickFirst(rig, c.model, QStringLiteral("Law and Order SVU")));
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        QVERIFY(c.model.isSearching());

        c.model.setName(QStringLiteral("Foo"));
        c.model.resolvedShowChanged();
        QVERIFY(!c.model.resolvedShow());
        // The index still holds the query here. The busy state must end with the edit and not wait
        // for an answer that no longer matters.
        QVERIFY(!c.model.isSearching());
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Find series"));
        c.model.findSeries();
        QTRY_VERIFY(c.model.didSearch());
        QVERIFY(c.model.showMatches().isEmpty()); // no match for Foo: the no-match list is up
        AddFlowChecks::lateReleaseAnswerChangesNothing(rig, c);
        // A failed check inside a helper returns from that helper alone, so the test has to stop
        // here itself or it would go on from a broken state.
        if (QTest::currentTestFailed())
            return;

        c.model.commit(); // "Add as typed anyway"
        QCOMPARE(c.closes, 1);
        AddFlowChecks::addedAsTypedWithoutAlias(rig, QStringLiteral("shows.json"), QStringLiteral("Foo"));
        if (QTest::currentTestFailed())
            return;
        // A series added as typed must leave the key out of the file. A leftover from the earlier
        // pick would tie "Foo" to series 2734.
        QVERIFY(!rig.stateFile(QStringLiteral("shows.json"))[0].toObject().contains(QStringLiteral("tmdbID")));
    }

    // Commit doesn't wait for a running alias search. The series is saved at once without an
    // alias, although this typed name would have become one had the search ended first.
    void commitRightAfterAPickStoresNoAlias() {
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("Law and Order SVU"),
                          {{2734, QStringLiteral("Law & Order: Special Victims Unit"), {}, {}, {}}});
        rig.index->state().holding = true;
        Counted c(rig.get());
        QVERIFY(pickFirst(rig, c.model, QStringLiteral("Law and Order SVU")));
        c.model.commit();
        QCOMPARE(c.closes, 1);
        QCOMPARE(rig->shows().size(), 1);
        QVERIFY(!rig->shows().first().searchAlias);
        rig.index->releaseAll();
        // The late answer is still delivered after the form has closed, so the test also runs
        // through that case before the model is destroyed.
        QTRY_COMPARE(rig.index->state().answered, 1);
    }

    // The season has two roles. For a series that isn't subscribed it becomes the season filter,
    // with or without the pull. For a pull with a subscription it becomes the anchor from which
    // later episodes are followed, and no filter is set.
    void commitBuildsTheSeries_data() {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<bool>("subscribe");
        QTest::addColumn<QString>("season");
        QTest::addColumn<bool>("fallbackSwitch");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("seasonFilter"); // -1: none
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("fromLatest");
        QTest::newRow("add, subscribed") << false << true << "" << false << "Added \"The Office (US)\" to schedule"
                                         << -1 << "" << false << true;
        // Without the pull, the season text still sets the filter and the fallback follows its
        // switch.
        QTest::newRow("add to watchlist, season 2")
            << false << false << "2" << true << "Added \"The Office (US)\" to schedule" << 2 << "" << true << false;
        // Season 3 gives the anchor "S03E00", which lies before the season's first episode, so
        // episode 1 is included. The fallback is on although its switch is off, because a pull
        // turns it on.
        QTest::newRow("pull, subscribed") << true << true << "3" << false
                                          << "Added \"The Office (US)\" \u2014 pulling Season 3" << -1 << "S03E00"
                                          << true << false;
        QTest::newRow("pull only") << true << false << " 3 " << false
                                   << "Added \"The Office (US)\" \u2014 pulling Season 3" << 3 << "" << true << false;
        // Season 0 is a real season and must be stored as filter 0. Code that took 0 for "no
        // season" would fail here.
        QTest::newRow("pull season 0") << true << false << "0" << false
                                       << "Added \"The Office (US)\" \u2014 pulling Season 0" << 0 << "" << true
                                       << false;
        QTest::newRow("pull only, no-break space") << true << false << QString::fromUtf8("\u00A03\u00A0") << false
                                                   << "Added \"The Office (US)\" \u2014 pulling Season 3" << 3 << ""
                                                   << true << false;
    }
    void commitBuildsTheSeries() {
        QFETCH(bool, pull);
        QFETCH(bool, subscribe);
        QFETCH(QString, season);
        QFETCH(bool, fallbackSwitch);
        QFETCH(QString, logLine);
        QFETCH(int, seasonFilter);
        QFETCH(QString, anchor);
        QFETCH(bool, fallback);
        QFETCH(bool, fromLatest);
        AddFlowRig rig;
        // An earlier filed episode of a series of that name comes back.
        DownloadRecord filed;
        filed.id = hashOf(QStringLiteral("filed"));
        filed.showName = QStringLiteral("The Office (US)");
        filed.episode = QStringLiteral("S02E03");
        filed.state = DownloadRecord::State::sorted;
        // Filed before the series is added, as commit looks up the history by the series' name and
        // takes over the episodes it finds.
        rig->setHistory({filed});
        rig.series.insert(QStringLiteral("The Office"),
                          {{2316, QStringLiteral("The Office (US)"), QStringLiteral("2005-03-24"), {}, QStringLiteral("/office.jpg")}});
        // The match's own name has releases, so the alias search ends after one query with no
        // alias, as a check further down expects.
        rig.index->state().found.insert(QStringLiteral("The Office (US)"));
        rig.web.on("GET", QStringLiteral("/3/tv/2316"), FakeResponse::json("{}"));
        Counted c(rig.get());
        QVERIFY(pickFirst(rig, c.model, QStringLiteral("The Office")));
        QTRY_VERIFY(!c.model.isSearching());
        c.model.setPullEntireSeason(pull);
        c.model.setStartWithLatest(subscribe);
        c.model.setSeasonText(season);
        c.model.setFallbackAnyQuality(fallbackSwitch);
        c.model.setQuality(Quality::k4);
        // No refresh may have run yet, or the check of its time after the commit would prove
        // nothing.
        QVERIFY(!rig->lastCalendarRefresh());
        // Drops the requests made by searching and picking, so a later request for the series must
        // come from the commit.
        rig.web.clearRequests();

        c.model.commit();
        QCOMPARE(c.closes, 1);
        QCOMPARE(rig->shows().size(), 1);
        const Show show = rig->shows().first();
        QCOMPARE(show.name, QStringLiteral("The Office (US)"));
        QVERIFY(show.quality == Quality::k4);
        QCOMPARE(show.isEnabled, subscribe);
        QCOMPARE(show.startWithLatest, subscribe);
        QCOMPARE(show.tmdbID, std::optional<qint64>(2316));
        QCOMPARE(show.posterPath, std::optional<QString>(QStringLiteral("/office.jpg")));
        // The match carries the full date 2005-03-24, of which just the year is kept.
        QCOMPARE(show.firstAirYear, std::optional<QString>(QStringLiteral("2005")));
        QCOMPARE(show.downloadedEpisodes, QStringList{QStringLiteral("S02E03")});
        QVERIFY(!show.anyQuality);
        QCOMPARE(show.fallbackAnyQuality, fallback);
        QCOMPARE(show.seasonFilter, seasonFilter < 0 ? std::nullopt : std::optional<int>(seasonFilter));
        QCOMPARE(show.monitorAnchor, anchor.isEmpty() ? std::nullopt : std::optional<QString>(anchor));
        QCOMPARE(show.monitorFromLatestPending, fromLatest);
        QVERIFY(!show.searchAlias);
        QVERIFY(show.status == ShowStatus());

        const QStringList lines = [&] {
            QStringList texts;
            // The activity list has its newest entry first. Prepending turns it round, so the line
            // after another in this list is the one written next.
            for (const ActivityEntry& entry : rig->activity())
                texts.prepend(entry.message);
            return texts;
        }();
        QVERIFY(lines.contains(logLine));
        const qsizetype added = lines.indexOf(logLine);
        // The hunting line must directly follow the line about adding. It shows the bare number,
        // so the season text is trimmed before the comparison: " 3 " gives "Hunting Season 3".
        if (pull)
            QCOMPARE(lines.value(added + 1),
                     QStringLiteral("Hunting Season %1 of The Office (US)\u2026").arg(season.trimmed()));
        else
            QVERIFY(!lines.join(u'\n').contains(QStringLiteral("Hunting Season")));
        // An exact comparison works because the rig's clock stands still unless a test sets it.
        QCOMPARE(rig->lastCalendarRefresh(), std::optional<QDateTime>(rig.clock.now()));

        const QJsonArray file = rig.stateFile(QStringLiteral("shows.json"));
        QCOMPARE(file.size(), 1);
        // The file stores the id in upper case without braces, unlike QUuid's default text, so
        // both steps are needed for the comparison.
        QCOMPARE(file[0].toObject().value(QStringLiteral("id")).toString(), show.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(file[0].toObject().value(QStringLiteral("isEnabled")).toBool(), subscribe);
        // The follow-up air-information refresh asks TMDB about the new series when it follows it.
        // Requests to TMDB take their turns, so the refresh's may come after others.
        if (subscribe)
            QTRY_VERIFY_WITH_TIMEOUT(!rig.web.requestsTo(QStringLiteral("/3/tv/2316")).isEmpty(), 10000);
    }

    // The air-information refresh and the calendar that follow an add share TMDB's answers.
    void addingAsksTMDBOnceForTheSeriesAndItsSeason() {
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("The Office"),
                          {{2316, QStringLiteral("The Office (US)"), QStringLiteral("2005-03-24"), {}, QStringLiteral("/office.jpg")}});
        rig.index->state().found.insert(QStringLiteral("The Office (US)"));
        // The recorded answers belong to series 6100 but are served at the address of 2316, the
        // match that gets picked.
        rig.web.on("GET", QStringLiteral("/3/tv/2316"), FakeResponse::fixture(QStringLiteral("metadata/calendar_tv_6100.json")));
        rig.web.on("GET", QStringLiteral("/3/tv/2316/season/2"),
                   FakeResponse::fixture(QStringLiteral("metadata/calendar_season_6100_2.json")));
        Counted c(rig.get());
        QVERIFY(pickFirst(rig, c.model, QStringLiteral("The Office")));
        QTRY_VERIFY(!c.model.isSearching());
        c.model.setStartWithLatest(true);
        QCOMPARE(c.model.actionTitle(), QStringLiteral("Add to your schedule"));
        rig.web.clearRequests();

        c.model.commit();
        // The calendar and the air information are filled in separately, so both must be waited
        // for before the requests are counted.
        QTRY_VERIFY(!rig->calendarEvents().isEmpty());
        QTRY_VERIFY(rig->shows().first().airInfoRefreshedAt.has_value());
        // Gives a second, unwanted request time to show up. Counting straight away could miss one
        // that was about to be sent.
        QTest::qWait(100);
        QCOMPARE(rig.web.requestsTo(QStringLiteral("/3/tv/2316")).size(), 1);
        QCOMPARE(rig.web.requestsTo(QStringLiteral("/3/tv/2316/season/2")).size(), 1);
    }

    // "three" gives no season number while the pull is on, so commit must stop before it saves,
    // logs or closes anything.
    void commitDoesNothingWhileTheFormCannotBeSubmitted() {
        AddFlowRig rig;
        Counted c(rig.get());
        c.model.setName(QStringLiteral("Lost"));
        c.model.setPullEntireSeason(true);
        c.model.setSeasonText(QStringLiteral("three"));
        c.model.commit();
        QCOMPARE(c.closes, 0);
        QVERIFY(rig->shows().isEmpty());
        // Other entries may be present, so the check is just that the newest one doesn't report an
        // addition. The empty case comes first because first() needs an entry.
        QVERIFY(rig->activity().isEmpty() || !rig->activity().first().message.startsWith(QStringLiteral("Added")));
    }

    void addAsTypedUsesTheTrimmedName_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("spaces and a tab") << "  Foo\t";
        QTest::newRow("no-break spaces") << QString::fromUtf8("\u00A0Foo\u00A0");
        QTest::newRow("thin and ideographic spaces") << QString::fromUtf8("\u2009\u3000Foo\u202F");
    }
    void addAsTypedUsesTheTrimmedName() {
        QFETCH(QString, typed);
        AddFlowRig rig;
        // The rig knows no series called "Foo", so the search ends with an empty list. Committing
        // from there adds the series under the typed name.
        Counted c(rig.get());
        // The search asks TMDB for the trimmed name too.
        QVERIFY(showMatches(rig, c.model, typed));
        QCOMPARE(rig.web.requestsTo(QStringLiteral("/3/search/tv")).first().queryValue(QStringLiteral("query")),
                 QStringLiteral("Foo"));
        c.model.commit();
        QCOMPARE(c.closes, 1);
        const Show show = rig->shows().first();
        QCOMPARE(show.name, QStringLiteral("Foo"));
        // With no match picked there is nothing to take an id, a poster or a year from, and all
        // three must stay unset.
        QVERIFY(!show.tmdbID && !show.posterPath && !show.firstAirYear);
        QCOMPARE(rig->activity().first().message, QStringLiteral("Added \"Foo\" to schedule"));
    }
};

GF_TEST(AddShowModelTest)

} // namespace tst_add_series_model

#include "tst_add_series_model.moc"
