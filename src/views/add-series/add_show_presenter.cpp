#include "views/add-series/add_show_presenter.h"

#include "views/add-series/add_show_model.h"
#include "views/add-series/add_show_panel_view.h"
#include "views/add-series/results_panel_view.h"
#include "views/shared/poster_loader.h"

#include <QEvent>
#include <QTimer>


AddShowPresenter::AddShowPresenter(PosterLoader* posterLoader, QObject* parent)
    : QObject(parent), m_posterLoader(posterLoader ? posterLoader : PosterLoader::shared()) {}

AddShowPresenter::~AddShowPresenter() {
    close();
}

KeyPanel* AddShowPresenter::makePanel(QWidget* content, bool movable, int width, int height) {
    return FloatingPanels::makePanel(content, movable, width, height);
}

void AddShowPresenter::placePanel(QWidget* panel, const QWidget* anchor) {
    FloatingPanels::placePanel(panel, anchor);
}

void AddShowPresenter::present(WatchlistStore* store, QWidget* anchor) {
    close();
    auto* model = new AddShowModel(store);
    model->onFormSizeChange = flowCallback(this, model, &AddShowPresenter::formSizeChanged);
    model->onResultsChange = flowCallback(this, model, &AddShowPresenter::showResults);
    model->onClose = flowCallback(this, model, &AddShowPresenter::close);
    m_model = model;

    auto* host = new AddShowPanelView(model);
    KeyPanel* panel = makePanel(host, true, kFormWidth, host->fittingHeight());
    m_addHost = host;
    m_addPanel = panel;
    placePanel(panel, anchor);
    observeMoves(panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AddShowPresenter::observeMoves(KeyPanel* panel) {
    QPointer<AddShowPresenter> self(this);
    // Qt windows do not follow one another: both neighbours are moved with the form.
    m_moveObserver = new MoveObserver(panel, [self] {
        if (!self)
            return;
        if (self->m_resultsPanel)
            self->placeResults();
        if (self->m_posterPanel)
            self->placePoster();
    });
}

void AddShowPresenter::close() {
    delete m_moveObserver.data();
    m_moveObserver.clear();
    FloatingPanels::release(m_resultsPanel);
    removePoster();
    FloatingPanels::release(m_addPanel);
    m_addHost.clear();
    FloatingPanels::release(m_model);
}

void AddShowPresenter::showResults() {
    if (!m_model)
        return;
    if (!m_model->didSearch()) {
        FloatingPanels::release(m_resultsPanel);
        return;
    }
    if (m_resultsPanel)
        return;
    auto* view = new ResultsPanelView(m_model);
    m_resultsPanel = makePanel(view, false, ResultsPanelView::kWidth, ResultsPanelView::kHeight);
    FloatingPanels::keepKeyboardAway(m_resultsPanel);
    placeResults();
    m_resultsPanel->show();
    m_resultsPanel->raise();
}

void AddShowPresenter::formSizeChanged() {
    if (!m_addPanel || !m_addHost)
        return;
    QPointer<KeyPanel> panel = m_addPanel;
    QPointer<AddShowPanelView> host = m_addHost;
    QPointer<AddShowPresenter> self(this);
    // After the form's change is in place, on a later turn of the event loop.
    QTimer::singleShot(0, this, [panel, host, self] {
        if (panel && host)
            fitFormToContent(panel, host, self);
    });
}

void AddShowPresenter::fitFormToContent(KeyPanel* panel, AddShowPanelView* host, AddShowPresenter* presenter) {
    const int height = host->fittingHeight();
    if (height <= 0)
        return;
    // Qt's y grows downward: the top edge is the frame's y and stays where it is.
    panel->setGeometry(panel->x(), panel->y(), kFormWidth, height);
    if (!presenter || presenter->m_addPanel != panel)
        return;
    if (presenter->m_resultsPanel)
        presenter->placeResults();
    presenter->updatePoster();
    if (presenter->m_posterPanel)
        presenter->placePoster();
}

void AddShowPresenter::placeResults() {
    if (m_addPanel && m_resultsPanel)
        FloatingPanels::placeResults(m_addPanel, m_resultsPanel);
}

void AddShowPresenter::placePoster() {
    if (m_addPanel && m_posterPanel)
        FloatingPanels::placePoster(m_addPanel, m_posterPanel);
}

void AddShowPresenter::updatePoster() {
    if (!m_model || !m_model->resolvedShow()) {
        removePoster();
        return;
    }
    if (!m_posterPanel)
        showPoster(*m_model->resolvedShow());
}

void AddShowPresenter::showPoster(const TMDBClient::SeriesResult& show) {
    if (!m_posterLoader || !show.posterPath)
        return;
    // Only a plain poster path becomes an address on the image service.
    const std::optional<QUrl> url = m_posterLoader->posterUrl(show.posterPath, QStringLiteral("/t/p/w342"));
    if (!url || !url->isValid() || !m_addPanel)
        return;
    const int height = m_addPanel->height();
    if (height <= 0)
        return;
    auto* image = new PosterBubbleImage(*url, m_posterLoader);
    m_posterPanel = makePanel(image, false, PanelPlacement::posterWidth(height), height);
    FloatingPanels::keepKeyboardAway(m_posterPanel);
    placePoster();
    m_posterPanel->show();
    m_posterPanel->raise();
}

void AddShowPresenter::removePoster() {
    FloatingPanels::release(m_posterPanel);
}
