/*
 * Supplies the series parts of the shared add flow: it creates the model, form and match panel,
 * and answers the base class's questions from the model.
 */
#include "views/add-series/add_show_presenter.h"

#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/results_panel_view.h"

AddShowPresenter::AddShowPresenter(PosterLoader* posterLoader, QObject* parent)
    : AddFlowPresenter(posterLoader, parent) {}

// The cast relies on newForm adopting an AddShowModel.
AddShowModel* AddShowPresenter::model() const {
    return static_cast<AddShowModel*>(AddFlowPresenter::model());
}

AddShowPanelView* AddShowPresenter::addHost() const {
    return static_cast<AddShowPanelView*>(AddFlowPresenter::addHost());
}

AddFormPanel* AddShowPresenter::newForm(WatchlistStore* store) {
    auto* model = new AddShowModel(store);
    adopt(model, *model);
    return new AddShowPanelView(model);
}

MatchesPanel* AddShowPresenter::newResultsView() {
    return new ResultsPanelView(model());
}

bool AddShowPresenter::didSearch() const {
    return model()->didSearch();
}

bool AddShowPresenter::hasChosenMatch() const {
    return model()->resolvedShow().has_value();
}

// Call only while hasChosenMatch is true, because the optional is dereferenced here.
std::optional<QString> AddShowPresenter::chosenPosterPath() const {
    return model()->resolvedShow()->posterPath;
}
