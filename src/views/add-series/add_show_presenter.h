#pragma once

#include "metadata/tmdb_client.h"
#include "views/shared/floating_panels.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AddShowModel;
class AddShowPanelView;
class PosterLoader;
class ResultsPanelView;
class WatchlistStore;

// Opens the add-series flow beside the main window: the form panel, the match panel while the
// model has matches on show, and the chosen series' poster; one presenter serves the whole run.
class AddShowPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr int kFormWidth = 356;
    static constexpr qreal gap = PanelPlacement::kGap;

    explicit AddShowPresenter(PosterLoader* posterLoader = nullptr, QObject* parent = nullptr);
    ~AddShowPresenter() override;

    // Closes an open flow, then opens a fresh form beside the anchor window.
    void present(WatchlistStore* store, QWidget* anchor = nullptr);
    void close();
    void showResults();
    void formSizeChanged();
    // Refits the form panel to its content, keeping its top edge; then the neighbours follow.
    static void fitFormToContent(KeyPanel* panel, AddShowPanelView* host, AddShowPresenter* presenter);
    void placeResults();
    void placePoster();
    void showPoster(const TMDBClient::SeriesResult& show);
    void updatePoster();
    void removePoster();

    static KeyPanel* makePanel(QWidget* content, bool movable, int width, int height);
    static void placePanel(QWidget* panel, const QWidget* anchor);

    AddShowModel* model() const { return m_model; }
    KeyPanel* addPanel() const { return m_addPanel; }
    AddShowPanelView* addHost() const { return m_addHost; }
    KeyPanel* resultsPanel() const { return m_resultsPanel; }
    KeyPanel* posterPanel() const { return m_posterPanel; }
    bool isObservingMoves() const { return !m_moveObserver.isNull(); }

private:
    void observeMoves(KeyPanel* panel);

    QPointer<PosterLoader> m_posterLoader;
    QPointer<AddShowModel> m_model;
    QPointer<KeyPanel> m_addPanel;
    QPointer<AddShowPanelView> m_addHost;
    QPointer<KeyPanel> m_resultsPanel;
    QPointer<KeyPanel> m_posterPanel;
    QPointer<MoveObserver> m_moveObserver;
};
