#pragma once

#include "platform/http_fetch.h"
#include "search/torrent_index.h"

#include <QString>
#include <QUrl>

#include <coroutine>

// Index requests to one site take turns for its connections here, the first-priority ones ahead
// of all others that wait; each class in the order it asked. Without this the transfer thread
// would queue them first come, first served, and a series just added would wait behind every
// film hunt already asked. Kept per thread: a turn is taken and given back on the same thread.
namespace SiteTurns {

// Requests a site has under way at once: as many connections as the transfer thread opens to
// one host, so that none waits there.
inline constexpr int perSite = connectionsPerHost;

// One request's turn at its site, held until the request ends; then the next waiting takes it.
class Turn {
public:
    explicit Turn(QString site) : m_site(std::move(site)) {}
    ~Turn();
    Turn(Turn&& other) noexcept : m_site(std::move(other.m_site)) { other.m_site.clear(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;

private:
    QString m_site;
};

// Waits, when it must, until the request to `url` may go out.
class Wait {
public:
    Wait(const QUrl& url, TorrentQuery::Priority priority);
    bool await_ready();
    void await_suspend(std::coroutine_handle<> waiter);
    Turn await_resume() { return Turn(m_site); }

private:
    QString m_site;
    TorrentQuery::Priority m_priority;
};

} // namespace SiteTurns
