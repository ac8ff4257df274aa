#pragma once

#include "platform/http_fetch.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

class QNetworkAccessManager;
class QTimer;

// Spaces the requests to one web service: at most `requests` go out in any `window`, and none
// while the service has asked us to wait (a 429 answer). A request is counted from when it goes
// out, and until then holds its place in every window to come: the transfer thread may send it
// late, and a late one must not land in a window with the next ones. Every request to the service goes
// through the one pace its client owns, whoever asks; the ones a user waits for go ahead of the
// others, each kind in the order they ask. Held by shared pointer: a request waiting for its
// turn keeps the pace alive, also when its client is gone.
class RequestPace : public std::enable_shared_from_this<RequestPace> {
public:
    struct Limits {
        int requests = 40;
        std::chrono::milliseconds window{1000};
        // How long one second of a service's "Retry-After" lasts; tests shorten it with the window.
        std::chrono::milliseconds second{1000};
    };

    // Whether someone is looking at the screen for the answer (a search, an add, a season opened)
    // or it is work the program does on its own (refreshes).
    enum class Urgency { background, interactive };

    // TMDB takes about 50 requests a second from one address; TVmaze promises 20 per 10 seconds
    // to requests its cache cannot answer.
    static constexpr Limits tmdbLimits{40, std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
    static constexpr Limits tvmazeLimits{20, std::chrono::milliseconds(10000), std::chrono::milliseconds(1000)};

    // A request that got 429 is asked again this many times at most.
    static constexpr int retriesAfterBusy = 3;
    // A longer Retry-After is waited only this long, in the service's seconds.
    static constexpr int longestRetryAfter = 60;
    // Redirects one request follows, each in a turn of its own.
    static constexpr int maxRedirects = maxRedirectHops;

    static std::shared_ptr<RequestPace> create(Limits limits);
    ~RequestPace();
    RequestPace(const RequestPace&) = delete;
    RequestPace& operator=(const RequestPace&) = delete;

    Limits limits() const { return m_limits; }
    void setLimits(Limits limits);

    // The place a request was given; it tells the pace when the request went out, or that it ended
    // without going out.
    using Ticket = quint64;

    // co_await pace->firstTurn(...) or nextTurn(...): resumes when this request may go (at once
    // when it may already) and gives its ticket. A first try waits out the service's wait in
    // force, or the first one asked while it waits, and no later one. A request already under way
    // (a retry, a redirect) runs on its own clock: it goes at `notBeforeMs` (a time of nowMs()),
    // whatever waits the others were asked for. Await a named Turn.
    struct Turn {
        RequestPace* pace;
        Urgency urgency;
        bool underWay;
        qint64 notBeforeMs;
        Ticket ticket = 0;
        bool await_ready() { return pace->startNow(*this); }
        void await_suspend(std::coroutine_handle<> waiter) { pace->enqueue(*this, waiter); }
        Ticket await_resume() const { return ticket; }
    };
    Turn firstTurn(Urgency urgency) { return Turn{this, urgency, false, 0}; }
    Turn nextTurn(Urgency urgency, qint64 notBeforeMs) { return Turn{this, urgency, true, notBeforeMs}; }

    // The request of `ticket` went out at `sentMs` (a time of nowMs()): it counts from then.
    void sent(Ticket ticket, qint64 sentMs);
    // The request of `ticket` has ended: one that never went out gives its place back.
    void ended(Ticket ticket);

    // The pace's clock, in milliseconds.
    qint64 nowMs() const;
    // No first try starts for this many of the service's seconds (a 429 answer's wait). Gives
    // when this wait ends.
    qint64 holdFor(int seconds);
    // The wait a 429 answer asks for: its Retry-After in seconds, capped; without a usable one,
    // a wait that grows with the tries already made (1-based).
    static int retryAfterSeconds(const QByteArray& header, int tryNumber);

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        Turn* turn;
        Urgency urgency;
        bool underWay;
        qint64 notBeforeMs;
        // A first try that met no wait yet: the next one asked holds it.
        bool takesNextHold;
    };

    // A request given its turn: when it went out, or, until it does, when it was let go.
    struct Place {
        Ticket ticket;
        qint64 atMs;
        bool out;
    };

    explicit RequestPace(Limits limits);
    // The earliest time the next request may go, given those let go; none while those not out
    // yet fill the window.
    qint64 nextSlotMs(qint64 now) const;
    bool startNow(Turn& turn);
    Ticket give(qint64 now);
    void forgetOld(qint64 now);
    void enqueue(Turn& turn, std::coroutine_handle<> waiter);
    // The waiter to start now, if any.
    std::deque<Waiter>::iterator nextReady(qint64 now);
    void pump();
    void arm(qint64 now);

    Limits m_limits;
    std::deque<Place> m_places; // in the order they were given
    Ticket m_lastTicket = 0;
    std::deque<Waiter> m_waiting; // in the order they came
    qint64 m_heldUntilMs = 0;
    QTimer* m_timer = nullptr;
};

// One request to the service in its turn, asked again while the service answers 429 and the
// tries last, and a redirect followed in a turn of its own. A request ends within the waits it
// would have made alone, counted from its first try; a try and its redirects keep to the
// request's one deadline, counted from when the try went out. Holds only what it was given: the client
// may be gone while it waits.
QCoro::Task<HttpReply> pacedFetch(std::shared_ptr<RequestPace> pace, HttpRequest request,
                                  QNetworkAccessManager* manager,
                                  RequestPace::Urgency urgency = RequestPace::Urgency::background);
