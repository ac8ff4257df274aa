/*
 * Drives the add-movie form and the panels around it with key presses and mouse clicks. Some tests
 * use the form view alone, joined to a model by a recorder that logs its close, size and results
 * callbacks; others go through AddMoviePresenter, which shows the form, the results and the poster
 * as separate panels and drops them together with the model. Both follow the same path: a typed
 * name is looked up, a match is picked after a short delay, and the film is added. Several tests
 * close or replace the form while a reply is held, then release it and check that nothing
 * reappears.
 */
#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_presenter.h"
#include "views/films/add_movie_results_panel_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/poster_loader.h"

#include "tst_add_flow_rig.h"

#include "support/test_registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace tst_add_movie_panels {

namespace {

using Form = RecordingForm<AddMovieModel, AddMoviePanelView>;

// Registered under the trimmed name, which also serves tests that type blanks around it. Has to
// run before the lookup is started.
void addEraserhead(AddFlowRig& rig) {
    rig.films.insert(QStringLiteral("eraserhead"),
                     {{985, QStringLiteral("Eraserhead"), QStringLiteral("1977-03-19"),
                       QStringLiteral("First there is a man in space, then a long night."), QStringLiteral("/eraser.jpg")}});
}

// Shows the form, looks Eraserhead up and chooses it after the arming delay.
void chooseEraserhead(AddFlowRig& rig, Form& f) {
    addEraserhead(rig);
    f.view.show();
    f.model.setName(QStringLiteral("eraserhead"));
    f.model.findMovie();
    QTRY_VERIFY(f.model.didSearch());
    rig.clock.advance(1);
    f.model.chooseMatch(f.model.movieMatches().first());
}

// Matches part of a message, so the prefix Added movie alone is enough to show that no film at all
// was added.
bool activityMentions(AddFlowRig& rig, const QString& text) {
    for (const ActivityEntry& entry : rig->activity())
        if (entry.message.contains(text))
            return true;
    return false;
}

} // namespace

// Slots ending in _data supply rows for the slot of the same name. Tests built on Form watch one
// view, while those built on a presenter also cover panel placement and teardown.
class AddMoviePanelTest : public QObject {
    Q_OBJECT

private slots:

    void aSearchWithoutMatchesSaysWhy_data() { tmdbOutcomeRows(); }
    // The shared check is a template: it is given the model, the results view, the method that
    // starts a lookup and the text for an answer without films.
    void aSearchWithoutMatchesSaysWhy() {
        checkSearchWithoutMatches<AddMovieModel, MovieResultsPanelView>(
            &AddMovieModel::findMovie, QStringLiteral("No films found on TMDB"));
    }
    // Qt Test runs init before each test function and each data row, so the colour checks start
    // from the light theme whatever an earlier test left set.
    void init() { Palette::setCurrentTheme(AppTheme::light); }

    // The button and the Return key share one route: without a chosen film they look the name up,
    // with one they add it. The searches are held so that the busy state can be examined.
    void submitRoutesByTheChosenFilm() {
        AddFlowRig rig;
        addEraserhead(rig);
        rig.holdSearches = true;
        Form f(rig.get());
        f.view.show();
        FormActionButton* button = f.view.actionButton();
        QCOMPARE(button->text(), QStringLiteral("Find movie"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->fillColour(), FormColours::accent(0.18));
        QCOMPARE(button->titleColour(), Palette::withOpacity(Palette::black(), 0.3));
        // Blanks alone are not a name, so Return must not start a lookup.
        QTest::keyClicks(f.view.nameField(), QStringLiteral("   "));
        QTest::keyClick(f.view.nameField(), Qt::Key_Return);
        QVERIFY(!f.model.isSearching());

        f.view.nameField()->clear();
        QTest::keyClicks(f.view.nameField(), QStringLiteral(" eraserhead "));
        QTest::keyClick(f.view.nameField(), Qt::Key_Return);
        QVERIFY(f.model.isSearching());
        QCOMPARE(button->text(), QStringLiteral("Finding movie\u2026"));
        // Busy and disabled together, yet still filled, unlike the disabled button of an empty
        // form with its faint accent colour.
        QVERIFY(button->isBusy() && !button->isEnabled() && button->isFilled());
        QVERIFY(rig.web.waitForRequests(1));
        // Return still starts another lookup while one runs.
        QTest::keyClick(f.view.nameField(), Qt::Key_Return);
        QVERIFY(rig.web.waitForRequests(2));
        // Both lookups were held and both are answered now. The list must hold one match
        // afterwards, not one from each reply.
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/movie")), 2);
        QTRY_VERIFY(f.model.didSearch());
        QCOMPARE(f.model.movieMatches().size(), 1);

        rig.clock.advance(1);
        f.model.chooseMatch(f.model.movieMatches().first());
        // Lets the view catch up with the pick before its visible parts are checked: the name
        // field gives way to a chip with title and year.
        QCoreApplication::processEvents();
        QVERIFY(!f.view.nameField()->isVisible());
        QCOMPARE(f.view.chip()->text(), QStringLiteral("Eraserhead (1977)"));
        QCOMPARE(button->text(), QStringLiteral("Add to List"));
        QVERIFY(button->isEnabled() && !button->isBusy());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.count(QStringLiteral("close")), 1);
        QCOMPARE(rig->movies().size(), 1);
    }

