#pragma once

#include "views/shared/add_form_widgets.h"

#include <QPointer>

class AddMovieModel;

// The add-film results panel: TMDB's films for the typed name, or the no-match sentence with
// "Add as typed anyway".
class MovieResultsPanelView : public MatchesPanel {
    Q_OBJECT

public:
    explicit MovieResultsPanelView(AddMovieModel* model, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<AddMovieModel> m_model;
};
