/*
 * Drives the add-series form with simulated clicks and key presses and checks the model, the
 * widgets and the panels that result. The tests of the form alone bind a model and a view in a
 * recording form, whose calls list keeps the order in which size, results and close were reported.
 * The presenter tests open real panels and follow the flow from typing a name through the match
 * list to the chosen series and its poster. Searches are answered by a rig, which can hold an
 * answer back so that a state between request and reply can be examined. Placement is first
 * checked as plain arithmetic with the y axis pointing up, then again on shown panels.
 */
#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/add_show_presenter.h"
#include "views/add-series/results_panel_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/poster_loader.h"

#include "tst_add_flow_rig.h"

#include "support/test_registry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace tst_add_series_panels {

namespace {

using SeriesResult = TMDBClient::SeriesResult;

// Passing std::nullopt gives a series without a first year, which changes the chip from "Lost
// (2004)" to plain "Lost". Without an argument the year is 2004.
SeriesResult lost(std::optional<QString> year = QStringLiteral("2004")) {
    SeriesResult result;
    result.id = 4607;
    result.name = QStringLiteral("Lost");
    result.firstAirYear = year;
    result.posterPath = QStringLiteral("/lost.jpg");
    return result;
}

using Form = RecordingForm<AddShowModel, AddShowPanelView>;

// Runs the event loop for up to 5 seconds until the model has a finished search. It returns false
// on a timeout, so callers wrap it in QVERIFY. They clear the recorded calls afterwards, so that
// only the next action is counted.
bool showMatchesFor(AddShowModel& model, const QString& name) {
    model.setName(name);
    model.findSeries();
    return QTest::qWaitFor([&] { return model.didSearch(); }, 5000);
}

} // namespace

// Qt Test runs the private slots one by one and pairs a slot ending in _data with the test of the
// same name. The tests build their own rig and form or presenter, so none relies on what an
// earlier one left behind.
class AddShowPanelTest : public QObject {
    Q_OBJECT

private slots:

    void aSearchWithoutMatchesSaysWhy_data() { tmdbOutcomeRows(); }
    void aSearchWithoutMatchesSaysWhy() {
        // The shared check gets the search as a member pointer, because the steps are the same for
        // another model and only the method and the "nothing found" text differ.
        checkSearchWithoutMatches<AddShowModel, ResultsPanelView>(
            &AddShowModel::findSeries, QStringLiteral("No series found on TMDB"));
    }
    // Qt Test calls init before each test function and each data row. The colour checks compare
    // with light-theme values, so a theme left over from another test would break them.
    void init() { Palette::setCurrentTheme(AppTheme::light); }

