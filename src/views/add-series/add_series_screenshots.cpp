// Screenshot states of the add-series flow: the form, the match panel beside it and the poster.
#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/results_panel_view.h"
#include "views/shared/add_flow_scene.h"
#include "views/shared/screenshot_registry.h"

namespace {

using AddShowScene = AddFlowShots::Scene<AddShowModel, AddShowPanelView>;

// A search entry with the field names of a series: the title goes under "name" and the date under
// "first_air_date". The shared builder's last argument is left empty.
QJsonObject addShowEntry(int id, const QString& name, const QString& date, const QString& overview) {
    return AddFlowShots::entry(id, QStringLiteral("name"), name, QStringLiteral("first_air_date"), date,
                               overview, QString());
}

// Runs the model's own search and waits until it has finished, so a state must register its reply
// before calling this. The name must not be changed meanwhile: the model drops an answer to a name
// no longer in the field, and didSearch() would not turn true for it.
void findSeries(AddShowScene& s, const QString& name) {
    s.model->setName(name);
    s.model->findSeries();
    AddFlowPreview::waitFor([&] { return s.model->didSearch(); });
}

// Sets the match panel beside the form; the states here call fit() before it.
void addResults(AddShowScene& s) {
    s.addResults<ResultsPanelView>(s.besideForm());
}

// A ready-made match for the resolved states, which need no search reply because of it. Its poster
// path is repeated in their addPoster() calls, so the two have to change together.
TMDBClient::SeriesResult lost() {
    TMDBClient::SeriesResult result;
    result.id = 4607;
    result.name = QStringLiteral("Lost");
    result.firstAirYear = QStringLiteral("2004");
    result.posterPath = QStringLiteral("/lost.jpg");
    return result;
}

// Nothing is typed or chosen, so canSubmit() is false and the action title is "Find series".
QWidget* addShowEmptyState(ScreenshotContext&) {
    AddShowScene s;
    s.fit();
    return s.finish();
}

// There is no wait for didSearch() here, as it would not turn true without an answer. The model
// sets its busy state before it sends the request, so the form can be shown right after
// findSeries().
QWidget* searchingState(ScreenshotContext&) {
    AddShowScene s;
    s.model->setName(QStringLiteral("Da Vinci's Inquest"));
    s.model->findSeries(); // never answered
    s.fit();
    return s.finish();
}

// The three matches cover different rows: two series of the same name that differ in year and
// overview, and one with neither a date nor an overview.
QWidget* matchesState(ScreenshotContext&) {
    AddShowScene s;
    s.preview->reply(
        QStringLiteral("/3/search/tv"), QStringLiteral("The Office"),
        AddFlowShots::searchReply(
            {addShowEntry(2316, QStringLiteral("The Office"), QStringLiteral("2005-03-24"),
                          QStringLiteral("The everyday lives of office employees in the Scranton, "
                                         "Pennsylvania branch of the fictional Dunder Mifflin Paper "
                                         "Company, told as a documentary by a film crew that never "
                                         "seems to leave.")),
             addShowEntry(2996, QStringLiteral("The Office"), QStringLiteral("2001-07-09"),
                          QStringLiteral("A mockumentary about life in a mid-sized suboffice paper "
                                         "merchants in a bleak British industrial town.")),
             addShowEntry(45060, QStringLiteral("The Office: Behind the Desk"), QString(), QString())}));
    findSeries(s, QStringLiteral("The Office"));
    s.fit();
    addResults(s);
    return s.finish();
}

QWidget* addShowNoMatchState(ScreenshotContext&) {
    AddShowScene s;
    s.preview->reply(QStringLiteral("/3/search/tv"), QStringLiteral("Glimmer Lake"),
                     AddFlowShots::searchReply({}));
    // The model trims the spaces before it searches, so the query still meets the reply registered
    // for the bare name.
    findSeries(s, QStringLiteral("  Glimmer Lake  "));
    s.fit();
    addResults(s);
    return s.finish();
}

// TMDB sends something that is no answer: the panel says so in place of the no-match sentence.
QWidget* tmdbTroubleState(ScreenshotContext&) {
    AddShowScene s;
    s.preview->reply(QStringLiteral("/3/search/tv"), QStringLiteral("Glimmer Lake"), QByteArray("<html>busy</html>"));
    // The model sets didSearch() after a failed search too, so the wait inside ends here as well.
    findSeries(s, QStringLiteral("Glimmer Lake"));
    s.fit();
    addResults(s);
    return s.finish();
}

// Sets the show directly instead of going through chooseMatch(), so no release search starts and
// the busy state stays off. The typed "lost" differs from the show's "Lost"; effectiveName() gives
// the latter.
void resolveLost(AddShowScene& s) {
    s.model->setName(QStringLiteral("lost"));
    s.model->setResolvedShow(lost());
}

QWidget* resolvedState(ScreenshotContext&) {
    AddShowScene s;
    resolveLost(s);
    s.model->setShowAdvanced(true);
    s.fit();
    s.addPoster(QStringLiteral("/lost.jpg"));
    return s.finish();
}

// The text "2" reads as a season, so canSubmit() holds and the action title names Season 2.
QWidget* pullState(ScreenshotContext&) {
    AddShowScene s;
    resolveLost(s);
    s.model->setPullEntireSeason(true);
    s.model->setSeasonText(QStringLiteral("2"));
    s.fit();
    s.addPoster(QStringLiteral("/lost.jpg"));
    return s.finish();
}

// The pull is on but no season text is set, so canSubmit() is false and the action title asks for
// a season number.
QWidget* missingSeasonState(ScreenshotContext&) {
    AddShowScene s;
    resolveLost(s);
    s.model->setShowAdvanced(true);
    s.model->setPullEntireSeason(true);
    s.fit();
    s.addPoster(QStringLiteral("/lost.jpg"));
    return s.finish();
}

// The lambda runs once, when this constant is initialised, and that registers the states; a new
// state needs a line here. The 0 only gives the constant a value.
const int addShowRegistered = [] {
    Screenshots::add(QStringLiteral("add-series-empty"), addShowEmptyState);
    Screenshots::add(QStringLiteral("add-series-searching"), searchingState);
    Screenshots::add(QStringLiteral("add-series-matches"), matchesState);
    Screenshots::add(QStringLiteral("add-series-nomatch"), addShowNoMatchState);
    Screenshots::add(QStringLiteral("add-series-tmdb-unreachable"), tmdbTroubleState);
    Screenshots::add(QStringLiteral("add-series-resolved"), resolvedState);
    Screenshots::add(QStringLiteral("add-series-pull"), pullState);
    Screenshots::add(QStringLiteral("add-series-missing-season"), missingSeasonState);
    return 0;
}();

} // namespace
