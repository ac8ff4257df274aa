/*
 * Gives each tab its fixed strings, with rawValue as the base: fromRawValue searches it in
 * reverse, title capitalises it and the header's qHash hashes it, so a changed raw value changes
 * all three.
 */
#include "app/sidebar_tab.h"

namespace SidebarTabs {

QList<SidebarTab> allCases() {
    return {SidebarTab::movies, SidebarTab::shows, SidebarTab::calendar, SidebarTab::activity, SidebarTab::settings};
}

QString rawValue(SidebarTab tab) {
    switch (tab) {
    case SidebarTab::movies:
        return QStringLiteral("movies");
    case SidebarTab::shows:
        return QStringLiteral("shows");
    case SidebarTab::calendar:
        return QStringLiteral("calendar");
    case SidebarTab::activity:
        return QStringLiteral("activity");
    case SidebarTab::settings:
        return QStringLiteral("settings");
    }
    return {};
}

std::optional<SidebarTab> fromRawValue(const QString& raw) {
    // Searches only what allCases lists; a tab missing there would not be found by its text. The
    // match is exact, so "Movies" finds nothing.
    for (SidebarTab tab : allCases()) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString title(SidebarTab tab) {
    if (tab == SidebarTab::shows)
        return QStringLiteral("Series");
    QString text = rawValue(tab);
    // Needs a text that is not empty, which rawValue gives for every declared tab: "activity"
    // becomes "Activity".
    text[0] = text.at(0).toUpper();
    return text;
}

QString symbol(SidebarTab tab) {
    switch (tab) {
    case SidebarTab::movies:
        return QStringLiteral("film");
    case SidebarTab::shows:
        return QStringLiteral("tv");
    case SidebarTab::calendar:
        return QStringLiteral("calendar");
    case SidebarTab::activity:
        return QStringLiteral("list");
    case SidebarTab::settings:
        return QStringLiteral("gear");
    }
    return {};
}

} // namespace SidebarTabs
