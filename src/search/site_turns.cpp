/*
 * Hands out a limited number of turns per site to coroutines that await a Wait. While slots are
 * free, await_ready counts the request at once; otherwise await_suspend queues it by priority.
 * When a Turn ends, its slot goes to the next waiter, or the count drops and an idle site is
 * forgotten.
 */
#include "search/site_turns.h"

#include <QHash>

#include <deque>

namespace SiteTurns {

namespace {

struct Site {
    int running = 0;
    std::deque<std::coroutine_handle<>> first;
    std::deque<std::coroutine_handle<>> normal;

    bool idle() const { return running == 0 && first.empty() && normal.empty(); }
};

QHash<QString, Site>& sites() {
    thread_local QHash<QString, Site> perThread;
    return perThread;
}

// Scheme, host and port: what the transfer thread counts a host's connections by.
QString siteOf(const QUrl& url) {
    // The port is filled in, so an https URL without one shares its key with the same host on 443.
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(url.port(defaultPort));
}

} // namespace

Turn::~Turn() {
    if (m_site.isEmpty())
        return;
    const auto found = sites().find(m_site);
    if (found == sites().end())
        return;
    Site& site = *found;
    std::deque<std::coroutine_handle<>>& next = site.first.empty() ? site.normal : site.first;
    if (next.empty()) {
        if (--site.running <= 0 && site.idle())
            sites().erase(found);
        return;
    }
    // The turn passes straight on: the count of requests under way stays as it is.
    const std::coroutine_handle<> waiter = next.front();
    next.pop_front();
    // Resumed last: the coroutine may end its own Turn in here and change the table, which can
    // leave site and next dangling.
    waiter.resume();
}

Wait::Wait(const QUrl& url, TorrentQuery::Priority priority) : m_site(siteOf(url)), m_priority(priority) {}

bool Wait::await_ready() {
    Site& site = sites()[m_site];
    if (site.running < perSite && site.first.empty() && site.normal.empty()) {
        ++site.running;
        return true;
    }
    return false;
}

void Wait::await_suspend(std::coroutine_handle<> waiter) {
    Site& site = sites()[m_site];
    (m_priority == TorrentQuery::Priority::first ? site.first : site.normal).push_back(waiter);
}

} // namespace SiteTurns
