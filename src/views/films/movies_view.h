#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

class AddMoviePresenter;
class EmptyListState;
class Hairline;
class MovieRow;
class PosterLoader;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ShownRefresh;
class WatchlistStore;

// The films tab: a header with "Add Movie", a hairline, and either the empty state or one row
// per followed film in the store's order. Rows are kept by film id and brought up to date in
// place once per event-loop turn after a store change; while the tab is kept hidden, once when
// it comes back.
class MoviesView : public QWidget {
    Q_OBJECT

public:
    // presenter: the application's add-film presenter; without one the buttons only signal.
    MoviesView(WatchlistStore& store, const QColor& brandPurple, AddMoviePresenter* presenter = nullptr,
               PosterLoader* posters = nullptr, QWidget* parent = nullptr);
    ~MoviesView() override;

    QColor brandPurple() const { return m_brandPurple; }
    // Scrolls to the film a tapped notification points to; series targets are not ours.
    void handlePendingNavigation();
    // Brings the widgets up to date with the store now, instead of at the end of the turn.
    void refreshNow();
    bool isRefreshQueued() const { return m_refreshQueued; }

    QAbstractButton* addMovieButton() const { return m_addButton; }
    QAbstractButton* emptyAddMovieButton() const;
    QWidget* emptyState() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    bool showsList() const;
    // The film's row once built: rows are made as they come near the view (and the first few at
    // once); until then a spacer of a row's height holds the place.
    MovieRow* row(const QUuid& id) const { return m_rows.value(id); }
    // The built rows, in the list's order.
    QList<MovieRow*> rowsInOrder() const { return m_order; }
    // Every place in the list, built or not.
    qsizetype placeCount() const { return m_places.size(); }
    bool isScrolling() const { return m_scrollAnimation.state() == QAbstractAnimation::Running; }

Q_SIGNALS:
    // Either "Add Movie" button, after the presenter (when there is one) was asked.
    void addMovieRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    void addMovie();
    void scrollToRow(const QUuid& id);
    void buildRowsInView();
    // Builds once at the next turn of the event loop, however many scroll steps come before it.
    void scheduleBuild();
    bool buildRow(qsizetype index);
    bool releaseRow(qsizetype index);
    void placeScrollTarget();
    void noteOrder();

    WatchlistStore& m_store;
    QColor m_brandPurple;
    QPointer<AddMoviePresenter> m_presenter;
    QPointer<PosterLoader> m_posters;
    bool m_refreshQueued = false;
    bool m_buildQueued = false;

    QLabel* m_title;
    QAbstractButton* m_addButton;
    Hairline* m_hairline;
    QStackedWidget* m_stack;
    EmptyListState* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_list;
    QVariantAnimation m_scrollAnimation;
    QUuid m_scrollTarget; // the film the animation goes to
    ShownRefresh* m_shown = nullptr;

    QHash<QUuid, MovieRow*> m_rows;
    // The list's places in order: built rows, null where a row is not built yet.
    QList<MovieRow*> m_places;
    QList<QUuid> m_placeIDs; // the film of each place
    QList<MovieRow*> m_order;
};
