#pragma once

#include "metadata/tmdb_client.h"
#include "model/show.h"
#include "search/feed_checker.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <utility>

class Hairline;
class QLabel;
class QVBoxLayout;
class WatchlistStore;
class DrawerTabPill;

// The episode drawer below an expanded series row: the Recent and Episodes tab pills, a rule and
// the selected tab's content, and the match of the series on TMDB that the Episodes tab needs
// (its phase, seasons and episodes).
class EpisodeDrawer : public QWidget {
    Q_OBJECT

public:
    enum class Phase { loading, noKey, needsPick, ready, notFound };
    enum class DrawerTab { recent, episodes };

    EpisodeDrawer(WatchlistStore& store, const Show& show, QWidget* parent = nullptr);
    ~EpisodeDrawer() override;

    // The row's newest copy of the series; the match runs again only when the identity changes.
    void setShow(const Show& show);
    const Show& show() const { return m_show; }

    // The TMDB id (-1 without one), "|", and the season layout's compact text.
    static QString loadIdentity(const Show& show);
    // The series' history records that are downloading, counted now.
    int activeDownloadCount() const;
    // Recent when something downloads; called once, as the drawer opens.
    void selectInitialTab();

    // The details line of a release: quality · N seeders · size · source.
    static QString releaseDetails(const SearchResult& release);
    // A release entry: the title (two lines at most) over its details; the whole label clicks.
    static QWidget* releaseLabel(const SearchResult& release, QWidget* parent = nullptr);
    // A check-mark symbol at the size given and the label, to be placed and coloured by the caller.
    static std::pair<QLabel*, QLabel*> statusBadge(const QString& label, QFont::Weight weight, int iconSize,
                                                    const QColor& colour, QWidget* parent = nullptr);
    // An optional small spinner in cream at 60 % and the text in ink at 45 %.
    static std::pair<QWidget*, QLabel*> statusLine(bool spinner, const QString& text, QWidget* parent = nullptr);

    // The series match and the loads it starts; each takes the match's generation.
    QCoro::Task<> loadShowMatch();
    QCoro::Task<> loadSeasons(quint64 generation);
    QCoro::Task<> loadEpisodes();

    // State, for the tabs and the tests.
    Phase phase() const { return m_phase; }
    const QList<TMDBClient::SeriesResult>& candidates() const { return m_candidates; }
    const QList<int>& seasons() const { return m_seasons; }
    int selectedSeason() const { return m_selectedSeason; }
    void setSelectedSeason(int season) { m_selectedSeason = season; }
    const QList<TMDBClient::Episode>& episodes() const { return m_episodes; }
    bool loadingEpisodes() const { return m_loadingEpisodes; }
    DrawerTab tab() const { return m_tab; }
    void setTab(DrawerTab tab);
    QWidget* contentArea() const { return m_content; }
    DrawerTabPill* recentPill() const { return m_recentPill; }
    DrawerTabPill* episodesPill() const { return m_episodesPill; }
    // How many series matches have started.
    quint64 matchRuns() const { return m_generation; }

    static QColor accent(); // 0.55, 0.35, 1.0
    static QColor okColor(); // 0.45, 0.85, 0.55

Q_SIGNALS:
    void stateChanged();

private:
    void refreshPills();
    void startMatch();

    WatchlistStore& m_store;
    Show m_show;
    QString m_identity;
    Phase m_phase = Phase::loading;
    QList<TMDBClient::SeriesResult> m_candidates;
    QList<int> m_seasons;
    int m_selectedSeason = 1;
    QList<TMDBClient::Episode> m_episodes;
    bool m_loadingEpisodes = false;
    QUuid m_episodeLoadToken = QUuid::createUuid();
    DrawerTab m_tab = DrawerTab::episodes;
    // Each series match takes the next number; a superseded one writes nothing.
    quint64 m_generation = 0;

    // Used by the tab bodies.
    std::optional<QString> m_switchTargetID;
    QList<SearchResult> m_alternates;
    bool m_loadingAlternates = false;
    QSet<QString> m_grabbingEps;
    std::optional<QString> m_altOfferEp;
    QHash<QString, QList<SearchResult>> m_epAlternates;
    QSet<QString> m_noReleaseEps;

    DrawerTabPill* m_recentPill;
    DrawerTabPill* m_episodesPill;
    Hairline* m_rule;
    QWidget* m_content;
};

// A tab pill of the drawer: the title and, from 1 on, a count.
class DrawerTabPill : public QWidget {
    Q_OBJECT
public:
    DrawerTabPill(const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCount(int count);
    int count() const { return m_count; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    bool m_selected = false;
    int m_count = 0;
};
