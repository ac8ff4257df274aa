#include "metadata/request_pace.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>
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
    return slot;
}

bool RequestPace::startNow(const Turn& turn) {
    const qint64 now = nowMs();
    const qint64 notBefore = turn.underWay ? turn.notBeforeMs : m_heldUntilMs;
    if (!m_waiting.empty() || notBefore > now || nextSlotMs(now) > now)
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

void RequestPace::enqueue(const Turn& turn, std::coroutine_handle<> waiter) {
    const qint64 now = nowMs();
    Waiter entry{waiter, turn.urgency, turn.underWay, turn.notBeforeMs, false};
    if (!turn.underWay) {
        entry.notBeforeMs = m_heldUntilMs;
        entry.takesNextHold = m_heldUntilMs <= now;
    }
    m_waiting.push_back(entry);
    arm(now);
}

std::deque<RequestPace::Waiter>::iterator RequestPace::nextReady(qint64 now) {
    // The user's requests first; then a request already under way before a first try, so that it
    // keeps to its own clock; then the one due first, and the one that came first.
    auto ahead = [](const Waiter& a, const Waiter& b) {
        if (a.urgency != b.urgency)
            return a.urgency == Urgency::interactive;
        if (a.underWay != b.underWay)
            return a.underWay;
        return a.notBeforeMs < b.notBeforeMs;
    };
    auto found = m_waiting.end();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
        if (it->notBeforeMs <= now && (found == m_waiting.end() || ahead(*it, *found)))
            found = it;
    return found;
}

void RequestPace::arm(qint64 now) {
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Waiter& waiter : m_waiting)
        earliest = std::min(earliest, waiter.notBeforeMs);
    const qint64 wait = std::max<qint64>(0, std::max(earliest, nextSlotMs(now)) - now);
    m_timer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void RequestPace::pump() {
    // A resumed request may drop the last hold on the pace.
    const std::shared_ptr<RequestPace> keep = shared_from_this();
    const qint64 now = nowMs();
    std::vector<std::coroutine_handle<>> ready;
    while (nextSlotMs(now) <= now) {
        const auto next = nextReady(now);
        if (next == m_waiting.end())
            break;
        m_started.push_back(now);
        ready.push_back(next->handle);
        m_waiting.erase(next);
    }
    forgetOld();
    if (!m_waiting.empty())
        arm(now);
    for (std::coroutine_handle<> waiter : ready)
        waiter.resume();
}

qint64 RequestPace::holdFor(int seconds) {
    const qint64 now = nowMs();
    const qint64 until = now + qint64(std::max(0, seconds)) * m_limits.second.count();
    m_heldUntilMs = std::max(m_heldUntilMs, until);
    // The first tries waiting now wait this one out; a later one no longer moves them.
    for (Waiter& waiter : m_waiting)
        if (waiter.takesNextHold && until > now) {
            waiter.notBeforeMs = std::max(waiter.notBeforeMs, until);
            waiter.takesNextHold = false;
        }
    if (!m_waiting.empty())
        arm(now);
    return until;
}

int RequestPace::retryAfterSeconds(const QByteArray& header, int tryNumber) {
    bool ok = false;
    const qlonglong seconds = header.trimmed().toLongLong(&ok);
    if (ok && seconds >= 0)
        return int(std::min<qlonglong>(seconds, longestRetryAfter));
    // No wait given (or a date, which a clock set wrong would misread): a little longer each try.
    return std::clamp(tryNumber, 1, longestRetryAfter);
}

namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpReply failedRedirect(QNetworkReply::NetworkError error) {
    HttpReply reply;
    reply.error = error;
    return reply;
}

// Where a redirect leads, resolved against the address that answered; none when it names no
// usable web address.
std::optional<QUrl> redirectTarget(const HttpReply& reply, const QUrl& from) {
    const QByteArray location = reply.header("Location").trimmed();
    if (location.isEmpty())
        return std::nullopt;
    const QUrl target = from.resolved(QUrl::fromEncoded(location));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return target;
}

} // namespace

QCoro::Task<HttpReply> pacedFetch(std::shared_ptr<RequestPace> pace, HttpRequest request,
                                  QNetworkAccessManager* manager, RequestPace::Urgency urgency) {
    // Redirects are followed here, so that every request on the wire waits for its turn.
    request.followRedirects = false;
    co_await pace->firstTurn(urgency);
    int tryNumber = 1;
    int redirects = 0;
    while (true) {
        HttpReply reply = co_await httpFetch(request, manager);
        const bool complete = reply.transportOK() && !reply.timedOut && !reply.tooLarge;
        if (complete && isRedirect(reply.status)) {
            const std::optional<QUrl> target = redirectTarget(reply, request.url);
            if (!target)
                co_return reply;
            if (++redirects > RequestPace::maxRedirects)
                co_return failedRedirect(QNetworkReply::TooManyRedirectsError);
            // Once on https, never back.
            if (request.url.scheme().toLower() == u"https" && target->scheme().toLower() != u"https")
                co_return failedRedirect(QNetworkReply::InsecureRedirectError);
            if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && request.method == "POST")) {
                request.method = "GET";
                request.body.clear();
            }
            request.url = *target;
            co_await pace->nextTurn(urgency, pace->nowMs());
            continue;
        }
        if (reply.status != 429 || !complete || tryNumber > RequestPace::retriesAfterBusy)
            co_return reply;
        // Asked again when this answer said, whatever the others were told meanwhile.
        const qint64 until = pace->holdFor(RequestPace::retryAfterSeconds(reply.header("Retry-After"), tryNumber));
        ++tryNumber;
        co_await pace->nextTurn(urgency, until);
    }
}
