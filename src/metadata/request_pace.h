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

// Spaces the requests to one web service: in the order they ask, at most `requests` start in any
// `window`, and none while the service has asked us to wait (a 429 answer). Every request to the
// service goes through the one pace its client owns, whoever asks. Held by shared pointer: a
// request waiting for its turn keeps the pace alive, also when its client is gone.
class RequestPace : public std::enable_shared_from_this<RequestPace> {
public:
    struct Limits {
        int requests = 40;
        std::chrono::milliseconds window{1000};
        // How long one second of a service's "Retry-After" lasts; tests shorten it with the window.
        std::chrono::milliseconds second{1000};
    };

    // TMDB takes about 50 requests a second from one address; TVmaze promises 20 per 10 seconds
    // to requests its cache cannot answer.
    static constexpr Limits tmdbLimits{40, std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
    static constexpr Limits tvmazeLimits{20, std::chrono::milliseconds(10000), std::chrono::milliseconds(1000)};

    // A request that got 429 is asked again this many times at most.
    static constexpr int retriesAfterBusy = 3;
    // A longer Retry-After is waited only this long, in the service's seconds.
    static constexpr int longestRetryAfter = 60;

    static std::shared_ptr<RequestPace> create(Limits limits);
    ~RequestPace();
    RequestPace(const RequestPace&) = delete;
    RequestPace& operator=(const RequestPace&) = delete;

    Limits limits() const { return m_limits; }
    void setLimits(Limits limits);

    // co_await pace->turn(): resumes when this request may start (at once when it may already).
    struct Turn {
        RequestPace* pace;
        bool await_ready() const { return pace->startNow(); }
        void await_suspend(std::coroutine_handle<> waiter) { pace->enqueue(waiter); }
        void await_resume() const {}
    };
    Turn turn() { return Turn{this}; }

    // No request starts for this many of the service's seconds (a 429 answer's wait).
    void holdFor(int seconds);
    // The wait a 429 answer asks for: its Retry-After in seconds, capped; without a usable one,
    // a wait that grows with the tries already made (1-based).
    static int retryAfterSeconds(const QByteArray& header, int tryNumber);

private:
    explicit RequestPace(Limits limits);
    qint64 nowMs() const;
    // The earliest time a request may start, given what started and any hold.
    qint64 nextSlotMs(qint64 now) const;
    bool startNow();
    void forgetOld();
    void enqueue(std::coroutine_handle<> waiter);
    void pump();
    void arm(qint64 now);

    Limits m_limits;
    std::deque<qint64> m_started; // start times within the last window, oldest first
    std::deque<std::coroutine_handle<>> m_waiting;
    qint64 m_heldUntilMs = 0;
    QTimer* m_timer = nullptr;
};

// One request to the service in its turn, asked again while the service answers 429 and the tries
// last. Holds only what it was given: the client may be gone while it waits.
QCoro::Task<HttpReply> pacedFetch(std::shared_ptr<RequestPace> pace, HttpRequest request,
                                  QNetworkAccessManager* manager);
