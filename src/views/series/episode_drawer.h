#pragma once

#include "metadata/tmdb_client.h"
#include "model/download_record.h"
#include "model/show.h"
#include "search/feed_checker.h"
#include "views/series/drawer_rows.h"

#include <QColor>
#include <QDBusConnection>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class ArrowPopover;
class DrawerCapsule;
class DrawerSpinner;
class Hairline;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class WatchlistStore;
class DrawerTabPill;

// The episode drawer below an expanded series row: the Recent and Episodes tab pills, a rule and
// the selected tab's content, and the match of the series on TMDB that the Episodes tab needs
// (its phase, seasons and episodes).
class EpisodeDrawer : public QWidget {
    Q_OBJECT

public:
    // failed: TMDB refused the key or gave no answer to read.
    enum class Phase { loading, noKey, needsPick, ready, notFound, failed };
    enum class DrawerTab { recent, episodes };

    EpisodeDrawer(WatchlistStore& store, const Show& show, QWidget* parent = nullptr);
    ~EpisodeDrawer() override;

    // The row's newest copy of the series; the match runs again only when the identity changes.
    void setShow(const Show& show);
    const Show& show() const { return m_show; }
    WatchlistStore& store() const { return m_store; }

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
    // The phase after TMDB refused the key or gave no answer (noKey for a missing key).
    void showFailure(const TMDBClient::Failure& failure);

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
    static QColor warningColour(); // 0.85, 0.6, 0.3

    // Draws the selected tab's content again from the drawer's state and the store, in place.
    void refreshContent();

    // --- Recent tab (episode_drawer_recent.cpp) ---
    QList<RecentRow*> recentRows() const;
    RecentRow* recentRow(const QString& id) const;
    QWidget* recentEmptyLine() const { return m_recentEmpty; }
    static QString peerText(qint64 peers);
    // Whole days since the record got stuck; 0 when it is not.
    static qint64 stuckDays(const DownloadRecord& record, const QDateTime& now);
    bool recordNeedsAttention(const DownloadRecord& record) const;
    // The stall text and the stuck time, joined with " · "; empty when neither applies.
    QString stallNote(const DownloadRecord& record) const;
    QColor stallNoteColour(const DownloadRecord& record) const;
    QCoro::Task<> findAlternates(DownloadRecord record);
    void switchRelease(const DownloadRecord& record, const SearchResult& release);
    void revealFiledFile(const DownloadRecord& record);
    void removeRequest(const DownloadRecord& record);
    void snoozeRequest(const DownloadRecord& record);
    // The bus the reveal asks a file manager on; the session bus unless set.
    void setRevealBus(const QDBusConnection& bus) { m_revealBus = bus; }
    ArrowPopover* switchPopover() const { return m_switchPopover; }
    const std::optional<QString>& switchTargetID() const { return m_switchTargetID; }
    const QList<SearchResult>& foundAlternates() const { return m_alternates; }
    bool loadingAlternates() const { return m_loadingAlternates; }
    static constexpr int kMaxListedReleases = 8;
    // The release popovers' width, and their list's inside the content's 12 on each side.
    static constexpr int kReleasePopoverWidth = 320;
    static constexpr int kReleaseListWidth = kReleasePopoverWidth - 24;