    void sizeChangesAndResetsPerAction() {
        AddFlowRig rig;
        // The match has the same id, 4607, as the series made by lost(), so searching and setting
        // the series directly describe the same show.
        rig.series.insert(QStringLiteral("Lost"), {{4607, QStringLiteral("Lost"), QStringLiteral("2004-09-22"), {}, {}}});
        Form f(rig.get());
        f.model.setResolvedShow(lost());
        f.view.show();

        QTest::mouseClick(f.view.moreOptionsRow(), Qt::LeftButton);
        QCoreApplication::processEvents(); // the block is laid out
        QVERIFY(f.model.showAdvanced());
        QVERIFY(f.view.moreOptionsRow()->isOpen());
        QCOMPARE(f.calls, QStringList{"size"});

        // The list only grows, so it is emptied before each action; otherwise the comparison would
        // include reports from the step before.
        f.calls.clear();
        QTest::keyClicks(f.view.seasonField(), QStringLiteral("12"));
        QCOMPARE(f.model.seasonText(), QStringLiteral("12"));
        // Each typed digit is an edit of its own: "1" and then "12" give two size reports.
        QCOMPARE(f.calls, (QStringList{"size", "size"}));

        f.calls.clear();
        QTest::mouseClick(f.view.pullSwitch(), Qt::LeftButton);
        QVERIFY(f.model.pullEntireSeason());
        QCOMPARE(f.calls, QStringList{"size"});

        // With matches on show each of these resets them too.
        f.model.setResolvedShow(std::nullopt);
        // The series is cleared before the search and set again after it, which leaves a resolved
        // series and a finished search side by side. The resets below need both.
        QVERIFY(showMatchesFor(f.model, QStringLiteral("Lost")));
        f.model.setResolvedShow(lost());
        f.calls.clear();
        QTest::mouseClick(f.view.qualityPills().at(3), Qt::LeftButton);
        QVERIFY(f.model.quality() == Quality::k4);
        QCOMPARE(f.calls, QStringList{"results"});
        // The reset also takes back the finished search, so the search has to run again before the
        // next press can show a reset.
        QVERIFY(!f.model.didSearch());

        // A press on the selected pill resets again but reports no size change.
        QVERIFY(showMatchesFor(f.model, QStringLiteral("Lost")));
        f.calls.clear();
        QTest::mouseClick(f.view.qualityPills().at(3), Qt::LeftButton);
        QCOMPARE(f.calls, QStringList{"results"});

        QVERIFY(showMatchesFor(f.model, QStringLiteral("Lost")));
        f.model.setResolvedShow(lost());
        f.calls.clear();
        QTest::mouseClick(f.view.chip()->clearButton(), Qt::LeftButton);
        QVERIFY(!f.model.resolvedShow());
        // The order matters here: the form reports its new size before the matches are dropped.
        QCOMPARE(f.calls, (QStringList{"size", "results"}));
        // The name typed for the search outlives the chip, so the user can go on editing it.
        QCOMPARE(f.view.nameField()->text(), QStringLiteral("Lost"));
        QVERIFY(f.view.nameField()->isVisible());

        // Text set from code is shown but is no edit: the match stays.
        f.model.setResolvedShow(lost());
        f.calls.clear();
        f.model.setName(QStringLiteral("Lost Girl"));
        QCOMPARE(f.view.nameField()->text(), QStringLiteral("Lost Girl"));
        QVERIFY(f.model.resolvedShow());
        QVERIFY(f.calls.isEmpty());

        // A typed edit with no match and no matches on show reports nothing.
        f.model.setResolvedShow(std::nullopt);
        // The key lands at the end of the text set from code, giving "Lost Girls". Unlike setName,
        // this goes through the field's edit path.
        QTest::keyClicks(f.view.nameField(), QStringLiteral("s"));
        QCOMPARE(f.model.name(), QStringLiteral("Lost Girls"));
        QVERIFY(f.calls.isEmpty());
    }

    void returnSubmitsAsTheButtonDoes() {
        AddFlowRig rig;
        // Set before the search starts, so that the model stays in its searching state while the
        // button is examined.
        rig.holdSearches = true;
        Form f(rig.get());
        f.view.show();
        FormActionButton* button = f.view.actionButton();
        QVERIFY(!button->isEnabled());
        QVERIFY(!button->isFilled());
        QCOMPARE(button->fillColour(), FormColours::accent(0.18));
        QCOMPARE(button->titleColour(), Palette::withOpacity(Palette::black(), 0.3));
        // Return on an empty name must start nothing, just as the disabled button would not.
        QTest::keyClick(f.view.nameField(), Qt::Key_Return);
        QVERIFY(!f.model.isSearching());

        QTest::keyClicks(f.view.nameField(), QStringLiteral("Lost"));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->fillColour(), Palette::purpleFill());
        QCOMPARE(button->titleColour(), Palette::cream());
        QTest::keyClick(f.view.nameField(), Qt::Key_Return);
        QVERIFY(f.model.isSearching());
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        QVERIFY(button->isFilled()); // the fill follows canSubmit only
        QCOMPARE(button->text(), QStringLiteral("Finding series\u2026"));
        // Waits until the request has really reached the server, so that the series set next
        // arrives in the middle of a running search.
        QVERIFY(rig.web.waitForRequests(1));

