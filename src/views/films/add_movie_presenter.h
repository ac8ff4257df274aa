#pragma once

#include "views/shared/add_flow_presenter.h"

class AddMovieModel;
class AddMoviePanelView;

// The add-film flow's panels are the add-series flow's.
using MovieKeyPanel = KeyPanel;
using MoviePosterBubbleImage = PosterBubbleImage;

// Opens the add-film flow beside the main window: the form panel, the results panel while the
// model has matches on show, and the chosen film's poster bubble; one presenter per application.
class AddMoviePresenter : public AddFlowPresenter {
    Q_OBJECT

public:
    explicit AddMoviePresenter(PosterLoader* posterLoader = nullptr, QObject* parent = nullptr);

    AddMovieModel* model() const;
    AddMoviePanelView* addHost() const;

protected:
    AddFormPanel* newForm(WatchlistStore* store) override;
    MatchesPanel* newResultsView() override;
    bool didSearch() const override;
    bool hasChosenMatch() const override;
    std::optional<QString> chosenPosterPath() const override;
};
