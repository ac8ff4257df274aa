/*
 * Forwards the settings tab's update questions and actions to hooks that may be empty; a missing
 * one reads as no pending version or switched-off checks, or makes the action do nothing.
 */
#include "views/settings/settings_updates.h"

SettingsUpdates::SettingsUpdates() : SettingsUpdates(Hooks{}) {}

SettingsUpdates::SettingsUpdates(Hooks hooks, QObject* parent) : QObject(parent), m_hooks(std::move(hooks)) {}

std::optional<QString> SettingsUpdates::pendingVersion() const {
    return m_hooks.pendingVersion ? m_hooks.pendingVersion() : std::nullopt;
}

bool SettingsUpdates::hasAutomaticChecks() const {
    return m_hooks.hasFeed && m_hooks.automaticChecks && m_hooks.setAutomaticChecks;
}

bool SettingsUpdates::automaticChecks() const {
    return m_hooks.hasFeed && m_hooks.automaticChecks && m_hooks.automaticChecks();
}

void SettingsUpdates::setAutomaticChecks(bool on) {
    // Without this guard a build with no feed would still change the flag and announce it.
    if (!hasAutomaticChecks())
        return;
    m_hooks.setAutomaticChecks(on);
    Q_EMIT changed();
}

void SettingsUpdates::checkForUpdates() {
    if (m_hooks.checkForUpdates)
        m_hooks.checkForUpdates();
}
