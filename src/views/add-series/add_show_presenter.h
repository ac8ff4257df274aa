#pragma once

#include "views/shared/add_flow_presenter.h"

class AddShowModel;
class AddShowPanelView;

// Opens the add-series flow beside the main window: the form panel, the match panel while the
// model has matches on show, and the chosen series' poster; one presenter serves the whole run.
class AddShowPresenter : public AddFlowPresenter {
    Q_OBJECT

public:
    explicit AddShowPresenter(PosterLoader* posterLoader = nullptr, QObject* parent = nullptr);

    AddShowModel* model() const;
    AddShowPanelView* addHost() const;

protected:
    AddFormPanel* newForm(WatchlistStore* store) override;
    MatchesPanel* newResultsView() override;
    bool didSearch() const override;
    bool hasChosenMatch() const override;
    std::optional<QString> chosenPosterPath() const override;
};
