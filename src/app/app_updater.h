#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class KeyablePanel;

// What one look at the update feed found. Nothing is ever downloaded or run: the feed only
// names a version.
struct UpdateCheckResult {
    enum class Kind { newer, upToDate, failed, off };
    Kind kind = Kind::failed;
    QString version; // with newer: the feed's version
    QString error;   // with failed: what went wrong
};

// Reads {"version": "1.4"} from the feed (HTTPS in a shipped build; tests give their own).
class UpdateFeedChecker : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{15000};

    UpdateFeedChecker(QUrl feed, QString currentVersion, QObject* parent = nullptr,
                      std::chrono::milliseconds timeout = kTimeout);

    bool hasFeed() const { return !m_feed.isEmpty(); }
    QString currentVersion() const { return m_currentVersion; }
    QCoro::Task<UpdateCheckResult> check();

    // 1 to 4 dot-separated numbers.
    static bool isVersion(const QString& text);
    // Numeric comparison, missing parts read as 0: negative, 0 or positive.
    static int compareVersions(const QString& a, const QString& b);

private:
    QUrl m_feed;
    QString m_currentVersion;
    std::chrono::milliseconds m_timeout;
};

// The answers the update cycle asks of the application.
class UpdateUserDriverDelegate {
public:
    virtual ~UpdateUserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(bool immediateFocus) const = 0;
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const QString& version,
                                                           bool userInitiated) = 0;
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

// A dialog of the update cycle; `done` runs when the user has closed it.
struct UpdateDialog {
    QString title;
    QString text;
};
using UpdateDialogPresenter = std::function<void(const UpdateDialog& dialog, std::function<void()> done)>;

struct UpdateControllerOptions {
    // Checks the user did not start: this long after start, then this often.
    std::chrono::milliseconds firstCheckDelay{std::chrono::minutes(1)};
    std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
    // Where the automatic-check switch is kept; empty: not kept.
    QString stateFolder;
    // Whether a result arriving now comes with the user's attention; default: the application
    // is active.
    std::function<bool()> isActive;
    // Empty: the program's own panel, which does not block.
    UpdateDialogPresenter presenter;
};

// Runs update cycles over the checker: scheduled checks while automatic checks are on, and
// checks the user starts.
class UpdateController : public QObject {
    Q_OBJECT

public:
    static constexpr char kOffText[] = "Update checks are turned off in this build.";

    UpdateController(UpdateFeedChecker* checker, UpdateUserDriverDelegate* delegate, UpdateControllerOptions options,
                     QObject* parent = nullptr);

    UpdateFeedChecker* checker() const { return m_checker; }
    bool automaticallyChecksForUpdates() const { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on);
    // Starts the schedule (nothing when the build has no feed or automatic checks are off).
    void startUpdater();
    bool isScheduled() const { return m_timer.isActive(); }
    // A check the user started; its dialog always shows. While another check is under way, that
    // one's answer is shown when it ends.
    void checkForUpdates();
    // A check the schedule starts; also callable by tests.
    void checkInBackground();
    bool isChecking() const { return m_checking; }
    bool sessionOpen() const { return m_sessionOpen; }

    static QString automaticFile(const QString& stateFolder);
    // The panel that shows a dialog of the cycle, built but not shown.
    static KeyablePanel* makeUpdatePanel(const UpdateDialog& dialog);

Q_SIGNALS:
    void checkFinished();

private:
    QCoro::Task<> runCheck(bool userInitiated);
    void present(const UpdateDialog& dialog);
    void finishSession();
    void schedule(std::chrono::milliseconds delay);

    UpdateFeedChecker* m_checker;
    UpdateUserDriverDelegate* m_delegate;
    UpdateControllerOptions m_options;
    QTimer m_timer;
    bool m_automatic = true;
    bool m_started = false;
    bool m_checking = false;
    bool m_userWaiting = false;
    bool m_sessionOpen = false;
};

struct AppUpdaterOptions {
    // Empty: the build's feed (none when the build has none).
    std::optional<QUrl> feed;
    QString currentVersion; // empty: the build's version
    std::chrono::milliseconds timeout = UpdateFeedChecker::kTimeout;
    UpdateControllerOptions controller;
};

// The program's one contact with update checks: starts the controller, answers its questions,
// and publishes the version of an update found by a check the user did not start, so the views
// can show a quiet mark instead of interrupting.
class AppUpdater : public QObject, public UpdateUserDriverDelegate {
    Q_OBJECT

public:
    explicit AppUpdater(AppUpdaterOptions options = {}, QObject* parent = nullptr);
    ~AppUpdater() override;

    // The single bridge, created on first use with the build's feed.
    static AppUpdater& shared();
    // Tests install their own; the previous one is deleted.
    static void setShared(AppUpdater* updater);
    static bool hasShared();

    std::optional<QString> pendingVersion() const { return m_pendingVersion; }
    UpdateController* controller() const { return m_controller; }
    bool hasFeed() const;
    // Whether this build was given an update feed at all.
    static bool buildHasFeed();

    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(bool immediateFocus) const override {
        return immediateFocus;
    }
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const QString& version,
                                                   bool userInitiated) override;
    void standardUserDriverWillFinishUpdateSession() override;

Q_SIGNALS:
    void pendingVersionChanged();

private:
    void setPendingVersion(std::optional<QString> version);

    std::optional<QString> m_pendingVersion;
    UpdateController* m_controller = nullptr;
};
