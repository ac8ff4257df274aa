#pragma once

#include "metadata/tmdb_client.h"
#include "views/shared/floating_panels.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AddMovieModel;
class AddMoviePanelView;
class PosterLoader;
class WatchlistStore;

// The add-film flow's panels are the add-series flow's.
using MovieKeyPanel = KeyPanel;
using MoviePosterBubbleImage = PosterBubbleImage;

// Opens the add-film flow beside the main window: the form panel, the results panel while the
// model has matches on show, and the chosen film's poster bubble; one presenter per application.
class AddMoviePresenter : public QObject {
    Q_OBJECT

public:
    static constexpr int kFormWidth = 356;
    static constexpr qreal gap = PanelPlacement::kGap;

    explicit AddMoviePresenter(PosterLoader* posterLoader = nullptr, QObject* parent = nullptr);
    ~AddMoviePresenter() override;

    void present(WatchlistStore* store, QWidget* anchor = nullptr);
    void close();
    void resizeFormPanel();
    void showResults();
    void updatePoster();
    void showPoster(const TMDBClient::MovieResult& film);
    void closePoster();
    void positionResultsPanel();
    void positionPosterPanel();

    AddMovieModel* model() const { return m_model; }
    MovieKeyPanel* addPanel() const { return m_addPanel; }
    AddMoviePanelView* addHost() const { return m_addHost; }
    MovieKeyPanel* resultsPanel() const { return m_resultsPanel; }
    MovieKeyPanel* posterPanel() const { return m_posterPanel; }
    bool isObservingMoves() const { return !m_moveObserver.isNull(); }

private:
    void refit(MovieKeyPanel* panel, AddMoviePanelView* host);

    QPointer<PosterLoader> m_posterLoader;
    QPointer<AddMovieModel> m_model;
    QPointer<MovieKeyPanel> m_addPanel;
    QPointer<AddMoviePanelView> m_addHost;
    QPointer<MovieKeyPanel> m_resultsPanel;
    QPointer<MovieKeyPanel> m_posterPanel;
    QPointer<MoveObserver> m_moveObserver;
};
