#pragma once

// The rig of the add-series and add-film tests: a real store in temporary folders (timers and
// start-up tasks quiet, daemon never started), a fake TMDB on 127.0.0.1 and one in-process
// index whose answers the test scripts and may hold.

#include "engine/transmission_engine.h"
#include "model/palette.h"
#include "search/torrent_index.h"
#include "views/shared/floating_panels.h"
#include "views/shared/palette_colors.h"
#include "watch/watchlist_store.h"

#include "support/fake_index_helpers.h"
#include "support/fake_web_server.h"
#include "support/test_clock.h"
#include "support/test_folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <QCoroTimer>

#include <chrono>
#include <functional>
#include <memory>

// An index that answers with one release named after the query when the query is among
// `found`; while `holding`, each search waits until its ticket (1 for the first search) is
// released (releaseAll ends the holding).
class ScriptedIndex : public TorrentIndex {
public:
    struct State {
        QStringList queries;
        QSet<QString> found;
        QString suffix = QStringLiteral(".S01E01.1080p.WEB-GRP");
        bool holding = false;
        QSet<int> released;
        int answered = 0;
    };

    ScriptedIndex() : m_state(std::make_shared<State>()) {}
    QString name() const override { return QStringLiteral("Scripted"); }

    QCoro::Task<QList<RawHit>> search(TorrentQuery query) override { return answer(m_state, std::move(query)); }

    State& state() { return *m_state; }
    void release(int ticket) { m_state->released.insert(ticket); }
    // Answers every held search and stops holding.
    void releaseAll() {
        m_state->holding = false;
        for (int i = 1; i <= m_state->queries.size(); ++i)
            m_state->released.insert(i);
    }

    // "The Office (US)" gives "The.Office.US" followed by the suffix.
    static QString releaseTitle(const QString& text, const QString& suffix) {
        QStringList words;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), Qt::SkipEmptyParts))
            words.append(word);
        return words.join(QLatin1Char('.')) + suffix;
    }

