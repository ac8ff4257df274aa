/*
 * Supplies the film-specific steps of the shared add-flow presenter: the model, form and results
 * panel to create, and how to read the search and the choice from the model. newForm has to run
 * first, because it creates and adopts the model that the other steps reach through model().
 */
#include "views/films/add_movie_presenter.h"

#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_results_panel_view.h"

AddMoviePresenter::AddMoviePresenter(PosterLoader* posterLoader, QObject* parent)
    : AddFlowPresenter(posterLoader, parent) {}

AddMovieModel* AddMoviePresenter::model() const {
    return static_cast<AddMovieModel*>(AddFlowPresenter::model());
}

AddMoviePanelView* AddMoviePresenter::addHost() const {
    return static_cast<AddMoviePanelView*>(AddFlowPresenter::addHost());
}

AddFormPanel* AddMoviePresenter::newForm(WatchlistStore* store) {
    auto* model = new AddMovieModel(store);
    adopt(model, *model);
    return new AddMoviePanelView(model);
}

MatchesPanel* AddMoviePresenter::newResultsView() {
    return new MovieResultsPanelView(model());
}

bool AddMoviePresenter::didSearch() const {
    return model()->didSearch();
}

bool AddMoviePresenter::hasChosenMatch() const {
    return model()->resolvedMovie().has_value();
}

// Reads the optional film without a check, so it may be called only while hasChosenMatch is true.
std::optional<QString> AddMoviePresenter::chosenPosterPath() const {
    return model()->resolvedMovie()->posterPath;
}
