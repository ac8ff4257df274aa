#pragma once

#include "model/app_settings.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class EmptyListState;
class Hairline;
class PosterLoader;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SectionHeader;
class ShowRow;
class ShownRefresh;
class SortMenu;
class SortPill;
class WatchlistStore;
class QAbstractButton;

// How a folding view is drawn at a fraction of its fold: full width, the height scaled by the
// larger of the fraction and 0.01 from the middle of its top edge, and the fraction as opacity.
struct FoldOut {
    qreal progress = 1;
    qreal verticalScale() const { return progress > 0.01 ? progress : 0.01; }
    qreal opacity() const { return progress; }
    // Where a point of the content lands inside a rectangle of the given width.
    QPointF map(const QPointF& point, qreal width) const;
};

// The series tab: a header with the sort pill, its fold-out menu and "Add Series", a hairline, and
// either the empty state or the sectioned list of rows. Rows are kept by series id and section
// headers by section id; a refresh (once per event-loop turn after a store change) moves, adds
// and removes only what changed, and brings up to date only the rows whose series changed
// unless something every row shows did. A row is built when it first comes near the view (the
// first few at once); until then a spacer of a row's height holds its place.
class ShowsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSortPillWidth = 134;
    static constexpr int kMenuDrop = 29;

    explicit ShowsView(WatchlistStore& store, PosterLoader* posters = nullptr, QWidget* parent = nullptr);
    ~ShowsView() override;

    static QString sortTitle(SeriesSort sort);

    // Saves the order (settings.json is written even when it is unchanged) and closes the menu.
    void setSeriesSort(SeriesSort sort);
    // Expands the series a tapped notification points to and scrolls it to the top.
    void handlePendingNavigation();
    // Opens this series' drawer, closing any other; closes it when it is the open one.
    void toggleExpand(const QUuid& id);
    std::optional<QUuid> expandedShowID() const { return m_expanded; }

    bool isSortMenuOpen() const { return m_menuOpen; }
    void setSortMenuOpen(bool open);

    // Brings the widgets up to date with the store now, instead of at the end of the turn.
    void refreshNow();
    bool isRefreshQueued() const { return m_refreshQueued; }

    // Parts, for tests and screenshots.
    SortPill* sortPill() const { return m_pill; }
    SortMenu* sortMenu() const { return m_menu; }
    QWidget* menuShield() const { return m_shield; }
    QAbstractButton* addSeriesButton() const;
    QAbstractButton* emptyAddSeriesButton() const;
    QWidget* emptyState() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // The series' row once built.
    ShowRow* row(const QUuid& id) const { return m_rows.value(id); }
    // The built rows, in the list's order.
    QList<ShowRow*> rowsInOrder() const;
    // Every place in the list (headers, rows built or not).
    qsizetype placeCount() const { return m_places.size(); }
    // Section ids and titles in display order (headers only).
    QStringList sectionTitles() const;
    bool showsList() const;

Q_SIGNALS:
    // Either "Add Series" button; the add-series flow answers it.
    void addSeriesRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRefresh();
    // Something every row shows changed (history, settings, a pick, the time).
    void scheduleFullRefresh();
    void refresh();
    bool buildRow(qsizetype index);
    bool releaseRow(qsizetype index);
    void buildRowsInView();
    // Builds once at the next turn of the event loop, however many scroll steps come before it.
    void scheduleBuild();
    // Brings the series a tap went to back to the top after the list's height changed.
    void placeAgain();
    void placeOverlays();
    void applyColours();
    void animateMenu(bool open);
    void scrollToRow(const QUuid& id);

    WatchlistStore& m_store;
    QPointer<PosterLoader> m_posters;
    std::optional<QUuid> m_expanded;
    bool m_menuOpen = false;
    bool m_refreshQueued = false;
    bool m_rowsStale = true;
    bool m_buildQueued = false;
    bool m_placeQueued = false;
    // The series a tap brought to the top, until the user scrolls or opens another.
    QUuid m_placed;
    QDateTime m_refreshedAt; // of the last refresh of every row

    QLabel* m_title;
    SortPill* m_pill;
    QAbstractButton* m_addButton;
    Hairline* m_hairline;
    QStackedWidget* m_stack;
    EmptyListState* m_empty;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_list;
    QWidget* m_shield;
    SortMenu* m_menu;
    QVariantAnimation m_menuAnimation;
    ShownRefresh* m_shown = nullptr;

    QHash<QUuid, ShowRow*> m_rows;
    // Rows let go, hidden, to be filled again for the next series that comes near the view.
    QList<ShowRow*> m_spareRows;
    QHash<QString, SectionHeader*> m_headers;
    // The list's places in order: headers and built rows, null where a row is not built yet.
    QList<QWidget*> m_places;
    // The series of each place; null for a header.
    QList<QUuid> m_placeIDs;
};

// The capsule that names the current order and opens the sort menu.
class SortPill : public QWidget {
    Q_OBJECT
public:
    explicit SortPill(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    // 0 closed (chevron down) to 1 open (turned half a turn).
    void setTurn(qreal turn);
    qreal turn() const { return m_turn; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_title;
    qreal m_turn = 0;
};

// The fold-out list of orders below the pill; painted as one piece so that it can fold.
class SortMenu : public QWidget {
    Q_OBJECT
public:
    explicit SortMenu(QWidget* parent = nullptr);
    void setCurrent(SeriesSort sort);
    SeriesSort current() const { return m_current; }
    void setFold(qreal progress);
    qreal fold() const { return m_fold.progress; }
    // The rectangle of an item, in the menu's unfolded coordinates.
    QRect itemRect(SeriesSort sort) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(SeriesSort sort);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int itemHeight() const;
    SeriesSort m_current = SeriesSort::alphabetical;
    FoldOut m_fold;
};
