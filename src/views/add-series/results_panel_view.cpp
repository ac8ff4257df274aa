/*
 * Joins the match panel to the model: a click chooses a match or commits the name as typed, and
 * the model's signals fill the panel again.
 */
#include "views/add-series/results_panel_view.h"

#include "views/add-series/add_show_model.h"
#include "views/shared/view_text.h"

ResultsPanelView::ResultsPanelView(AddShowModel* model, QWidget* parent)
    : MatchesPanel(QStringLiteral("Which series?"), QStringLiteral("No series found on TMDB"), FormColours::current(),
                   parent),
      m_model(model) {
    // Rows are built in the order of showMatches, so a row's index is also the match's. The bound
    // drops a click on a row the model no longer has.
    connect(this, &MatchesPanel::matchClicked, this, [this](int index) {
        if (m_model && index < m_model->showMatches().size())
            m_model->chooseMatch(m_model->showMatches().at(index));
    });
    connect(this, &MatchesPanel::addAsTypedClicked, this, [this] {
        if (m_model)
            m_model->commit();
    });
    connect(model, &AddShowModel::showMatchesChanged, this, &ResultsPanelView::refresh);
    connect(model, &AddShowModel::searchFailureChanged, this, &ResultsPanelView::refresh);
    connect(model, &AddShowModel::nameChanged, this, &ResultsPanelView::refresh);
    refresh();
}

void ResultsPanelView::refresh() {
    if (!m_model)
        return;
    QList<MatchRowData> rows;
    for (const auto& match : m_model->showMatches())
        rows.append(MatchRowData{match.name, match.firstAirYear, match.overview});
    const auto& failure = m_model->searchFailure();
    // The failure text is passed only when TMDB gave no answer.
    setMatches(rows, m_model->name(),
               failure ? std::optional<QString>(ViewText::tmdbFailureText(*failure)) : std::nullopt);
}
