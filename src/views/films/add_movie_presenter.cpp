#include "views/films/add_movie_presenter.h"

#include "views/films/add_movie_model.h"
#include "views/films/add_movie_panel_view.h"
#include "views/films/add_movie_results_panel_view.h"
#include "views/shared/poster_loader.h"

#include <QTimer>


AddMoviePresenter::AddMoviePresenter(PosterLoader* posterLoader, QObject* parent)
    : QObject(parent), m_posterLoader(posterLoader ? posterLoader : PosterLoader::shared()) {}

AddMoviePresenter::~AddMoviePresenter() {
    close();
}

void AddMoviePresenter::present(WatchlistStore* store, QWidget* anchor) {
    close();
    auto* model = new AddMovieModel(store);
    model->onFormSizeChange = flowCallback(this, model, &AddMoviePresenter::resizeFormPanel);
    model->onResultsChange = flowCallback(this, model, &AddMoviePresenter::showResults);
    model->onClose = flowCallback(this, model, &AddMoviePresenter::close);
    m_model = model;

    auto* host = new AddMoviePanelView(model);
    MovieKeyPanel* panel = FloatingPanels::makePanel(host, true, kFormWidth, host->fittingHeight());
    m_addHost = host;
    m_addPanel = panel;
    FloatingPanels::placePanel(panel, anchor);
    QPointer<AddMoviePresenter> self(this);
    // Qt windows do not follow one another: the poster is moved with the form too.
    m_moveObserver = new MoveObserver(panel, [self] {
        if (!self)
            return;
        self->positionResultsPanel();
        self->positionPosterPanel();
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AddMoviePresenter::close() {
    delete m_moveObserver.data();
    m_moveObserver.clear();
    FloatingPanels::release(m_resultsPanel);
    closePoster();
    FloatingPanels::release(m_addPanel);
    m_addHost.clear();
    FloatingPanels::release(m_model);
}

void AddMoviePresenter::resizeFormPanel() {
    if (!m_addPanel || !m_addHost)
        return;
    QPointer<MovieKeyPanel> panel = m_addPanel;
    QPointer<AddMoviePanelView> host = m_addHost;
    QPointer<AddMoviePresenter> self(this);
    QTimer::singleShot(0, this, [panel, host, self] {
        if (self && panel && host)
            self->refit(panel, host);
    });
}

void AddMoviePresenter::refit(MovieKeyPanel* panel, AddMoviePanelView* host) {
    const int height = host->fittingHeight();
    if (height <= 0)
        return;
    // Qt's y grows downward: the top edge is the frame's y and stays where it is.
    panel->setGeometry(panel->x(), panel->y(), kFormWidth, height);
    if (m_addPanel != panel)
        return;
    positionResultsPanel();
    updatePoster();
    positionPosterPanel();
}

void AddMoviePresenter::showResults() {
    if (!m_model)
        return;
    if (!m_model->didSearch()) {
        FloatingPanels::release(m_resultsPanel);
        return;
    }
    if (m_resultsPanel)
        return;
    auto* view = new MovieResultsPanelView(m_model);
    m_resultsPanel = FloatingPanels::makePanel(view, false, MovieResultsPanelView::kWidth, MovieResultsPanelView::kHeight);
    FloatingPanels::keepKeyboardAway(m_resultsPanel);
    positionResultsPanel();
    m_resultsPanel->show();
    m_resultsPanel->raise();
}

void AddMoviePresenter::positionResultsPanel() {
    if (m_addPanel && m_resultsPanel)
        FloatingPanels::placeResults(m_addPanel, m_resultsPanel);
}

void AddMoviePresenter::positionPosterPanel() {
    if (m_addPanel && m_posterPanel)
        FloatingPanels::placePoster(m_addPanel, m_posterPanel);
}

void AddMoviePresenter::updatePoster() {
    if (!m_model || !m_model->resolvedMovie()) {
        closePoster();
        return;
    }
    if (!m_posterPanel)
        showPoster(*m_model->resolvedMovie());
}

void AddMoviePresenter::showPoster(const TMDBClient::MovieResult& film) {
    if (!m_posterLoader || !film.posterPath)
        return;
    // Only a plain poster path becomes an address on the image service.
    const std::optional<QUrl> url = m_posterLoader->posterUrl(film.posterPath, QStringLiteral("/t/p/w342"));
    if (!url || !url->isValid() || !m_addPanel)
        return;
    const int height = m_addPanel->height();
    if (height <= 0)
        return;
    auto* image = new MoviePosterBubbleImage(*url, m_posterLoader);
    m_posterPanel = FloatingPanels::makePanel(image, false, PanelPlacement::posterWidth(height), height);
    FloatingPanels::keepKeyboardAway(m_posterPanel);
    positionPosterPanel();
    m_posterPanel->show();
    m_posterPanel->raise();
}

void AddMoviePresenter::closePoster() {
    FloatingPanels::release(m_posterPanel);
}
