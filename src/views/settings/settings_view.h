#pragma once

#include "model/quality.h"
#include "platform/file_viewer.h"
#include "views/settings/settings_updates.h"
#include "views/shared/elided_label.h"
#include "watch/watchlist_store.h"

#include <QAbstractButton>
#include <QColor>
#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

class PillButton;
class PlovikSwitch;
class QLabel;
class QLineEdit;
class KeyablePanel;
class QPushButton;
class QScrollArea;
class SettingsSection;
class SettingsCheckbox;
class SettingsElidedLabel;

// What the settings tab asks of the shell and the desktop; tests replace them.
struct SettingsViewHooks {
    // Sets the magnet flag on every main window (the window moves itself when it turns on).
    std::function<void(bool on)> setWindowMagnet;
    // The folder chooser: a folder, or none when cancelled. Empty: the native folder dialog.
    std::function<std::optional<QString>(const QString& caption, const QString& startFolder)> chooseFolder;
    // The login item. Empty: the XDG autostart entry.
    std::function<bool()> readLoginItem;
    std::function<bool(bool enable)> writeLoginItem;
    // How Reveal opens a folder when no file manager answers. Empty: QDesktopServices::openUrl.
    FolderOpener openFolder;
    // The bus the file manager is asked on. None: the session bus.
    std::optional<QDBusConnection> bus;
};