    // --- Episodes tab (episode_drawer_episodes.cpp) ---
    void selectSeason(int season);
    void completeSelectedSeason();
    int missingAiredCount() const;
    bool hasEpisode(const TMDBClient::Episode& episode) const;
    bool isDownloading(const TMDBClient::Episode& episode) const;
    EpisodeFacts episodeFacts(const TMDBClient::Episode& episode, const QSet<QString>& downloadingCodes,
                              const QDateTime& now) const;
    // The series' episode codes that download now.
    QSet<QString> downloadingCodes() const;
    // Whether a rule follows the row at index: neither it nor the next is had, and it is not the last.
    bool separatorAfter(int index) const;
    QCoro::Task<> grab(TMDBClient::Episode episode);
    QList<SearchResult> alternates(const TMDBClient::Episode& episode) const;
    void pickAlternate(const SearchResult& release, const TMDBClient::Episode& episode);
    // The Grab control's click: reopens an offered choice, else searches.
    void grabControlClicked(const TMDBClient::Episode& episode);
    QString grabLabel(const EpisodeFacts& facts) const;
    QString grabToolTip(const QString& code, const EpisodeFacts& facts) const;
    EpisodeRow* episodeRow(const QString& code) const;
    QList<EpisodeRow*> episodeRows() const;
    ArrowPopover* alternativesPopover() const { return m_altPopover; }
    const QSet<QString>& grabbingEps() const { return m_grabbingEps; }
    const QSet<QString>& noReleaseEps() const { return m_noReleaseEps; }
    const std::optional<QString>& altOfferEp() const { return m_altOfferEp; }
    QWidget* phasePage(Phase phase) const;
    QList<DrawerCapsule*> seasonChips() const { return m_chips; }
    DrawerCapsule* completeButton() const { return m_completeButton; }
    QWidget* episodeList() const { return m_episodeList; }
    DrawerSpinner* listSpinner() const { return m_listSpinner; }
    QLabel* episodesStatus() const { return m_episodesStatusText; }
    QList<QAbstractButton*> candidateButtons() const { return m_candidateButtons; }
    QLabel* notFoundText() const { return m_notFoundText; }
    QLabel* failedText() const { return m_failedText; }

Q_SIGNALS:
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildTabs();
    void buildEpisodesTab();
    void refreshRecent();
    void refreshSwitchPopover();
    QWidget* switchPopoverContent(const DownloadRecord& record);
    void refreshEpisodes();
    void refreshPickList();
    void refreshSeasonBar();
    void refreshEpisodeList();
    void refreshAltPopover();
    QWidget* altPopoverContent(const TMDBClient::Episode& episode);

    void refreshPills();
    void startMatch();
    // The releases of a popover, each a button named "alternate" with a "divider" after each but the
    // last, in a scroll area sized to them up to 220 high; a click calls onPick.
    QScrollArea* releaseList(const QList<SearchResult>& releases, QWidget* parent,
                             const std::function<void(const SearchResult&)>& onPick);

    WatchlistStore& m_store;
    Show m_show;
    QString m_identity;
    Phase m_phase = Phase::loading;
    // What phase failed says.
    QString m_failure;
    QList<TMDBClient::SeriesResult> m_candidates;
    QList<int> m_seasons;
    int m_selectedSeason = 1;
    QList<TMDBClient::Episode> m_episodes;
    // Why the latest season load has no episodes to list, when TMDB did not give them.
    std::optional<QString> m_episodesFailure;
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

    // Recent tab.
    QWidget* m_recentBody = nullptr;
    QWidget* m_recentEmpty = nullptr;
    QVBoxLayout* m_recentLayout = nullptr;
    QHash<QString, RecentRow*> m_recentRows;
    QList<RecentRow*> m_recentOrder;
    ArrowPopover* m_switchPopover = nullptr;
    // Each alternates search takes the next number; only the latest one's answer is applied.
    quint64 m_alternatesToken = 0;
    // Bumped whenever the popover's content must be built again.
    quint64 m_switchContentVersion = 0;
    quint64 m_switchShownVersion = ~quint64(0);
    bool m_placingPopover = false;
    std::optional<QDBusConnection> m_revealBus;

    // Episodes tab.
    QWidget* m_episodesBody = nullptr;
    QHash<int, QWidget*> m_phasePages;
    QVBoxLayout* m_pickLayout = nullptr;
    QList<QAbstractButton*> m_candidateButtons;
    QList<TMDBClient::SeriesResult> m_shownCandidates;
    QLabel* m_notFoundText = nullptr;
    QLabel* m_failedText = nullptr;
    QWidget* m_chipRow = nullptr;
    QList<DrawerCapsule*> m_chips;
    QList<int> m_shownSeasons;
    DrawerCapsule* m_completeButton = nullptr;
    QWidget* m_listHolder = nullptr;
    QWidget* m_episodeList = nullptr;
    QVBoxLayout* m_episodeLayout = nullptr;
    QHash<QString, EpisodeRow*> m_episodeRows;
    DrawerSpinner* m_listSpinner = nullptr;
    QWidget* m_episodesStatus = nullptr;
    DrawerSpinner* m_episodesStatusSpinner = nullptr;
    QLabel* m_episodesStatusText = nullptr;
    ArrowPopover* m_altPopover = nullptr;
    std::optional<QString> m_altShownFor;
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
