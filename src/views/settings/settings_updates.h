#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the settings tab uses of the update checks. The shell fills the hooks from its updater
// and calls notifyChanged() whenever the pending version changes; one bridge serves every view.
class SettingsUpdates : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<std::optional<QString>()> pendingVersion;
        std::function<bool()> automaticChecks;
        std::function<void(bool on)> setAutomaticChecks;
        // A check the user started; the updater shows its own dialogs (also when the build has
        // no feed).
        std::function<void()> checkForUpdates;
        // The application's version line ("Version 1.2 (build 34)").
        QString versionText;
        // False in a build without an update feed: nothing can be checked automatically.
        bool hasFeed = true;
    };

    SettingsUpdates();
    explicit SettingsUpdates(Hooks hooks, QObject* parent = nullptr);

    std::optional<QString> pendingVersion() const;
    // Whether the automatic-check flag can be read and set at all (never without a feed).
    bool hasAutomaticChecks() const;
    // Off whenever the build has no feed, whatever was once chosen.
    bool automaticChecks() const;
    bool hasFeed() const { return m_hooks.hasFeed; }
    // Sets the updater's own flag and tells every observer.
    void setAutomaticChecks(bool on);
    void checkForUpdates();
    QString versionText() const { return m_hooks.versionText; }

    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    Hooks m_hooks;
};
