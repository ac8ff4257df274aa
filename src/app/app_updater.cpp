/*
 * Fetches a version number from an update feed, compares it with the running one and reports the
 * outcome. The checker turns one HTTP request into a result. The controller decides when to ask,
 * from a single-shot timer or on the user's request, and whether an answer becomes a dialog. The
 * updater owns both, acts as the controller's delegate and holds the version found in the
 * background until the session finishes. One updater is shared by the process and created on first
 * use; timed checks begin only after startUpdater().
 */
#include "app/app_updater.h"

#include "build_config.h"
#include "platform/http_fetch.h"
#include "views/shared/tidy_panel_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <utility>

UpdateFeedChecker::UpdateFeedChecker(QUrl feed, QString currentVersion, QObject* parent,
                                     std::chrono::milliseconds timeout)
    : QObject(parent), m_feed(std::move(feed)), m_currentVersion(std::move(currentVersion)), m_timeout(timeout) {}

// Accepts one to four dot-separated runs of ASCII digits, so "1.4.0" passes while "1.4.0-beta" and
// "1." do not. The \z anchor also refuses a trailing newline, which $ would let through.
bool UpdateFeedChecker::isVersion(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]+(\\.[0-9]+){0,3}\\z"));
    return pattern.match(text).hasMatch();
}

namespace {
// Compares two runs of digits by value, however long they are.
int compareNumbers(QString a, QString b) {
    // At least one digit is kept, so "000" becomes "0". Without leading zeros the longer run is
    // the larger number, and runs of equal length order correctly as text: "007" against "12"
    // becomes "7" against "12", and the shorter one is less. No conversion to an integer means no
    // overflow.
    while (a.size() > 1 && a.startsWith(QLatin1Char('0')))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(QLatin1Char('0')))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}
} // namespace

int UpdateFeedChecker::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // A missing part counts as 0, so "1.4" equals "1.4.0". Parts compare as numbers, so "1.10"
        // is above "1.9".
        const int c = compareNumbers(i < left.size() ? left.at(i) : QStringLiteral("0"),
                                     i < right.size() ? right.at(i) : QStringLiteral("0"));
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

QCoro::Task<UpdateCheckResult> UpdateFeedChecker::check() {
    UpdateCheckResult result;
    if (!hasFeed()) {
        result.kind = UpdateCheckResult::Kind::off;
        co_return result;
    }
    HttpRequest request;
    request.url = m_feed;
    request.timeout = m_timeout;
    request.deadline = m_timeout;
    request.maxBytes = kMaxBytes;
    request.headers.append({QByteArray("User-Agent"), applicationUserAgent()});
    const HttpReply reply = co_await httpFetch(request);
    // Set ahead of the tests below, so each early return only has to supply its error text.
    result.kind = UpdateCheckResult::Kind::failed;
    // Timeout and size are tested before the general status, so each gets its own message.
    if (reply.timedOut) {
        result.error = QStringLiteral("The update feed did not answer in time.");
        co_return result;
    }
    if (reply.tooLarge) {
        result.error = QStringLiteral("The update feed sent more than expected.");
        co_return result;
    }
    if (!reply.isOK()) {
        result.error = reply.status > 0 ? QStringLiteral("The update feed answered with status %1.").arg(reply.status)
                                        : QStringLiteral("The update feed could not be reached.");
        co_return result;
    }
    const std::optional<QJsonValue> json = parseJsonReply(reply.body);
    const QJsonValue version = json && json->isObject() ? json->toObject().value(QStringLiteral("version")) : QJsonValue();
    if (!version.isString() || !isVersion(version.toString())) {
        result.error = QStringLiteral("The update feed did not name a version.");
        co_return result;
    }
    // Only a strictly higher version counts as newer: with 1.4.0 running, a feed that names 1.3.9
    // gives upToDate.
    if (compareVersions(version.toString(), m_currentVersion) > 0) {
        result.kind = UpdateCheckResult::Kind::newer;
        result.version = version.toString();
    } else {
        result.kind = UpdateCheckResult::Kind::upToDate;
    }
    co_return result;
}

