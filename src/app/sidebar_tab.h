#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The main window's tabs, in the sidebar's order.
enum class SidebarTab { movies, shows, calendar, activity, settings };

namespace SidebarTabs {
// Every tab in declaration order.
QList<SidebarTab> allCases();
// "movies", "shows", "calendar", "activity", "settings".
QString rawValue(SidebarTab tab);
// None for any other text.
std::optional<SidebarTab> fromRawValue(const QString& raw);
// "Series" for shows; the raw value with a capital first letter otherwise.
QString title(SidebarTab tab);
// The symbol drawn beside the title (resources/symbols).
QString symbol(SidebarTab tab);
} // namespace SidebarTabs

inline size_t qHash(SidebarTab tab, size_t seed = 0) noexcept {
    return qHash(SidebarTabs::rawValue(tab), seed);
}
