#pragma once

#include "model/download_record.h"
#include "model/movie.h"
#include "search/feed_checker.h"
#include "views/shared/painted_layer.h"
#include "views/shared/row_bubble.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class ArrowPopover;
class CapsuleButton;
class ElidedLabel;
class MoviePoster;
class PillButton;
class PosterLoader;
class ProgressStrip;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;
class RowHover;
class RowQualityPopover;
class SubscriptionSwitch;
class SymbolButton;
class WatchlistStore;

// A button of the download strip: the symbol on a faint purple rounded rectangle.
class StripButton : public QWidget {
    Q_OBJECT
public:
    StripButton(const QString& symbol, const QString& tip, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_symbol;
    bool m_pressed = false;
    PaintedLayer<QColor> m_fillLayer;
    PaintedLayer<QColor> m_edgeLayer;
    std::optional<QPixmap> m_tinted;
    QColor m_tintColour;
};

// One followed film in the films tab: poster, name, status and sharing lines, the resolution
// pill with its popover, the enable switch and the remove button; while the film downloads, the
// strip with its bar, peers and stall note and the buttons for a stuck download. The tab keeps
// one row per film id and hands it the store's current record at each refresh.
class MovieRow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kBubbleRadius = RowBubble::kRadius;
    static constexpr int kPillTextInset = 11;
    static constexpr int kShownAlternates = 8;

    MovieRow(const Movie& movie, WatchlistStore& store, bool paused, PosterLoader* posters = nullptr,
             QWidget* parent = nullptr);
    ~MovieRow() override;

    void setMovie(const Movie& movie, bool paused);
    const Movie& movie() const { return m_movie; }
    bool isPaused() const { return m_paused; }
    bool isHovered() const;

    static QColor accent();     // 0.55, 0.35, 1.0
    static QColor toggleOn();   // 0.55, 0.75, 1.0
    static QColor okColor();    // 0.45, 0.85, 0.55

    static QString statusText(const Movie& movie, bool paused);
    static QColor statusTint(const Movie& movie);
    static QColor posterBackground(const Movie& movie);
    static QColor posterIconColor(const Movie& movie);
    // The bubble's fill as drawn now (hover included).
    QColor bubbleFill() const;

    // --- resolution popover ---
    // A staged choice: none is any resolution.
    using Choice = std::optional<Quality>;
    static QList<Choice> qualityOptions();
    static QString choiceText(const Choice& choice);
    Choice filmChoice() const;
    void openQualityMenu();
    void stageQuality(const Choice& choice);
    bool hasStagedChange() const;
    std::optional<Choice> stagedQuality() const { return m_staged; }
    void confirmQuality();
    bool showingQualityMenu() const;
    int pillRowWidth() const;
    int qualityPopoverWidth() const;

    // --- context menu ---
    enum class MenuAction { searchNow, toggleEnabled, clearStatus, remove };
    struct MenuEntry {
        QString text;
        std::optional<MenuAction> action; // none: a separator
        bool operator==(const MenuEntry&) const = default;
    };
    static QList<MenuEntry> contextMenuEntries(const Movie& movie);
    QMenu* buildContextMenu(QWidget* parent = nullptr);
    void runMenuAction(MenuAction action);

    // --- download strip ---
    static std::optional<DownloadRecord> activeRecord(const QList<DownloadRecord>& records);
    std::optional<DownloadRecord> activeRecord() const;
    static QString stuckDaysText(const DownloadRecord& record, const QDateTime& now);
    static QString peersText(const DownloadRecord& record);
    static QString stripNote(const DownloadRecord& record, qint64 staleNudgeDays, const QDateTime& now);
    static QColor noteColor(const DownloadRecord& record, qint64 staleNudgeDays, const QDateTime& now);
    static QString alternateDetails(const SearchResult& release);
    void removeRequest(const DownloadRecord& record);
    void findAlternates(const DownloadRecord& record);
    void snooze(const DownloadRecord& record);
    void chooseAlternate(const SearchResult& release);
    // Opens the alternatives popover with a finished list, as a fetch would leave it.
    void showAlternates(const DownloadRecord& record, const QList<SearchResult>& releases);
    std::optional<QString> switchTargetID() const { return m_switchTargetID; }
    const QList<SearchResult>& alternates() const { return m_alternates; }
    bool loadingAlternates() const { return m_loadingAlternates; }

    // Parts, for tests and the screenshots.
    QLabel* nameLabel() const { return m_name; }
    ElidedLabel* statusLabel() const { return m_status; }
    ElidedLabel* sharingLabel() const { return m_sharing; }
    QWidget* poster() const;
    CapsuleButton* qualityPill() const { return m_qualityPill; }
    SubscriptionSwitch* enableSwitch() const { return m_switch; }
    SymbolButton* removeButton() const { return m_remove; }
    ArrowPopover* qualityPopover() const;
    QList<PillButton*> qualityPills() const;
    PillButton* updateButton() const { return m_updateButton; }
    QWidget* strip() const { return m_strip; }
    ProgressStrip* progressStrip() const { return m_progress; }
    QWidget* infoLine() const { return m_info; }
    QLabel* peersLabel() const { return m_peers; }
    ElidedLabel* noteLabel() const { return m_note; }
    StripButton* alternatesButton() const { return m_alternatesButton; }
    StripButton* removeRequestButton() const { return m_removeRequestButton; }
    StripButton* snoozeButton() const { return m_snoozeButton; }
    ArrowPopover* alternatesPopover() const { return m_alternatesPopover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void apply();
    void applyStrip();
    void applyQualityPills();
    void addQualityFooter(QVBoxLayout* column, QWidget* content);
    void fillAlternatesPopover();
    // Hides the alternatives popover and forgets the record it was for.
    void closeAlternates();
    static QCoro::Task<> fetchAlternates(QPointer<MovieRow> self, QPointer<WatchlistStore> store, Movie movie,
                                         quint64 token);

    WatchlistStore& m_store;
    QPointer<PosterLoader> m_posters;
    Movie m_movie;
    bool m_paused;
    RowHover* m_hover;
    RowQualityPopover* m_quality;
    std::optional<Choice> m_staged;

    std::optional<QString> m_switchTargetID;
    QList<SearchResult> m_alternates;
    bool m_loadingAlternates = false;
    quint64 m_fetchToken = 0;
    std::optional<DownloadRecord> m_record; // the strip's record at the last refresh

    QVBoxLayout* m_stack;
    QHBoxLayout* m_main;
    MoviePoster* m_poster;
    QLabel* m_name;
    ElidedLabel* m_status;
    ElidedLabel* m_sharing;
    CapsuleButton* m_qualityPill;
    SubscriptionSwitch* m_switch;
    SymbolButton* m_remove;
    PillButton* m_updateButton = nullptr;

    QWidget* m_strip;
    ProgressStrip* m_progress;
    QWidget* m_info;
    QLabel* m_peers;
    ElidedLabel* m_note;
    StripButton* m_alternatesButton;
    StripButton* m_removeRequestButton;
    StripButton* m_snoozeButton;
    ArrowPopover* m_alternatesPopover = nullptr;
};