        // A resolved series while a search runs: no spinner, and the button adds.
        f.model.setResolvedShow(lost());
        QVERIFY(!button->isBusy());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Add to your schedule"));
        QTest::mouseClick(button, Qt::LeftButton);
        // One click both adds the show and closes the form, and the close is reported exactly once
        // although the search is still unanswered.
        QCOMPARE(f.count(QStringLiteral("close")), 1);
        QCOMPARE(rig->shows().size(), 1);
        rig.web.release(QStringLiteral("/3/search/tv"));
    }

    void escapeAndTheCloseButtonClose() {
        AddFlowRig rig;
        Form f(rig.get());
        AddFlowChecks::escapeAndTheCloseButtonClose(f);
        // Leaving the form by either way must not add a show.
        QVERIFY(rig->shows().isEmpty());
    }

    void chipAndOptionsFollowTheModel() {
        AddFlowRig rig;
        Form f(rig.get());
        f.model.setName(QStringLiteral("lost"));
        f.model.setResolvedShow(lost());
        f.view.show();
        QCOMPARE(f.view.chip()->text(), QStringLiteral("Lost (2004)"));
        f.model.setResolvedShow(lost(std::nullopt));
        QCOMPARE(f.view.chip()->text(), QStringLiteral("Lost"));
        // The chip takes the place of the name field while a series is resolved.
        QVERIFY(!f.view.nameField()->isVisible());
        QVERIFY(f.view.beginSwitch()->isVisible());
        QVERIFY(!f.view.advancedOptions()->isVisible());

        // Pull without a number: amber note, the "Begin" switch stays when closed. The switch
        // acts (the note asks to turn it off), so it is drawn at full strength.
        f.view.toggleMoreOptions();
        // Lets the opened block be laid out first: the simulated click goes to the middle of the
        // switch, which has no proper position before that.
        QCoreApplication::processEvents();
        QTest::mouseClick(f.view.pullSwitch(), Qt::LeftButton);
        QVERIFY(f.view.missingSeasonNote()->isVisible());
        QVERIFY(f.view.pullSwitch()->isEnabled());
        QVERIFY(!f.view.pullSwitch()->graphicsEffect());
        QTest::mouseClick(f.view.pullSwitch(), Qt::LeftButton);
        QVERIFY(!f.view.missingSeasonNote()->isVisible());
        QTest::mouseClick(f.view.pullSwitch(), Qt::LeftButton);
        QVERIFY(f.view.missingSeasonNote()->isVisible());
        QVERIFY(!f.view.pullNote()->isVisible());
        QVERIFY(!f.view.actionButton()->isEnabled());
        QCOMPARE(f.view.actionButton()->text(), QStringLiteral("Enter a season number"));
        f.view.toggleMoreOptions();
        QVERIFY(f.view.beginSwitch()->isVisible());

        // With season 2 the pull note shows, also with the block closed, and "Begin" hides.
        f.view.toggleMoreOptions();
        QTest::keyClicks(f.view.seasonField(), QStringLiteral("2"));
        QVERIFY(!f.view.missingSeasonNote()->isVisible());
        QVERIFY(!f.view.pullSwitch()->graphicsEffect());
        QVERIFY(f.view.pullNote()->isVisible());
        QCOMPARE(f.view.pullNote()->text(),
                 QStringLiteral("Grabs all of Season 2 \u2014 every aired episode, one by one."));
        f.view.toggleMoreOptions();
        QVERIFY(f.view.pullNote()->isVisible());
        QVERIFY(!f.view.beginSwitch()->isVisible());
        QCOMPARE(f.view.actionButton()->text(), QStringLiteral("Pull Season 2, and subscribe"));

        // One field behind both subscription switches.
        f.view.toggleMoreOptions();
        QCoreApplication::processEvents();
        QTest::mouseClick(f.view.subscribeSwitch(), Qt::LeftButton);
        QVERIFY(!f.model.startWithLatest());
        // Checks the switch outside the block after clicking the one inside it, which shows that
        // both read startWithLatest.
        QVERIFY(!f.view.beginSwitch()->isOn());

        // The selected pill and the fallback subtitle follow the quality.
        QTest::mouseClick(f.view.qualityPills().at(3), Qt::LeftButton);
        QVERIFY(f.view.qualityPills().at(3)->isOutlined());
        QCOMPARE(f.view.qualityPills().at(3)->labelColour(), Palette::accentText());
        QVERIFY(!f.view.qualityPills().at(2)->isOutlined());
        QCOMPARE(f.view.qualityPills().at(2)->labelColour(), Palette::quietInk());
        // A missing subtitle becomes an empty string here, so the comparison fails with a readable
        // message instead of reading an empty optional.
        QCOMPARE(f.view.fallbackSwitch()->subtitle().value_or(QString()),
                 QStringLiteral("If there’s no 4K release, grab the best other one automatically. Off = ask me first."));
        QTest::mouseClick(f.view.fallbackSwitch(), Qt::LeftButton);
        QVERIFY(!f.model.fallbackAnyQuality());
    }

    // The expected point is the lower left corner of the panel, since y grows upwards. A top edge
    // is therefore the origin's y plus the height.
    void placementFunctions_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRectF>("reference"); // the anchor or the form, y up
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QPointF>("expected");
        const QRectF screen(0, 0, 1440, 900);
        // The anchor's middle is (500, 400). x is 500 - 178 = 322; the top is 400 + 167 = 567, and
        // less the height of 200 that gives 367.
        QTest::newRow("form centred, top 167 above the middle")
            << "form" << QRectF(100, 100, 800, 600) << QSizeF(356, 200) << screen << QPointF(322, 367);
        // The upper bounds are 1440 - 356 - 8 = 1076 and 900 - 200 - 8 = 692, and the centred
        // position lies beyond both.
        QTest::newRow("form kept 8 inside") << "form" << QRectF(1300, 800, 400, 300) << QSizeF(356, 200) << screen
                                            << QPointF(1076, 692);
        // The upper bounds are 1440 - 2000 - 8 = -568 and 900 - 1000 - 8 = -108. They lie below
        // the lower bound of 8, so the order in which the two limits are applied decides the
        // result.
        QTest::newRow("form larger than the screen: upper bounds win")
            << "form" << QRectF(100, 100, 800, 600) << QSizeF(2000, 1000) << screen << QPointF(-568, -108);
        // 500 - 177.5 = 322.5 becomes 323.
        QTest::newRow("half rounds away from zero") << "form" << QRectF(100, 100, 800, 600) << QSizeF(355, 200)
                                                    << screen << QPointF(323, 367);
        // The middle is x = -600, and -600 - 177.5 = -777.5 becomes -778. Rounding by adding a
        // half and taking the floor would give -777.
        QTest::newRow("negative half rounds away from zero")
            << "form" << QRectF(-1000, 100, 800, 600) << QSizeF(355, 200) << QRectF(-2000, 0, 3000, 900)
            << QPointF(-778, 367);
        // The screen's middle is (720, 450): 720 - 178 = 542 and 450 + 167 - 200 = 417.
        QTest::newRow("no anchor: the screen's middle") << "form-screen" << QRectF() << QSizeF(356, 200) << screen
                                                        << QPointF(542, 417);
        // Below the form there is room: 500 - 8 - 470 = 22, with the left edges in line.
        QTest::newRow("results below") << "results" << QRectF(100, 500, 356, 300) << QSizeF(604, 470) << screen
                                       << QPointF(100, 22);
        // Below would need y = 200 - 8 - 470 = -278, so the panel goes to the right: x is 100 +
        // 356 + 8 = 464. The tops line up at 500, hence y = 30.
        QTest::newRow("results right") << "results" << QRectF(100, 200, 356, 300) << QSizeF(604, 470) << screen
                                       << QPointF(464, 30);
        // On the right it would end at 1364 + 604 = 1968, past 1440, so it goes left: 1000 - 8 -
        // 604 = 388.
        QTest::newRow("results left") << "results" << QRectF(1000, 200, 356, 300) << QSizeF(604, 470) << screen
                                      << QPointF(388, 30);
        // Neither side has room: the right would end at 864 + 604 = 1468, past 1400, and the left
        // would start at 500 - 612 = -112, which is raised to 4.
        QTest::newRow("results left, clamped 4 inside")
            << "results" << QRectF(500, 200, 356, 300) << QSizeF(604, 470) << QRectF(0, 0, 1400, 900)
            << QPointF(4, 30);
        // x is 500 - 8 - 200 = 292.
        QTest::newRow("poster left of the form") << "poster" << QRectF(500, 400, 356, 300) << QSizeF(200, 300)
                                                 << screen << QPointF(292, 400);
        // 100 - 208 = -108 is raised to 4, so the poster then overlaps the form instead of leaving
        // the screen.
        QTest::newRow("poster clamped") << "poster" << QRectF(100, 400, 356, 300) << QSizeF(200, 300) << screen
                                        << QPointF(4, 400);
    }
    void placementFunctions() {
        QFETCH(QString, kind);
        QFETCH(QRectF, reference);
        QFETCH(QSizeF, size);
        QFETCH(QRectF, visible);
        QFETCH(QPointF, expected);
        QPointF origin;
        if (kind == QLatin1String("form"))
            origin = PanelPlacement::firstOrigin(size, reference, visible);
        else if (kind == QLatin1String("form-screen"))
            origin = PanelPlacement::firstOrigin(size, std::nullopt, visible);
        else if (kind == QLatin1String("results"))
            origin = PanelPlacement::resultsOrigin(reference, size, visible);
        else
            origin = PanelPlacement::posterOrigin(reference, size, visible);
        QCOMPARE(origin, expected);
    }

    void posterWidthIsTwoThirdsOfTheForm() {
        QCOMPARE(PanelPlacement::posterWidth(300), 200);
        // Two thirds of 301 is 200.67 and of 299 is 199.33, so the width is rounded to the nearest
        // whole number, not cut off.
        QCOMPARE(PanelPlacement::posterWidth(301), 201);
        QCOMPARE(PanelPlacement::posterWidth(299), 199);
    }

    void flippingIsItsOwnInverse() {
        const QRectF qt(10, 20, 356, 300);
        const QRectF up = PanelPlacement::flipped(qt);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The flipped y is the distance from the screen's bottom edge up to the rectangle's bottom
        // edge. On a screen 900 high starting at 0 this is 900 - 20 - 300 = 580.
        QCOMPARE(up.y(), qreal(screen.y() + screen.height()) - 20 - 300);
        QCOMPARE(PanelPlacement::flipped(up), qt);
    }

    void presentPlacesTheFormAndPresentingAgainStartsAfresh() {
        AddFlowRig rig;
        QWidget anchor;
        anchor.setGeometry(100, 50, 500, 400);
        AddShowPresenter presenter;
        presenter.present(rig.get(), &anchor);
        // QPointer turns null when its object is deleted, so the old panel and model can be
        // watched after the presenter has let them go.
        QPointer<KeyPanel> first = presenter.addPanel();
        QPointer<AddShowModel> firstModel = presenter.model();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->width(), AddShowPresenter::kFormWidth);
        QCOMPARE(first->height(), presenter.addHost()->fittingHeight());
        // Computed from the panel's real size and the real screen, so the check holds on any
        // display.
        const QPointF expected = PanelPlacement::firstOrigin(QSizeF(first->size()), PanelPlacement::frameOf(&anchor),
                                                             PanelPlacement::visibleFrame(&anchor));
        QCOMPARE(placementOrigin(first), expected);
        QVERIFY(presenter.isObservingMoves());

        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("Lost"));
        presenter.present(rig.get(), &anchor);
        // Right after the second call the old panel may be gone already or merely hidden. The
        // deletion itself may take a few turns of the event loop, so the next two checks wait for
        // it.
        QVERIFY(!first || !first->isVisible());
        QTRY_VERIFY(!first);
        QTRY_VERIFY(!firstModel);
        QVERIFY(presenter.model());
        QVERIFY(presenter.addHost()->nameField()->text().isEmpty());
        QVERIFY(presenter.isObservingMoves());

        presenter.close();
        QVERIFY(!presenter.isObservingMoves());
        QVERIFY(!presenter.model() && !presenter.addPanel() && !presenter.resultsPanel());
    }

    // The form draws its header and card inside a clear margin: the results line up with what
    // shows of the form, flush below it or 8 beside it.
    void resultsLineUpWithTheVisibleForm_data() {
        QTest::addColumn<bool>("roomBelow");
        QTest::newRow("below") << true;
        QTest::newRow("beside") << false;
    }
    void resultsLineUpWithTheVisibleForm() {
        QFETCH(bool, roomBelow);
        AddFlowRig rig;
        AddShowPresenter presenter;
        presenter.present(rig.get());
        KeyPanel* form = presenter.addPanel();
        QVERIFY(form);
        // visibleFrame has y pointing up, while move and geometry use Qt's y pointing down, so it
        // is flipped before use.
        const QRect screen = PanelPlacement::flipped(PanelPlacement::visibleFrame(form)).toRect();
        // 20 from the top leaves space under the form for the results; 20 from the bottom does
        // not, which forces them beside it.
        const QPoint at(screen.left() + 40,
                        roomBelow ? screen.top() + 20 : screen.top() + screen.height() - form->height() - 20);
        form->move(at);
        QTRY_COMPARE(form->pos(), at);
        std::unique_ptr<KeyPanel> results(FloatingPanels::makePanel(new QWidget, false, 200, 100));
        FloatingPanels::placeResults(form, results.get());
        // What shows of the form: its header and card, in screen coordinates.
        const QRect card = presenter.addHost()->childrenRect().translated(form->geometry().topLeft());
        // Makes sure there is a margin at all. Without one, lining up with the card and lining up
        // with the panel would look the same.
        QVERIFY(card.left() > form->x());
        const QRect shown = results->geometry();
        const QString where = QStringLiteral("card %1,%2 %3x%4; results %5,%6")
                                  .arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height())
                                  .arg(shown.x()).arg(shown.y());
        if (roomBelow) {
            QVERIFY2(shown.left() == card.left(), qPrintable(where));
            // QRect::bottom is top + height - 1, so the extra 1 is taken off to get the true gap.
            // The same holds for right in the other branch.
            QVERIFY2(shown.top() - card.bottom() - 1 == 8, qPrintable(where));
        } else {
            QVERIFY2(shown.left() - card.right() - 1 == 8, qPrintable(where));
            QVERIFY2(shown.top() == card.top(), qPrintable(where));
        }
    }

    void resultsFollowTheFormAndThePosterComesWithAMatch() {
        AddFlowRig rig;
        rig.series.insert(QStringLiteral("Lost"),
                          {{4607, QStringLiteral("Lost"), QStringLiteral("2004-09-22"), QStringLiteral("Survivors."),
                            QStringLiteral("/lost.jpg")},
                           {100, QStringLiteral("Lost Girl"), QStringLiteral("2010-09-12"), {}, {}}});
        // The loader asks the rig's local server, so the poster's address can be compared and no
        // outside service is needed.
        PosterLoader posters(QStringLiteral("http://127.0.0.1:%1").arg(rig.web.port()));
        QWidget anchor;
        anchor.setGeometry(50, 20, 400, 300);
        AddShowPresenter presenter(&posters);
        presenter.present(rig.get(), &anchor);
        KeyPanel* form = presenter.addPanel();
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("Lost"));
        QTest::keyClick(presenter.addHost()->nameField(), Qt::Key_Return);
        QTRY_VERIFY(presenter.resultsPanel());
        KeyPanel* results = presenter.resultsPanel();
        AddFlowChecks::listsMatches<ResultsPanelView>(results, QStringLiteral("Which series?"), 2);
        // The form is dragged: the results follow after the move.
        AddFlowChecks::resultsFollowTheForm(form, results, QPoint(120, 30));
        // A failed check inside a helper returns only from the helper. Without this test the steps
        // below would go on with panels in an unexpected state.
        if (QTest::currentTestFailed())
            return;
        auto* view = qobject_cast<ResultsPanelView*>(results->content());

        // A further results change while shown neither rebuilds nor moves it.
        presenter.showResults();
        QCOMPARE(presenter.resultsPanel(), results);

        // A click within the arming delay is ignored; later it takes the series.
        QTest::mouseClick(view->rows().first(), Qt::LeftButton);
        QVERIFY(presenter.resultsPanel());
        // Moves the rig's clock past the arming delay without a real wait.
        rig.clock.set(rig.clock.now().addSecs(1));
        // Both values are read before the click, since the refit it causes changes the height and
        // must leave the top where it was.
        const int top = form->y();
        const int heightBefore = form->height();
        QTest::mouseClick(view->rows().first(), Qt::LeftButton);
        QVERIFY(presenter.model()->resolvedShow());
        QTRY_VERIFY(!presenter.resultsPanel());
        // The refit is queued: the form grows at its bottom and keeps its top edge.
        QTRY_VERIFY(form->height() != heightBefore);
        QCOMPARE(form->y(), top);
        QCOMPARE(form->width(), 356);
        QCOMPARE(form->height(), presenter.addHost()->fittingHeight());
        QTRY_VERIFY(presenter.posterPanel());
        KeyPanel* poster = presenter.posterPanel();
        auto* image = qobject_cast<PosterBubbleImage*>(poster->content());
        QVERIFY(image);
        QCOMPARE(image->url().toString(), rig.web.url(QStringLiteral("/t/p/w342/lost.jpg")).toString());
        AddFlowChecks::posterFollowsTheForm(form, poster, QPoint(40, 10));
        if (QTest::currentTestFailed())
            return;

        // Opening the options grows the form; the poster keeps its size.
        const QSize posterSize = poster->size();
        presenter.addHost()->toggleMoreOptions();
        QTRY_COMPARE(form->height(), presenter.addHost()->fittingHeight());
        QCOMPARE(poster->size(), posterSize);
        // The poster's place depends on the form's frame, so it is compared again once the form
        // has grown.
        QTRY_COMPARE(placementOrigin(poster), AddFlowChecks::expectedPosterOrigin(form, poster));

        // Clearing the series removes the poster.
        presenter.addHost()->clearResolvedShow();
        QTRY_VERIFY(!presenter.posterPanel());
        presenter.close();
    }

    void aSeriesWithoutAPlainPosterPathGetsNoPoster() {
        AddFlowRig rig;
        AddShowPresenter presenter;
        presenter.present(rig.get(), nullptr);
        SeriesResult odd = lost();
        // A path with two leading slashes would be read as a host name when resolved as a relative
        // URL, so it counts as no poster path.
        odd.posterPath = QStringLiteral("//elsewhere.example/x.jpg");
        presenter.showPoster(odd.posterPath);
        QVERIFY(!presenter.posterPanel());
        odd.posterPath.reset();
        presenter.showPoster(odd.posterPath);
        QVERIFY(!presenter.posterPanel());
        presenter.close();
    }

    void theThemeIsFixedWhenAPanelIsMade() {
        AddFlowRig rig;
        AddShowPresenter presenter;
        AddFlowChecks::keepsTheThemeOfItsMaking(rig, presenter);
        if (QTest::currentTestFailed())
            return;
        presenter.present(rig.get(), nullptr);
        QVERIFY(presenter.addPanel()->theme() == AppTheme::light);
        presenter.close();
    }

    void theNameFieldTakesTheFocusSoonAfterShowing() {
        AddFlowRig rig;
        AddFlowChecks::focusesTheNameSoon<AddShowPresenter>(rig);
    }

    // Closing or presenting again while an answer is held: nothing shows, nothing crashes.
    void heldAnswersAfterCloseShowNothing() {
        AddFlowRig rig;
        rig.holdSearches = true;
        rig.series.insert(QStringLiteral("Lost"), {{4607, QStringLiteral("Lost"), {}, {}, {}}});
        AddShowPresenter presenter;
        presenter.present(rig.get(), nullptr);
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("Lost"));
        presenter.addHost()->submit();
        QVERIFY(rig.web.waitForRequests(1));
        presenter.addHost()->close(); // as the close button does
        QVERIFY(!presenter.model());
        // The returned count of 1 shows that the answer was still held when the form closed, so it
        // really arrives late.
        QCOMPARE(rig.web.release(QStringLiteral("/3/search/tv")), 1);
        // That nothing appears cannot be waited for as a condition, so the late answer gets a
        // fixed time to do its work.
        QTest::qWait(100);
        QVERIFY(!presenter.resultsPanel() && !presenter.addPanel());

        // Present again while the alias search of the first flow is held.
        rig.holdSearches = false;
        // The search for series is answered freely again while the index holds its own queries, so
        // the flow gets as far as the chosen match and stops there.
        rig.index->state().holding = true;
        presenter.present(rig.get(), nullptr);
        QTest::keyClicks(presenter.addHost()->nameField(), QStringLiteral("Lost"));
        presenter.addHost()->submit();
        QTRY_VERIFY(presenter.resultsPanel());
        rig.clock.set(rig.clock.now().addSecs(1));
        presenter.model()->chooseMatch(presenter.model()->showMatches().first());
        // The query must be under way before the flow is replaced; otherwise there would be no
        // late answer to test.
        QTRY_COMPARE(rig.index->state().queries.size(), 1);
        presenter.model()->onFormSizeChange(); // a fit is queued when the flow goes
        presenter.present(rig.get(), nullptr);
        AddShowModel* fresh = presenter.model();
        rig.index->releaseAll();
        // Waits until the old flow's query has been answered, so the checks below see the state
        // after the late answer and not before it.
        QTRY_COMPARE(rig.index->state().answered, 1);
        QTest::qWait(50);
        // The late answer must neither replace the new model nor, as the next check shows, leave
        // any trace in it.
        QCOMPARE(presenter.model(), fresh);
        QVERIFY(!fresh->isSearching() && !fresh->didSearch() && !fresh->resolvedShow());
        QVERIFY(!presenter.resultsPanel() && !presenter.posterPanel());
        presenter.close();
        // Gives events still queued after the close a chance to run while the rig exists.
        QTest::qWait(20);
    }
};

GF_TEST(AddShowPanelTest)

} // namespace tst_add_series_panels

#include "tst_add_series_panels.moc"
