/*
 * Shows the model's film matches as rows and sends the user's pick back to the model. A click on a
 * row chooses the match at that index, and "add as typed" adds the film straight away without a
 * match. Changes to the matches, the failure or the name each rebuild the whole list through
 * refresh.
 */
#include "views/films/add_movie_results_panel_view.h"

#include "views/films/add_movie_model.h"
#include "views/shared/view_text.h"

MovieResultsPanelView::MovieResultsPanelView(AddMovieModel* model, QWidget* parent)
    : MatchesPanel(QStringLiteral("Which movie?"), QStringLiteral("No films found on TMDB"), FormColours::current(),
                   parent),
      m_model(model) {
    // The index comes from the rows on show, so it is checked against the model's current list,
    // which may have become shorter.
    connect(this, &MatchesPanel::matchClicked, this, [this](int index) {
        if (m_model && index < m_model->movieMatches().size())
            m_model->chooseMatch(m_model->movieMatches().at(index));
    });
    connect(this, &MatchesPanel::addAsTypedClicked, this, [this] {
        if (m_model)
            m_model->addToList();
    });
    connect(model, &AddMovieModel::movieMatchesChanged, this, &MovieResultsPanelView::refresh);
    connect(model, &AddMovieModel::searchFailureChanged, this, &MovieResultsPanelView::refresh);
    connect(model, &AddMovieModel::nameChanged_, this, &MovieResultsPanelView::refresh);
    refresh();
}

void MovieResultsPanelView::refresh() {
    if (!m_model)
        return;
    QList<MatchRowData> rows;
    for (const auto& film : m_model->movieMatches())
        rows.append(MatchRowData{film.title, film.year, film.overview});
    const auto& failure = m_model->searchFailure();
    setMatches(rows, m_model->name(),
               failure ? std::optional<QString>(ViewText::tmdbFailureText(*failure)) : std::nullopt);
}
