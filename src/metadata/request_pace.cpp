#include "metadata/request_pace.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

std::shared_ptr<RequestPace> RequestPace::create(Limits limits) {
    return std::shared_ptr<RequestPace>(new RequestPace(limits));
}

RequestPace::RequestPace(Limits limits) : m_limits(limits), m_timer(new QTimer) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { pump(); });
}

RequestPace::~RequestPace() {
    // Every waiter holds the pace, so none is left here.
    delete m_timer;
}

void RequestPace::setLimits(Limits limits) {
    m_limits = limits;
    if (!m_waiting.empty())
        arm(nowMs());
}

qint64 RequestPace::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 RequestPace::nextSlotMs(qint64 now) const {
    const qint64 window = m_limits.window.count();
    const auto limit = std::size_t(std::max(1, m_limits.requests));
    qint64 slot = now;
    // A twentieth of the window to spare: requests do not arrive as evenly as they leave, and the
    // service counts what arrives.
    if (m_started.size() >= limit)
        slot = std::max(slot, m_started[m_started.size() - limit] + window + window / 20);
    // Spread over the window rather than in bursts at its start.
    if (!m_started.empty())
        slot = std::max(slot, m_started.back() + window / qint64(limit));
    return std::max(slot, m_heldUntilMs);
}

bool RequestPace::startNow() {
    const qint64 now = nowMs();
    if (!m_waiting.empty() || nextSlotMs(now) > now)
        return false;
    m_started.push_back(now);
    forgetOld();
    return true;
}

void RequestPace::forgetOld() {
    // Only the last `requests` starts decide when the next may go.
    while (m_started.size() > std::size_t(std::max(1, m_limits.requests)))
        m_started.pop_front();
}

void RequestPace::enqueue(std::coroutine_handle<> waiter) {
    m_waiting.push_back(waiter);
    arm(nowMs());
}

void RequestPace::arm(qint64 now) {
    const qint64 wait = std::max<qint64>(0, nextSlotMs(now) - now);
    m_timer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void RequestPace::pump() {
    // A resumed request may drop the last hold on the pace.
    const std::shared_ptr<RequestPace> keep = shared_from_this();
    const qint64 now = nowMs();
    std::vector<std::coroutine_handle<>> ready;
    while (!m_waiting.empty() && nextSlotMs(now) <= now) {
        m_started.push_back(now);
        ready.push_back(m_waiting.front());
        m_waiting.pop_front();
    }
    forgetOld();
    if (!m_waiting.empty())
        arm(now);
    for (std::coroutine_handle<> waiter : ready)
        waiter.resume();
}

void RequestPace::holdFor(int seconds) {
    const qint64 now = nowMs();
    m_heldUntilMs = std::max(m_heldUntilMs, now + qint64(std::max(0, seconds)) * m_limits.second.count());
    if (!m_waiting.empty())
        arm(now);
}

int RequestPace::retryAfterSeconds(const QByteArray& header, int tryNumber) {
    bool ok = false;
    const qlonglong seconds = header.trimmed().toLongLong(&ok);
    if (ok && seconds >= 0)
        return int(std::min<qlonglong>(seconds, longestRetryAfter));
    // No wait given (or a date, which a clock set wrong would misread): a little longer each try.
    return std::clamp(tryNumber, 1, longestRetryAfter);
}

QCoro::Task<HttpReply> pacedFetch(std::shared_ptr<RequestPace> pace, HttpRequest request,
                                  QNetworkAccessManager* manager) {
    for (int tryNumber = 1;; ++tryNumber) {
        co_await pace->turn();
        HttpReply reply = co_await httpFetch(request, manager);
        if (reply.status != 429 || !reply.transportOK() || reply.timedOut || reply.tooLarge ||
            tryNumber > RequestPace::retriesAfterBusy)
            co_return reply;
        pace->holdFor(RequestPace::retryAfterSeconds(reply.header("Retry-After"), tryNumber));
    }
}