UpdateController::UpdateController(UpdateFeedChecker* checker, UpdateUserDriverDelegate* delegate,
                                   UpdateControllerOptions options, QObject* parent)
    : QObject(parent), m_checker(checker), m_delegate(delegate), m_options(std::move(options)) {
    m_timer.setSingleShot(true);
    // The timer is single-shot, so each run arms the next one. The check is asynchronous: the
    // interval counts from its start, not from the arrival of its answer.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        checkInBackground();
        schedule(m_options.checkInterval);
    });
    if (!m_options.stateFolder.isEmpty()) {
        QFile file(automaticFile(m_options.stateFolder));
        if (file.open(QIODevice::ReadOnly)) {
            // A missing file, broken JSON or a value that is not a boolean leaves the default of
            // m_automatic in place.
            const QJsonValue value = QJsonDocument::fromJson(file.read(4096)).object().value(QStringLiteral("automaticChecks"));
            if (value.isBool())
                m_automatic = value.toBool();
        }
    }
}

QString UpdateController::automaticFile(const QString& stateFolder) {
    return QDir(stateFolder).filePath(QStringLiteral("updates.json"));
}

void UpdateController::setAutomaticallyChecksForUpdates(bool on) {
    if (on == m_automatic)
        return;
    m_automatic = on;
    if (!m_options.stateFolder.isEmpty()) {
        QDir().mkpath(m_options.stateFolder);
        // QSaveFile replaces the old file only on commit, so a failed write keeps the previous
        // setting on disk. The new value still holds in memory.
        QSaveFile file(automaticFile(m_options.stateFolder));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("automaticChecks"), on}}).toJson());
            file.commit();
        }
    }
    // Turning checks off stops the timer but not a request already under way. Turning them on
    // before startUpdater() arms nothing; startUpdater() does that itself.
    if (!on)
        m_timer.stop();
    else if (m_started && !m_timer.isActive())
        schedule(m_options.firstCheckDelay);
}

void UpdateController::schedule(std::chrono::milliseconds delay) {
    // Every arming of the timer passes this test. Checks the user asks for do not, so they work
    // with automatic checks off.
    if (!m_automatic || !m_checker->hasFeed())
        return;
    m_timer.start(delay);
}

void UpdateController::startUpdater() {
    if (m_started)
        return;
    m_started = true;
    schedule(m_options.firstCheckDelay);
}

// Does not test for a feed first: without one the user still gets the "Update checks are off"
// answer, whereas a background check returns silently.
void UpdateController::checkForUpdates() {
    runCheck(true);
}

void UpdateController::checkInBackground() {
    if (!m_checker->hasFeed())
        return;
    runCheck(false);
}

void UpdateController::present(const UpdateDialog& dialog) {
    // The dialog can outlive the controller, so the callback holds a guarded pointer.
    QPointer<UpdateController> self(this);
    auto done = [self] {
        if (self)
            self->finishSession();
    };
    // A presenter takes over the dialog entirely and has to call done when it is dismissed, or the
    // session stays open.
    if (m_options.presenter) {
        m_options.presenter(dialog, done);
        return;
    }
    KeyablePanel* panel = makeUpdatePanel(dialog);
    // The panel is its own connection context, so it is deleted on closing even if the controller
    // has gone.
    connect(panel, &QDialog::finished, panel, [panel, done] {
        panel->deleteLater();
        done();
    });
    TidyPanelView::showCentred(panel);
}

KeyablePanel* UpdateController::makeUpdatePanel(const UpdateDialog& dialog) {
    KeyablePanel* panel =
        TidyPanelView::makePanel(dialog.title, dialog.text, std::nullopt, QStringLiteral("OK"), {});
    panel->setObjectName(QStringLiteral("updateAnswer"));
    panel->setWindowTitle(QStringLiteral("Glimmerfen"));
    return panel;
}

void UpdateController::finishSession() {
    m_sessionOpen = false;
    m_delegate->standardUserDriverWillFinishUpdateSession();
}