// The settings tab: every setting of the application in one scrolling column of sections. Each
// control writes its setting at once into the store and "settings.json"; the view updates in
// place when the store or the update checks change.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr std::array<int, 6> kIntervals{5, 10, 15, 30, 60, 1440};
    static constexpr std::array<Quality, 4> kQualities{Quality::p480, Quality::p720, Quality::p1080, Quality::k4};

    // `updates` and the store must outlive the view. The login item is read now.
    SettingsView(WatchlistStore* store, SettingsUpdates* updates, SettingsViewHooks hooks = {},
                 std::optional<QColor> brandPurple = std::nullopt, QWidget* parent = nullptr);
    ~SettingsView() override;

    // --- the controls' actions ---
    // False when the login item could not be changed; the switch then shows the real state.
    bool setOpenAtLogin(bool enable);
    void setWindowMagnetization(bool on);
    void setDefaultQuality(Quality quality);
    void setCheckInterval(int minutes);
    void toggleNotificationSound();
    void toggleSeedRatio();
    void setSeedRatioLimit(qint64 value);
    void setTMDBAPIKey(const QString& text);
    void revealRootFolder();
    void chooseRootFolder();
    void checkForUpdatesAction();
    // Scrolls, one event-loop turn later, to the bottom of "Updates" while a version is pending.
    void scrollToPendingUpdate();
    // The text of the ratio field committed: a whole number in the current locale; false when it
    // does not read as one (nothing changes then).
    bool commitSeedRatioText(const QString& text);

    // --- Working Files ---
    // Plans in a task and shows the panel that fits; returns at once.
    void startWorkingTidy();
    // The panel for this plan; "Tidy" removes what the plan lists that is still a leftover.
    void confirmWorkingTidy(const std::optional<WorkingTidyPlan>& plan);
    // Asks first; only "Clear History" clears.
    void confirmClearHistory();

    // --- texts ---
    // Under "Check automatically" in a build without an update feed.
    static constexpr char kNoFeedNote[] = "This build has no update feed.";
    static QString intervalLabel(qint64 minutes);
    // What the panel of a tidy plan says; no confirm text means a single "OK".
    struct TidyPrompt {
        QString title;
        QString message;
        std::optional<QString> confirm;
    };
    static TidyPrompt tidyPrompt(const std::optional<WorkingTidyPlan>& plan);
    static QString tidyMessage(const WorkingTidyPlan& plan);
    // The root folder's text: the home path shown as "~".
    static QString folderText(const QString& path, const QString& home);
    // The working folder note, naming its last path component.
    static QString workingNote(const QString& workingFolder);
    // The alert of "Clear History…", not shown.
    static KeyablePanel* makeClearHistoryAlert(std::function<void(bool)> onChoose = {}, QWidget* parent = nullptr);

    // --- for tests and screenshots ---
    bool openAtLogin() const { return m_openAtLogin; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The hairline between the header and the scrolled sections.
    QWidget* headerRule() const { return m_rule; }
    SettingsSection* section(const QString& title) const;
    PlovikSwitch* openAtLoginSwitch() const { return m_loginSwitch; }
    PlovikSwitch* magnetSwitch() const { return m_magnetSwitch; }
    PlovikSwitch* automaticUpdatesSwitch() const { return m_autoUpdateSwitch; }
    const QList<PillButton*>& qualityPills() const { return m_qualityPills; }
    const QList<PillButton*>& intervalPills() const { return m_intervalPills; }
    SettingsCheckbox* soundCheckbox() const { return m_soundBox; }
    SettingsCheckbox* seedCheckbox() const { return m_seedBox; }
    QLineEdit* ratioField() const { return m_ratioField; }
    QLineEdit* keyField() const { return m_keyField; }
    SettingsElidedLabel* folderLabel() const { return m_folderLabel; }
    QPushButton* revealButton() const { return m_revealButton; }
    QPushButton* chooseButton() const { return m_chooseButton; }
    QPushButton* tidyButton() const { return m_tidyButton; }
    QPushButton* clearHistoryButton() const { return m_clearHistoryButton; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* workingNoteLabel() const { return m_workingNote; }
    QLabel* folderCaption() const { return m_folderCaption; }
    QWidget* pendingUpdateRow() const { return m_pendingRow; }
    QLabel* pendingUpdateLabel() const { return m_pendingLabel; }
    QPushButton* installUpdateButton() const { return m_installButton; }
    QPushButton* checkUpdatesButton() const { return m_checkButton; }
    QLabel* versionLabel() const { return m_versionLabel; }
    // How many tidy flows are waiting for their plan.
    int tidyPlansPending() const { return m_tidyPlansPending; }

Q_SIGNALS:
    // After the tidy panel of a plan was answered (and the removal, when confirmed, started).
    void tidyFlowFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Copies the settings, changes one field, publishes and writes them.
    void writeSettings(const std::function<void(AppSettings&)>& change);
    void pushSeedingToEngine();
    QCoro::Task<> runWorkingTidy();
    // Reads everything shown from the store and the update checks.
    void refresh();
    void refreshColours();

    QWidget* buildStartup();
    QWidget* buildDownloads();
    QWidget* buildWorkingFiles();
    QWidget* buildDefaultQuality();
    QWidget* buildFeedChecking();
    QWidget* buildNotifications();
    QWidget* buildSeeding();
    QWidget* buildEpisodeData();
    QWidget* buildUpdates();

    QPointer<WatchlistStore> m_store;
    QPointer<SettingsUpdates> m_updates;
    SettingsViewHooks m_hooks;
    QColor m_purple;
    bool m_openAtLogin = false;
    int m_tidyPlansPending = 0;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QLabel* m_header = nullptr;
    QWidget* m_rule = nullptr;
    QList<SettingsSection*> m_sections;
    QList<QLabel*> m_captions; // ink 28 %
    QLabel* m_folderCaption = nullptr;
    PlovikSwitch* m_loginSwitch = nullptr;
    PlovikSwitch* m_magnetSwitch = nullptr;
    SettingsElidedLabel* m_folderLabel = nullptr;
    QWidget* m_folderRow = nullptr;
    QPushButton* m_revealButton = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QLabel* m_workingNote = nullptr;
    QWidget* m_tidyRow = nullptr;
    QPushButton* m_tidyButton = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QPushButton* m_clearHistoryButton = nullptr;
    QList<PillButton*> m_qualityPills;
    QList<PillButton*> m_intervalPills;
    SettingsCheckbox* m_soundBox = nullptr;
    QLabel* m_soundLabel = nullptr;
    SettingsCheckbox* m_seedBox = nullptr;
    QLabel* m_seedLabel = nullptr;
    QLineEdit* m_ratioField = nullptr;
    QLineEdit* m_keyField = nullptr;
    QWidget* m_pendingRow = nullptr;
    QWidget* m_redDot = nullptr;
    QLabel* m_pendingLabel = nullptr;
    QPushButton* m_installButton = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_versionLabel = nullptr;
    PlovikSwitch* m_autoUpdateSwitch = nullptr;
};

// The tab's checkbox: a 14-pixel symbol, ticked in the accent, an empty square in faint ink.
class SettingsCheckbox : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsCheckbox(QColor accent, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(14, 14); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
};

// The root-folder line: the shared one-line label, 11 px in the ink, shortened in the middle,
// its whole text as the tooltip.
class SettingsElidedLabel : public ElidedLabel {
public:
    explicit SettingsElidedLabel(QWidget* parent = nullptr);
    void setColour(const QColor& colour) { setColor(colour); }
    QColor colour() const { return color(); }
};