    void escapeAndTheCloseButtonClose() {
        AddFlowRig rig;
        Form f(rig.get());
        AddFlowChecks::escapeAndTheCloseButtonClose(f);
        QVERIFY(rig->movies().isEmpty());
    }

    // The pills can be used only while any quality is off. Switching it on disables them but keeps
    // the model's quality, so switching it off brings the earlier choice back.
    void pillsFollowAnyQuality() {
        AddFlowRig rig;
        Form f(rig.get());
        chooseEraserhead(rig, f);
        // A failure in chooseEraserhead returns only from that helper. Without this check the test
        // would go on with no film chosen.
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!f.model.isSearching());
        QTest::mouseClick(f.view.moreOptionsRow(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(f.view.options()->isVisible());
        QVERIFY(f.view.moreOptionsRow()->isOpen());

        const QList<QualityPill*> pills = f.view.qualityPills();
        QVERIFY(pills.at(2)->isOutlined()); // the settings' default, 1080p
        QCOMPARE(pills.at(2)->labelColour(), Palette::accentText());
        QCOMPARE(pills.at(0)->labelColour(), Palette::quietInk());

        // Each option change resets the results.
        f.model.findMovie();
        QTRY_VERIFY(f.model.didSearch());
        // There must be finished results for an option change to reset, hence the lookup before
        // it. Clearing the record now leaves only what the click itself calls.
        f.calls.clear();
        QTest::mouseClick(pills.at(1), Qt::LeftButton);
        QVERIFY(f.model.quality() == Quality::p720);
        // Exactly one results callback and no size callback, since changing the pill leaves the
        // form's height alone.
        QCOMPARE(f.calls, QStringList{"results"});

        f.model.findMovie();
        QTRY_VERIFY(f.model.didSearch());
        f.calls.clear();
        QTest::mouseClick(f.view.anyQualitySwitch(), Qt::LeftButton);
        QVERIFY(f.model.anyQuality());
        QCOMPARE(f.calls, QStringList{"results"});
        for (QualityPill* pill : pills) {
            QVERIFY(!pill->isOutlined());
            QVERIFY(!pill->isEnabled());
            QCOMPARE(pill->labelColour(), Palette::disabledInk());
        }
        // Calls the view directly, past the disabled pill, to show that selectQuality itself
        // refuses while any quality is on. The choice stays 720p instead of becoming 4K.
        f.view.selectQuality(Quality::k4);
        QVERIFY(f.model.quality() == Quality::p720);

        QTest::mouseClick(f.view.anyQualitySwitch(), Qt::LeftButton);
        QVERIFY(!f.model.anyQuality());
        // The pill for 720p is outlined again, not the 1080p default, because the quality was
        // never overwritten.
        QVERIFY(pills.at(1)->isOutlined() && pills.at(1)->isEnabled());
        QCOMPARE(pills.at(1)->labelColour(), Palette::accentText());
    }

    void clearingTheFilmBringsTheNameBack() {
        AddFlowRig rig;
        Form f(rig.get());
        chooseEraserhead(rig, f);
        if (QTest::currentTestFailed())
            return;
        f.view.toggleMoreOptions();
        // Cleared after the options are opened, so that only the callbacks of the chip's clear
        // button are counted.
        f.calls.clear();
        QCoreApplication::processEvents();
        QTest::mouseClick(f.view.chip()->clearButton(), Qt::LeftButton);
        QVERIFY(!f.model.resolvedMovie());
        QCOMPARE(f.calls, QStringList{"size"});
        QCoreApplication::processEvents();
        QVERIFY(f.view.nameField()->isVisible());
        // Picking the film did not alter the typed text, so the field returns with what was looked
        // up.
        QCOMPARE(f.view.nameField()->text(), QStringLiteral("eraserhead"));
        QVERIFY(f.model.showAdvanced()); // kept for the next film
    }

    // Walks the whole path through the presenter: form, results, poster, then a stored movie. At
    // each stage it also checks where the panels sit and which of them exist.
    void theFlowFromNameToList() {
        AddFlowRig rig;
        addEraserhead(rig);
        // Poster images are fetched from the rig's own local server.
        PosterLoader posters(QStringLiteral("http://127.0.0.1:%1").arg(rig.web.port()));
        QWidget anchor;
        anchor.setGeometry(200, 150, 400, 300);
        AddMoviePresenter presenter(&posters);
        presenter.present(rig.get(), &anchor);
        MovieKeyPanel* form = presenter.addPanel();
        QVERIFY(form->isVisible());
        QCOMPARE(form->width(), 356);
        // The expected origin is computed by PanelPlacement from the form's size, the anchor's
        // frame and the visible screen area, so the test does not depend on the screen it runs on.
        QCOMPARE(placementOrigin(form),
                 PanelPlacement::firstOrigin(QSizeF(form->size()), PanelPlacement::frameOf(&anchor),
                                             PanelPlacement::visibleFrame(&anchor)));
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral(" eraserhead "));
        QTest::keyClick(presenter.addHost()->nameField(), Qt::Key_Return);
        QTRY_VERIFY(presenter.resultsPanel());
        MovieKeyPanel* results = presenter.resultsPanel();
        AddFlowChecks::listsMatches<MovieResultsPanelView>(results, QStringLiteral("Which movie?"), 1);
        AddFlowChecks::resultsFollowTheForm(form, results, QPoint(30, 20));
        if (QTest::currentTestFailed())
            return;
        auto* view = qobject_cast<MovieResultsPanelView*>(results->content());

        QTest::mouseClick(view->rows().first(), Qt::LeftButton); // within 0.35 s: ignored
        QVERIFY(!presenter.model()->resolvedMovie());
        rig.clock.advance(1);
        // Picking a film swaps the name field for a chip, which may change the form's height. The
        // top edge is noted first because only the bottom edge may move.
        const int top = form->y();
        QTest::mouseClick(view->rows().first(), Qt::LeftButton);
        QTRY_VERIFY(!presenter.resultsPanel());
        QCOMPARE(presenter.addHost()->chip()->text(), QStringLiteral("Eraserhead (1977)"));
        QTRY_VERIFY(presenter.posterPanel());
        QCOMPARE(form->y(), top);
        // The panel's height must equal what its content asks for, with no space left over from
        // the name field.
        QCOMPARE(form->height(), presenter.addHost()->fittingHeight());
        MovieKeyPanel* poster = presenter.posterPanel();
        AddFlowChecks::posterFollowsTheForm(form, poster, QPoint(-20, 10));
        if (QTest::currentTestFailed())
            return;

        // More options grows the form at its bottom; the top edge stays.
        const int grownTop = form->y();
        // The top edge was read again just before this, since the check on the poster may have
        // left the form in another place.
        presenter.addHost()->toggleMoreOptions();
        QTRY_COMPARE(form->height(), presenter.addHost()->fittingHeight());
        QCOMPARE(form->y(), grownTop);
        QCOMPARE(form->width(), 356);

        // Waits for the release search, so that the film is added after it and not during it.
        QTRY_VERIFY(!presenter.model()->isSearching());
        QTest::mouseClick(presenter.addHost()->actionButton(), Qt::LeftButton);
        QCOMPARE(rig->movies().size(), 1);
        QCOMPARE(rig->movies().first().name, QStringLiteral("Eraserhead"));
        QVERIFY(activityMentions(rig, QStringLiteral("Added movie \"Eraserhead (1977)\" to list")));
        QCOMPARE(rig.stateFile(QStringLiteral("movies.json")).size(), 1);
        // Checked without waiting: by the time the click returns, the model and all three panels
        // must be gone.
        QVERIFY(!presenter.model() && !presenter.addPanel() && !presenter.resultsPanel() && !presenter.posterPanel());
        // Once the panels are closed, the presenter must no longer watch for window moves.
        QVERIFY(!presenter.isObservingMoves());
    }