QCoro::Task<> UpdateController::runCheck(bool userInitiated) {
    if (m_checking) {
        // One look at the feed at a time: the one under way answers the user too.
        if (userInitiated)
            m_userWaiting = true;
        co_return;
    }
    m_checking = true;
    QPointer<UpdateController> self(this);
    // The controller may be destroyed during this wait, so no member may be touched before self is
    // tested.
    const UpdateCheckResult result = co_await m_checker->check();
    if (!self)
        co_return;
    m_checking = false;
    userInitiated = userInitiated || std::exchange(m_userWaiting, false);
    using Kind = UpdateCheckResult::Kind;
    const QString product = QStringLiteral("Glimmerfen");
    if (userInitiated) {
        m_sessionOpen = true;
        switch (result.kind) {
        case Kind::newer:
            m_delegate->standardUserDriverWillHandleShowingUpdate(true, result.version, true);
            present({QStringLiteral("A new version of Glimmerfen is available"),
                     QStringLiteral("%1 %2 is available.").arg(product, result.version)});
            break;
        case Kind::upToDate:
            present({QStringLiteral("You\u2019re up to date"),
                     QStringLiteral("%1 %2 is the newest version.").arg(product, m_checker->currentVersion())});
            break;
        case Kind::failed:
            present({QStringLiteral("Update check failed"), result.error});
            break;
        case Kind::off:
            present({QStringLiteral("Update checks are off"), QString::fromUtf8(kOffText)});
            break;
        }
    } else if (result.kind == Kind::newer) {
        // The session opens even if the delegate declines the dialog, which keeps the found
        // version pending until a later check or a dismissed dialog ends it.
        m_sessionOpen = true;
        const bool immediateFocus = m_options.isActive ? m_options.isActive()
                                                       : QApplication::applicationState() == Qt::ApplicationActive;
        const bool show = m_delegate->standardUserDriverShouldHandleShowingScheduledUpdate(immediateFocus);
        // Has to come before present(): a presenter may call done at once, and a version recorded
        // after that would stay pending with its session already over.
        m_delegate->standardUserDriverWillHandleShowingUpdate(show, result.version, false);
        if (show)
            present({QStringLiteral("A new version of Glimmerfen is available"),
                     QStringLiteral("%1 %2 is available.").arg(product, result.version)});
    } else if (result.kind == Kind::upToDate || !m_sessionOpen) {
        // Nothing newer ends any cycle still open; a failure leaves a found update waiting.
        finishSession();
    }
    Q_EMIT checkFinished();
}

namespace {
AppUpdater*& sharedUpdater() {
    static AppUpdater* updater = nullptr;
    return updater;
}
} // namespace

AppUpdater::AppUpdater(AppUpdaterOptions options, QObject* parent) : QObject(parent) {
    // A feed given in the options replaces the build's even if it is an empty URL, while an empty
    // version falls back to the build's.
    const QUrl feed = options.feed ? *options.feed : QUrl(QStringLiteral(GLIMMERFEN_UPDATE_FEED));
    const QString version =
        options.currentVersion.isEmpty() ? QStringLiteral(GLIMMERFEN_VERSION) : options.currentVersion;
    auto* checker = new UpdateFeedChecker(feed, version, this, options.timeout);
    m_controller = new UpdateController(checker, this, std::move(options.controller), this);
}

AppUpdater::~AppUpdater() {
    // Only the registered updater clears the slot. When setShared() deletes the old one, the slot
    // already holds its successor, which must stay.
    if (sharedUpdater() == this)
        sharedUpdater() = nullptr;
}

AppUpdater& AppUpdater::shared() {
    if (!sharedUpdater()) {
        // Parented to the application object, so that must exist by now and the updater dies with
        // it.
        auto* updater = new AppUpdater({}, QCoreApplication::instance());
        sharedUpdater() = updater;
        updater->controller()->startUpdater();
    }
    return *sharedUpdater();
}

// Takes over deletion of the updater it replaces. It does not start the new one, as shared() does.
// Passing null empties the slot, and the next shared() builds a fresh updater.
void AppUpdater::setShared(AppUpdater* updater) {
    AppUpdater* old = sharedUpdater();
    sharedUpdater() = updater;
    if (old && old != updater)
        delete old;
}

// Lets a caller ask without creating and starting an updater, as the tray menu does.
bool AppUpdater::hasShared() {
    return sharedUpdater() != nullptr;
}

bool AppUpdater::hasFeed() const {
    return m_controller->checker()->hasFeed();
}

bool AppUpdater::buildHasFeed() {
    return !QStringLiteral(GLIMMERFEN_UPDATE_FEED).isEmpty();
}

void AppUpdater::standardUserDriverWillHandleShowingUpdate(bool, const QString& version, bool userInitiated) {
    // The user sees this version in the dialog they asked for, so only background finds become
    // pending, whether or not a dialog is shown for them.
    if (userInitiated)
        return;
    setPendingVersion(version);
}

void AppUpdater::standardUserDriverWillFinishUpdateSession() {
    setPendingVersion(std::nullopt);
}

void AppUpdater::setPendingVersion(std::optional<QString> version) {
    // Finding the same version again at each interval emits no further signal.
    if (version == m_pendingVersion)
        return;
    m_pendingVersion = std::move(version);
    Q_EMIT pendingVersionChanged();
}
