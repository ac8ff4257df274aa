#pragma once

#include "views/shared/floating_panels.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

struct AddFlowCallbacks;
class AddFormPanel;
class MatchesPanel;
class PosterLoader;
class WatchlistStore;

// What the two add flows' presenters share: the form panel opened beside the main window, the
// results panel while the model has matches on show, and the chosen match's poster; the
// neighbours follow the form when it moves or changes height. A flow supplies its model, form
// and results view; one presenter serves every opening of its flow.
class AddFlowPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr int kFormWidth = 356;
    static constexpr qreal gap = PanelPlacement::kGap;

    ~AddFlowPresenter() override;

    // Closes an open flow, then opens a fresh form beside the anchor window.
    void present(WatchlistStore* store, QWidget* anchor = nullptr);
    void close();
    void showResults();
    // Refits the form to its content on a later turn of the event loop, keeping its top edge.
    void formSizeChanged();
    void placeResults();
    void placePoster();
    void updatePoster();
    // Only a plain poster path becomes a poster.
    void showPoster(const std::optional<QString>& posterPath);
    void removePoster();

    QObject* model() const { return m_model; }
    KeyPanel* addPanel() const { return m_addPanel; }
    AddFormPanel* addHost() const { return m_addHost; }
    KeyPanel* resultsPanel() const { return m_resultsPanel; }
    KeyPanel* posterPanel() const { return m_posterPanel; }
    bool isObservingMoves() const { return !m_moveObserver.isNull(); }

protected:
    explicit AddFlowPresenter(PosterLoader* posterLoader, QObject* parent);

    // A new model and its form for one opening; the model goes to adopt() first.
    virtual AddFormPanel* newForm(WatchlistStore* store) = 0;
    virtual MatchesPanel* newResultsView() = 0;
    virtual bool didSearch() const = 0;
    virtual bool hasChosenMatch() const = 0;
    virtual std::optional<QString> chosenPosterPath() const = 0;

    // Makes the model the open flow's and points its callbacks at this presenter.
    void adopt(QObject* model, AddFlowCallbacks& callbacks);

private:
    void refit(KeyPanel* panel, AddFormPanel* host);

    QPointer<PosterLoader> m_posterLoader;
    QPointer<QObject> m_model;
    QPointer<KeyPanel> m_addPanel;
    QPointer<AddFormPanel> m_addHost;
    QPointer<KeyPanel> m_resultsPanel;
    QPointer<KeyPanel> m_posterPanel;
    QPointer<MoveObserver> m_moveObserver;
};