    void theThemeIsFixedWhenAPanelIsMade() {
        AddFlowRig rig;
        AddMoviePresenter presenter;
        AddFlowChecks::keepsTheThemeOfItsMaking(rig, presenter);
    }

    void theNameFieldTakesTheFocusSoonAfterShowing() {
        AddFlowRig rig;
        AddFlowChecks::focusesTheNameSoon<AddMoviePresenter>(rig);
    }

    // Closes the form with Escape while the lookup's reply is still held. The reply is then sent
    // to a lookup whose model is gone, and it must neither open a panel nor add a film.
    void closingWhileALookupIsHeld() {
        AddFlowRig rig;
        addEraserhead(rig);
        rig.holdSearches = true;
        AddMoviePresenter presenter;
        // No anchor widget is given, which present accepts.
        presenter.present(rig.get(), nullptr);
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("eraserhead"));
        presenter.addHost()->submit();
        QVERIFY(rig.web.waitForRequests(1));
        QTest::keyClick(presenter.addHost()->nameField(), Qt::Key_Escape);
        QVERIFY(!presenter.model() && !presenter.addPanel());
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/movie")), 1);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // late reply time to do harm.
        QTest::qWait(100);
        QVERIFY(!presenter.resultsPanel() && !presenter.addPanel());
        QVERIFY(!activityMentions(rig, QStringLiteral("Added movie")));
    }

    // A second present replaces the first model while its lookup is held. The old reply must not
    // reach the new model, which has not searched yet and has to stay that way.
    void presentingAgainWhileTheFirstLookupIsHeld() {
        AddFlowRig rig;
        addEraserhead(rig);
        rig.holdSearches = true;
        AddMoviePresenter presenter;
        presenter.present(rig.get(), nullptr);
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("eraserhead"));
        presenter.addHost()->submit();
        QVERIFY(rig.web.waitForRequests(1));
        presenter.present(rig.get(), nullptr);
        // Kept so that the check after the release can tell whether the presenter still uses this
        // same model.
        AddMovieModel* fresh = presenter.model();
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/movie")), 1);
        QTest::qWait(100);
        QCOMPARE(presenter.model(), fresh);
        QVERIFY(!fresh->didSearch() && !fresh->isSearching());
        QVERIFY(!presenter.resultsPanel());
        presenter.close();
    }

    // A release search asks for the film's identity first and queries the index after that. Each
    // row holds one of these two steps, so the form is closed at both points.
    void closingWhileTheReleaseSearchIsHeld_data() {
        QTest::addColumn<bool>("holdIdentity");
        QTest::newRow("identity reply held") << true;
        QTest::newRow("index reply held") << false;
    }
    void closingWhileTheReleaseSearchIsHeld() {
        QFETCH(bool, holdIdentity);
        AddFlowRig rig;
        addEraserhead(rig);
        if (holdIdentity) {
            // Held, this reply stops the search before it reaches the index.
            FakeResponse held = FakeResponse::json("{\"title\":\"Eraserhead\",\"imdb_id\":\"tt0074486\"}");
            held.held = true;
            rig.web.on("GET", QStringLiteral("/3/movie/985"), held);
        } else {
            rig.index->state().holding = true;
        }
        AddMoviePresenter presenter;
        presenter.present(rig.get(), nullptr);
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("eraserhead"));
        presenter.addHost()->submit();
        QTRY_VERIFY(presenter.model()->didSearch());
        rig.clock.advance(1);
        presenter.model()->chooseMatch(presenter.model()->movieMatches().first());
        // Waits until the search has really come to the held step. Closing earlier would test a
        // search that had not got that far.
        if (holdIdentity)
            QTRY_COMPARE(rig.web.heldCount(), 1);
        else
            QTRY_COMPARE(rig.index->state().queries.size(), 1);
        presenter.addHost()->header()->closeButton()->click();
        QVERIFY(!presenter.model());
        // Only the step held in this row has something to release, and it does so after the model
        // is gone.
        if (holdIdentity)
            QCOMPARE(rig.web.release(QStringLiteral("/3/movie/985")), 1);
        else
            rig.index->releaseAll();
        QTest::qWait(150);
        QVERIFY(!presenter.addPanel() && !presenter.resultsPanel() && !presenter.posterPanel());
        // Picking a film is not adding it: closing at this stage leaves the list empty and the
        // activity without an entry.
        QVERIFY(rig->movies().isEmpty());
        QVERIFY(!activityMentions(rig, QStringLiteral("Added movie")));
    }
};

GF_TEST(AddMoviePanelTest)

} // namespace tst_add_movie_panels

#include "tst_add_movie_panels.moc"
