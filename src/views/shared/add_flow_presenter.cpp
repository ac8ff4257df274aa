/*
 * Runs one add flow at a time as a set of separate windows: the form, its results and a poster.
 * Opening a form has the flow build its model, whose callbacks then lead back here to refit the
 * form, show or drop the results, or close everything. The form's panel is the anchor, so the
 * neighbours are placed again whenever it moves or is refitted. Models and panels are held by
 * QPointer and may vanish between events, hence the null checks before each use.
 */
#include "views/shared/add_flow_presenter.h"

#include "views/shared/add_flow_callbacks.h"
#include "views/shared/add_form_panel.h"
#include "views/shared/poster_loader.h"

#include <QTimer>

AddFlowPresenter::AddFlowPresenter(PosterLoader* posterLoader, QObject* parent)
    : QObject(parent), m_posterLoader(posterLoader ? posterLoader : PosterLoader::shared()) {}

AddFlowPresenter::~AddFlowPresenter() {
    // The derived part is already destroyed here, so close() must not call any of the flow's pure
    // virtuals.
    close();
}

void AddFlowPresenter::adopt(QObject* model, AddFlowCallbacks& callbacks) {
    callbacks.onFormSizeChange =
        flowCallback<AddFlowPresenter, QObject>(this, model, &AddFlowPresenter::formSizeChanged);
    callbacks.onResultsChange =
        flowCallback<AddFlowPresenter, QObject>(this, model, &AddFlowPresenter::showResults);
    callbacks.onClose = flowCallback<AddFlowPresenter, QObject>(this, model, &AddFlowPresenter::close);
    m_model = model;
}

void AddFlowPresenter::present(WatchlistStore* store, QWidget* anchor) {
    // Has to come before newForm(), which hands the new model to adopt(): a later close() would
    // release that model.
    close();
    AddFormPanel* host = newForm(store);
    KeyPanel* panel = FloatingPanels::makePanel(host, true, kFormWidth, host->fittingHeight());
    m_addHost = host;
    m_addPanel = panel;
    FloatingPanels::placePanel(panel, anchor);
    QPointer<AddFlowPresenter> self(this);
    // Qt windows do not follow one another: both neighbours are moved with the form.
    m_moveObserver = new MoveObserver(panel, [self] {
        if (!self)
            return;
        self->placeResults();
        self->placePoster();
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AddFlowPresenter::close() {
    // The observer goes first, so that taking the panels down cannot call back into the placing
    // code.
    delete m_moveObserver.data();
    m_moveObserver.clear();
    FloatingPanels::release(m_resultsPanel);
    removePoster();
    FloatingPanels::release(m_addPanel);
    m_addHost.clear();
    FloatingPanels::release(m_model);
}

void AddFlowPresenter::showResults() {
    if (!m_model)
        return;
    if (!didSearch()) {
        FloatingPanels::release(m_resultsPanel);
        return;
    }
    // Further results reuse the open panel; only its absence leads to a new one.
    if (m_resultsPanel)
        return;
    m_resultsPanel =
        FloatingPanels::makePanel(newResultsView(), false, MatchesPanel::kWidth, MatchesPanel::kHeight);
    FloatingPanels::keepKeyboardAway(m_resultsPanel);
    placeResults();
    m_resultsPanel->show();
    m_resultsPanel->raise();
}

void AddFlowPresenter::formSizeChanged() {
    if (!m_addPanel || !m_addHost)
        return;
    // The form may be closed or replaced before the timer fires, so the lambda holds this pair
    // weakly and does not read the members again.
    QPointer<KeyPanel> panel = m_addPanel;
    QPointer<AddFormPanel> host = m_addHost;
    // After the form's change is in place; the timer goes with the presenter.
    QTimer::singleShot(0, this, [this, panel, host] {
        if (panel && host)
            refit(panel, host);
    });
}

void AddFlowPresenter::refit(KeyPanel* panel, AddFormPanel* host) {
    const int height = host->fittingHeight();
    if (height <= 0)
        return;
    // Qt's y grows downward: the top edge is the frame's y and stays where it is.
    panel->setGeometry(panel->x(), panel->y(), kFormWidth, height);
    // A refit queued for an earlier form must not move the neighbours of the current one. When it
    // does match, the poster is updated after the resize because showPoster() takes its height
    // from the panel.
    if (m_addPanel != panel)
        return;
    placeResults();
    updatePoster();
    placePoster();
}

void AddFlowPresenter::placeResults() {
    if (m_addPanel && m_resultsPanel)
        FloatingPanels::placeResults(m_addPanel, m_resultsPanel);
}

void AddFlowPresenter::placePoster() {
    if (m_addPanel && m_posterPanel)
        FloatingPanels::placePoster(m_addPanel, m_posterPanel);
}

void AddFlowPresenter::updatePoster() {
    if (!m_model || !hasChosenMatch()) {
        removePoster();
        return;
    }
    // A poster already on show is kept; removePoster() has to run before another path is drawn.
    if (!m_posterPanel)
        showPoster(chosenPosterPath());
}

void AddFlowPresenter::showPoster(const std::optional<QString>& posterPath) {
    if (!m_posterLoader || !posterPath)
        return;
    const std::optional<QUrl> url = m_posterLoader->posterUrl(posterPath, QStringLiteral("/t/p/w342"));
    if (!url || !url->isValid() || !m_addPanel)
        return;
    const int height = m_addPanel->height();
    if (height <= 0)
        return;
    auto* image = new PosterBubbleImage(*url, m_posterLoader);
    m_posterPanel = FloatingPanels::makePanel(image, false, PanelPlacement::posterWidth(height), height);
    FloatingPanels::keepKeyboardAway(m_posterPanel);
    placePoster();
    m_posterPanel->show();
    m_posterPanel->raise();
}

void AddFlowPresenter::removePoster() {
    FloatingPanels::release(m_posterPanel);
}