private:
    static QCoro::Task<QList<RawHit>> answer(std::shared_ptr<State> state, TorrentQuery query) {
        state->queries.append(query.text);
        const int ticket = int(state->queries.size());
        while (state->holding && !state->released.contains(ticket))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        ++state->answered;
        if (!state->found.contains(query.text))
            co_return QList<RawHit>{};
        co_return QList<RawHit>{hit(releaseTitle(query.text, state->suffix)).seeders(12).size(1'500'000'000).get()};
    }

    std::shared_ptr<State> m_state;
};

struct TmdbSeries {
    int id = 0;
    QString name;
    QString firstAirDate;
    QString overview;
    QString posterPath;
};

struct TmdbFilm {
    int id = 0;
    QString title;
    QString releaseDate;
    QString overview;
    QString posterPath;
};

class AddFlowRig {
public:
    AddFlowRig() : index(std::make_shared<ScriptedIndex>()) {
        using namespace std::chrono_literals;
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = folders.root();
        o.clock = clock.clock();
        o.sources = TorrentIndexList{index};
        o.tmdbBase = web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = web.url(QStringLiteral("/tvmaze")).toString();
        o.rpc.timeout = 500ms;
        o.pollInterval = 1h;
        o.countdownInterval = 1h;
        o.operations.countdownTick = [] {};
        o.operations.pollDownloads = [] { return nothing(); };
        o.operations.removeLeftoverTorrents = [](int) { return nothing(); };
        o.operations.pauseEngine = [](int, bool) { return nothing(); };
        o.operations.refreshAirInfoNow = [] { return nothing(); };
        o.operations.refreshCalendar = [](bool) {};
        o.operations.startCheckCycle = [](bool) {};
        engine = std::make_unique<TransmissionEngine>(folders.path(QStringLiteral("resources")), folders.root(),
                                                      folders.state(), web.port());
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        store = std::make_unique<WatchlistStore>(engine.get(), std::move(o));
        AppSettings settings = store->settings();
        settings.tmdbAPIKey = QStringLiteral("test-key");
        store->setSettings(settings);
        web.on("GET", QStringLiteral("/3/search/tv"), [this](const FakeRequest& request) {
            FakeResponse response = FakeResponse::json(seriesAnswer(request.queryValue(QStringLiteral("query"))));
            response.held = holdSearches;
            return response;
        });
        web.on("GET", QStringLiteral("/3/search/movie"), [this](const FakeRequest& request) {
            FakeResponse response = FakeResponse::json(filmAnswer(request.queryValue(QStringLiteral("query"))));
            response.held = holdSearches;
            return response;
        });
    }

    WatchlistStore* operator->() const { return store.get(); }
    WatchlistStore* get() const { return store.get(); }

    QByteArray seriesAnswer(const QString& query) const {
        QJsonArray results;
        for (const TmdbSeries& s : series.value(query)) {
            QJsonObject entry{{QStringLiteral("id"), s.id}, {QStringLiteral("name"), s.name},
                              {QStringLiteral("overview"), s.overview}};
            if (!s.firstAirDate.isEmpty())
                entry.insert(QStringLiteral("first_air_date"), s.firstAirDate);
            if (!s.posterPath.isEmpty())
                entry.insert(QStringLiteral("poster_path"), s.posterPath);
            results.append(entry);
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
    }

    QByteArray filmAnswer(const QString& query) const {
        QJsonArray results;
        for (const TmdbFilm& f : films.value(query)) {
            QJsonObject entry{{QStringLiteral("id"), f.id}, {QStringLiteral("title"), f.title},
                              {QStringLiteral("overview"), f.overview}};
            if (!f.releaseDate.isEmpty())
                entry.insert(QStringLiteral("release_date"), f.releaseDate);
            if (!f.posterPath.isEmpty())
                entry.insert(QStringLiteral("poster_path"), f.posterPath);
            results.append(entry);
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
    }

    // The state file as written, once the store's pending writes are done.
    QJsonArray stateFile(const QString& name) {
        store->flushStateFiles();
        QFile file(folders.state() + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    TestFolders folders;
    FakeWebServer web;
    TestClock clock;
    std::shared_ptr<ScriptedIndex> index;
    std::unique_ptr<TransmissionEngine> engine;
    std::unique_ptr<WatchlistStore> store;
    // TMDB's answers by query; held while holdSearches is on (web.release answers them).
    QHash<QString, QList<TmdbSeries>> series;
    QHash<QString, QList<TmdbFilm>> films;
    bool holdSearches = false;

private:
    static QCoro::Task<> nothing() { co_return; }
};

// The ways a TMDB search of the add flows ends without matches, as the fake TMDB plays them.
enum class TmdbOutcome { noKey, refusedKey, unreachable, noMatch };

// Makes the rig's TMDB answer the flows' searches so; false when the build's own key keeps a
// search from ever going without one.
inline bool playTmdb(AddFlowRig& rig, TmdbOutcome outcome) {
    AppSettings settings = rig->settings();
    settings.tmdbAPIKey = outcome == TmdbOutcome::noKey ? QString() : QStringLiteral("test-key");
    rig->setSettings(settings);
    if (outcome == TmdbOutcome::noKey && !rig->tmdbKey().isEmpty())
        return false;
    FakeResponse trouble;
    if (outcome == TmdbOutcome::refusedKey)
        trouble = FakeResponse::json(R"({"status_code":7,"status_message":"Invalid API key"})", 401);
    // Half an answer, then the connection drops.
    if (outcome == TmdbOutcome::unreachable) {
        trouble = FakeResponse::json(R"({"results":[{"id":1,"name":"Lost","title":"Lost"}]})");
        trouble.truncate = true;
    }
    if (outcome == TmdbOutcome::refusedKey || outcome == TmdbOutcome::unreachable)
        for (const QString& path : {QStringLiteral("/3/search/tv"), QStringLiteral("/3/search/movie")})
            rig.web.on("GET", path, trouble);
    return true;
}

// What the results panel says in place of matches after each outcome, for the name "Lost Island".
inline void tmdbOutcomeRows() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("no key") << int(TmdbOutcome::noKey) << QStringLiteral("Add your TMDB key in Settings to search TMDB");
    QTest::newRow("refused key") << int(TmdbOutcome::refusedKey)
                                 << QStringLiteral("TMDB refused the key \u2014 check it in Settings");
    QTest::newRow("unreachable") << int(TmdbOutcome::unreachable)
                                 << QStringLiteral("Couldn’t reach TMDB \u2014 connection closed");
    QTest::newRow("no match") << int(TmdbOutcome::noMatch)
                              << QStringLiteral("TMDB has no match for \u201CLost Island\u201D.");
}

// One row of tmdbOutcomeRows on either flow's results panel: the panel titled `title` says why
// there are no matches, and a later search that TMDB answers leaves nothing of the failure.
template <class Model, class View>
void checkSearchWithoutMatches(void (Model::*find)(), const QString& title) {
    QFETCH(int, outcome);
    QFETCH(QString, sentence);
    AddFlowRig rig;
    if (!playTmdb(rig, TmdbOutcome(outcome)))
        QSKIP("this build carries a TMDB key of its own");
    Model model(rig.get());
    View view(&model);
    model.setName(QStringLiteral(" Lost Island "));
    (model.*find)();
    QTRY_VERIFY(model.didSearch());
    // A failure is headed as one: nothing says TMDB found nothing when it was never asked.
    const bool failed = TmdbOutcome(outcome) != TmdbOutcome::noMatch;
    QCOMPARE(view.titleLabel()->text(), failed ? QStringLiteral("Couldn\u2019t search TMDB") : title);
    QVERIFY(view.noMatchLabel()->isVisibleTo(&view));
    QCOMPARE(view.noMatchLabel()->text(), sentence);
    QVERIFY(view.addAsTypedButton()->isVisibleTo(&view));
    QCOMPARE(rig.web.requests().isEmpty(), TmdbOutcome(outcome) == TmdbOutcome::noKey);

    playTmdb(rig, TmdbOutcome::noMatch);
    rig.web.on("GET", QStringLiteral("/3/search/tv"), FakeResponse::json(rig.seriesAnswer(QString())));
    rig.web.on("GET", QStringLiteral("/3/search/movie"), FakeResponse::json(rig.filmAnswer(QString())));
    (model.*find)();
    QTRY_COMPARE(view.noMatchLabel()->text(), QStringLiteral("TMDB has no match for \u201CLost Island\u201D."));
    QCOMPARE(view.titleLabel()->text(), title);
}

// A model of either flow whose callbacks are counted.
template <class Model> struct CountedModel {
    explicit CountedModel(WatchlistStore* store) : model(store) {
        model.onFormSizeChange = [this] { ++sizeChanges; };
        model.onResultsChange = [this] { ++resultChanges; };
        model.onClose = [this] { ++closes; };
    }
    Model model;
    int sizeChanges = 0;
    int resultChanges = 0;
    int closes = 0;
};

// A form of either flow over a model whose callbacks write what they were called for.
template <class Model, class View> struct RecordingForm {
    explicit RecordingForm(WatchlistStore* store) : model(store), view(&model) {
        model.onFormSizeChange = [this] { calls.append(QStringLiteral("size")); };
        model.onResultsChange = [this] { calls.append(QStringLiteral("results")); };
        model.onClose = [this] { calls.append(QStringLiteral("close")); };
    }
    int count(const QString& what) const { return int(calls.count(what)); }
    Model model;
    View view;
    QStringList calls;
};

// Where a panel stands for the placement functions: its bottom-left corner, y up.
inline QPointF placementOrigin(const QWidget* widget) {
    return PanelPlacement::frameOf(widget).topLeft();
}

// The checks both flows pass alike.
namespace AddFlowChecks {

// Escape in the name field and the header's close button each ask the flow to close.
template <class Form> void escapeAndTheCloseButtonClose(Form& f) {
    f.view.show();
    QTest::keyClick(f.view.nameField(), Qt::Key_Escape);
    QCOMPARE(f.count(QStringLiteral("close")), 1);
    QTest::mouseClick(f.view.header()->closeButton(), Qt::LeftButton);
    QCOMPARE(f.count(QStringLiteral("close")), 2);
}

// A panel keeps the theme it was made in.
template <class Presenter> void keepsTheThemeOfItsMaking(AddFlowRig& rig, Presenter& presenter) {
    Palette::setCurrentTheme(AppTheme::dark);
    presenter.present(rig.get(), nullptr);
    Palette::setCurrentTheme(AppTheme::light);
    QVERIFY(presenter.addPanel()->theme() == AppTheme::dark);
    QCOMPARE(presenter.addHost()->colours().ink(), Palette::cream());
    presenter.close();
}

// The name field takes the focus soon after the form shows.
template <class Presenter> void focusesTheNameSoon(AddFlowRig& rig) {
    Presenter presenter;
    presenter.present(rig.get(), nullptr);
    QVERIFY(QTest::qWaitForWindowActive(presenter.addPanel()));
    QTRY_VERIFY(presenter.addHost()->nameField()->hasFocus());
    presenter.close();
}

// The results panel: its size, kept from the keyboard, placed by the form and following it
// when the form is dragged by `drag`.
inline void resultsFollowTheForm(KeyPanel* form, KeyPanel* results, QPoint drag) {
    QCOMPARE(results->size(), QSize(604, 470));
    QVERIFY(results->testAttribute(Qt::WA_ShowWithoutActivating));
    const auto expected = [&] {
        return PanelPlacement::resultsOrigin(PanelPlacement::cardOf(form), QSizeF(results->size()),
                                             PanelPlacement::visibleFrame(form));
    };
    QCOMPARE(placementOrigin(results), expected());
    form->move(form->pos() + drag);
    QTRY_COMPARE(placementOrigin(results), expected());
}

// The results panel holds the flow's own view with the rows and their separators.
template <class View> void listsMatches(KeyPanel* results, const QString& title, int rows) {
    auto* view = qobject_cast<View*>(results->content());
    QVERIFY(view);
    QCOMPARE(view->titleLabel()->text(), title);
    QCOMPARE(view->rows().size(), rows);
    QCOMPARE(view->separatorCount(), rows);
}

// The poster: as tall as the form, two thirds as wide, left of it and following it.
inline QPointF expectedPosterOrigin(KeyPanel* form, KeyPanel* poster) {
    return PanelPlacement::posterOrigin(PanelPlacement::frameOf(form), QSizeF(poster->size()),
                                        PanelPlacement::visibleFrame(form));
}
inline void posterFollowsTheForm(KeyPanel* form, KeyPanel* poster, QPoint drag) {
    QCOMPARE(poster->height(), form->height());
    QCOMPARE(poster->width(), PanelPlacement::posterWidth(form->height()));
    QCOMPARE(placementOrigin(poster), expectedPosterOrigin(form, poster));
    form->move(form->pos() + drag);
    QTRY_COMPARE(placementOrigin(poster), expectedPosterOrigin(form, poster));
}

// A release search retired by the user answers late: the matches on show stay, no results
// change is reported and no alias is learned.
template <class Counted> void lateReleaseAnswerChangesNothing(AddFlowRig& rig, Counted& c) {
    const int results = c.resultChanges;
    rig.index->releaseAll();
    QTRY_COMPARE(rig.index->state().answered, 1);
    QTest::qWait(20);
    QVERIFY(c.model.didSearch());
    QCOMPARE(c.resultChanges, results);
    QVERIFY(!c.model.resolvedAlias());
}

// Two release searches are held and the newer (ticket 2) answers first: it ends the busy state
// and its answer stands; the older one's later answer changes nothing.
template <class Counted> void theNewerReleaseSearchWins(AddFlowRig& rig, Counted& c) {
    QTRY_COMPARE(rig.index->state().queries.size(), 2);
    rig.index->release(2);
    QTRY_VERIFY(!c.model.isSearching());
    QVERIFY(!c.model.resolvedAlias());
    const int results = c.resultChanges;
    rig.index->release(1);
    QTRY_COMPARE(rig.index->state().answered, 2);
    QTest::qWait(20);
    QVERIFY(!c.model.resolvedAlias());
    QCOMPARE(c.resultChanges, results);
}

// The state file holds the one entry added as typed under that name, with no alias.
inline void addedAsTypedWithoutAlias(AddFlowRig& rig, const QString& file, const QString& name) {
    const QJsonArray entries = rig.stateFile(file);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].toObject().value(QStringLiteral("name")).toString(), name);
    QVERIFY(!entries[0].toObject().contains(QStringLiteral("searchAlias")));
}

} // namespace AddFlowChecks
