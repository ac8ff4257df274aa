#pragma once

#include "model/download_record.h"
#include "model/show.h"
#include "search/feed_checker.h"
#include "views/shared/row_bubble.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class ArrowPopover;
class CapsuleButton;
class CapsuleLabel;
class EpisodeDrawer;
class PillButton;
class QMenu;
class SubscriptionSwitch;
class SymbolButton;
class ElidedLabel;
class Hairline;
class PosterLoader;
class PosterView;
class ProgressStrip;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class RowHover;
class RowQualityPopover;
class WatchlistStore;

// One followed series in the series list: poster, name and subscription badge, status line,
// sharing and stall footnotes, and the download bar. The list keeps one row per series id and
// hands it the store's current record at each refresh; the row changes only what differs.
class ShowRow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kBubbleRadius = RowBubble::kRadius;

    ShowRow(const Show& show, WatchlistStore& store, bool paused, bool isExpanded,
            std::function<void()> onToggleExpand, PosterLoader* posters = nullptr, QWidget* parent = nullptr);
    ~ShowRow() override;

    // The series record as the store holds it now, the global pause and the list's expansion.
    void setShow(const Show& show, bool paused, bool isExpanded);
    // Shows another series, as a row built for it would: the list fills rows it let go again.
    void refill(const Show& show, bool paused, bool isExpanded, std::function<void()> onToggleExpand);
    const Show& show() const { return m_show; }
    bool isExpanded() const { return m_expanded; }
    bool isPaused() const { return m_paused; }
    bool isHovered() const;

    // Colours of the row.
    static QColor accent();   // 0.55, 0.35, 1.0
    static QColor toggleOn(); // 0.55, 0.75, 1.0
    static QColor amber();    // 0.95, 0.68, 0.3

    // What the row shows, from the series, its pending pick and the time.
    static std::optional<QString> statusText(const Show& show, const std::optional<EpisodePick>& pick, bool paused,
                                             const QDateTime& now);
    // Whether that line tells of a failure still fresh (drawn in the error colour).
    static bool statusIsFailure(const Show& show, const std::optional<EpisodePick>& pick, const QDateTime& now);
    static QString relativeAge(const QDateTime& date, const QDateTime& now);
    static QColor statusTint(const Show& show, bool hasPick);
    static QColor posterFill(ShowStatus::State state);
    static QColor initialsColor(ShowStatus::State state);
    static bool hasStalledDownload(const Show& show, const QList<DownloadRecord>& records, qint64 staleNudgeDays,
                                   const QDateTime& now);
    static bool isSubscribed(const Show& show) { return show.isEnabled && show.startWithLatest; }

    // The bubble's fill as drawn now (hover included).
    QColor bubbleFill() const;

    // --- controls ---
    enum class MenuAction { toggleSubscription, chooseRelease, dismissPick, searchNow, clearStatus, remove };
    // One entry of the context menu; no action is a separator.
    struct MenuEntry {
        QString text;
        std::optional<MenuAction> action;
        bool operator==(const MenuEntry&) const = default;
    };
    static QList<MenuEntry> contextMenuEntries(const Show& show, bool hasPick);
    // The row's context menu, built for its state now.
    QMenu* buildContextMenu(QWidget* parent = nullptr);
    // What a context-menu entry does; the store is found again by the series id.
    void runMenuAction(MenuAction action);

    // The resolution choices: none ("Any"), then every resolution.
    static QList<std::optional<Quality>> qualityOptions();
    // The seeders note of an alternate: "12S", with " · " and the size when it is known.
    static QString seedersNote(const SearchResult& release);
    // Unsubscribes a subscribed series and subscribes any other.
    void toggleSubscription();
    // Starts the one-series search; the row does not wait for it.
    void searchNow();
    static QCoro::Task<> runSearchNow(QPointer<WatchlistStore> store, QUuid id);

    void openPicker();
    void openQualityMenu();
    bool showingPicker() const { return m_showingPicker; }
    bool showingQualityMenu() const;
    // The measured width of the resolution popover's pill row; 0 until measured.
    int pillRowWidth() const;
    int qualityPopoverWidth() const;

    SymbolButton* chevron() const { return m_chevron; }
    CapsuleButton* pickPill() const { return m_pickPill; }
    CapsuleButton* qualityPill() const { return m_qualityPill; }
    SubscriptionSwitch* subscriptionSwitch() const { return m_switch; }
    SymbolButton* removeButton() const { return m_remove; }
    ArrowPopover* pickPopover() const { return m_pickPopover; }
    ArrowPopover* qualityPopover() const;
    QList<PillButton*> qualityPills() const;
    EpisodeDrawer* drawer() const { return m_drawer; }
    // The next opening of the drawer unfolds over 0.18 s instead of at once.
    void setAnimatesExpansion(bool animates) { m_animatesExpansion = animates; }

    // Parts, for tests and the screenshots.
    QLabel* nameLabel() const { return m_name; }
    CapsuleLabel* badge() const { return m_badge; }
    ElidedLabel* statusLabel() const { return m_status; }
    ElidedLabel* sharingLabel() const { return m_sharing; }
    ElidedLabel* stallLabel() const { return m_stall; }
    ProgressStrip* progressStrip() const { return m_progress; }
    PosterView* poster() const { return m_poster; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void apply();
    void applyControls(const std::optional<EpisodePick>& pick);
    QWidget* buildPickContent(const EpisodePick& pick);
    std::optional<Quality> showChoice() const;
    void choosePickRelease(const SearchResult& release);
    void dismissPick();
    void chooseQuality(std::optional<Quality> choice);

    WatchlistStore& m_store;
    QPointer<PosterLoader> m_posters;
    Show m_show;
    bool m_paused;
    bool m_expanded;
    std::function<void()> m_onToggleExpand;
    bool m_hasPick = false;
    QColor m_appliedFill;
    RowHover* m_hover;
    RowQualityPopover* m_quality;

    QVBoxLayout* m_stack;
    QHBoxLayout* m_header;
    PosterView* m_poster;
    QLabel* m_name;
    CapsuleLabel* m_badge;
    ElidedLabel* m_status;
    ElidedLabel* m_sharing;
    ElidedLabel* m_stall;
    QWidget* m_progressBox;
    ProgressStrip* m_progress;

    SymbolButton* m_chevron;
    CapsuleButton* m_pickPill;
    CapsuleButton* m_qualityPill;
    SubscriptionSwitch* m_switch;
    SymbolButton* m_remove;
    bool m_showingPicker = false;
    ArrowPopover* m_pickPopover = nullptr;
    std::optional<EpisodePick> m_shownPick; // what the pick popover lists
    Hairline* m_drawerRule = nullptr;
    EpisodeDrawer* m_drawer = nullptr;
    bool m_animatesExpansion = false;
    QVariantAnimation m_expansion;
};
