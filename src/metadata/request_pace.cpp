#include "metadata/request_pace.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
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
    const int limit = std::max(1, m_limits.requests);
    // A twentieth of the window to spare: requests do not arrive as evenly as they leave, and the
    // service counts what arrives.
    const qint64 spare = window / 20;
    // One not out yet may go out at any moment from now: it is in every window to come.
    int pending = 0;
    std::vector<qint64> recent; // gone out within the last window (and the spare)
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const Place& place : m_places) {
        latest = std::max(latest, place.atMs);
        if (!place.out)
            ++pending;
        else if (place.atMs + window + spare > now)
            recent.push_back(place.atMs);
    }
    if (pending >= limit)
        return std::numeric_limits<qint64>::max();
    qint64 slot = now;
    const int keep = limit - pending - 1; // of the recent ones, this many may stay in the window
    if (int(recent.size()) > keep) {
        std::nth_element(recent.begin(), recent.begin() + keep, recent.end(), std::greater<>());
        slot = std::max(slot, recent[std::size_t(keep)] + window + spare);
    }
    // Spread over the window rather than in bursts at its start.
    if (!m_places.empty())
        slot = std::max(slot, latest + window / limit);
    return slot;
}

bool RequestPace::startNow(Turn& turn) {
    const qint64 now = nowMs();
    const qint64 notBefore = turn.underWay ? turn.notBeforeMs : m_heldUntilMs;
    if (!m_waiting.empty() || notBefore > now || nextSlotMs(now) > now)
        return false;
    turn.ticket = give(now);
    return true;
}

RequestPace::Ticket RequestPace::give(qint64 now) {
    forgetOld(now);
    m_places.push_back(Place{++m_lastTicket, now, false});
    return m_lastTicket;
}

void RequestPace::forgetOld(qint64 now) {
    // One that went out a window ago no longer decides when the next may go.
    const qint64 window = m_limits.window.count();
    const qint64 spare = window / 20;
    std::erase_if(m_places, [&](const Place& place) { return place.out && place.atMs + window + spare <= now; });
}

void RequestPace::sent(Ticket ticket, qint64 sentMs) {
    for (Place& place : m_places)
        if (place.ticket == ticket && !place.out) {
            place.out = true;
            place.atMs = sentMs;
        }
    if (!m_waiting.empty())
        arm(nowMs());
}

void RequestPace::ended(Ticket ticket) {
    std::erase_if(m_places, [ticket](const Place& place) { return place.ticket == ticket && !place.out; });
    if (!m_waiting.empty())
        arm(nowMs());
}

void RequestPace::enqueue(Turn& turn, std::coroutine_handle<> waiter) {
    const qint64 now = nowMs();
    Waiter entry{waiter, &turn, turn.urgency, turn.underWay, turn.notBeforeMs, false};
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
    const qint64 slot = nextSlotMs(now);
    // Those not out yet fill the window: the next word that one went out or ended arms it again.
    if (slot == std::numeric_limits<qint64>::max()) {
        m_timer->stop();
        return;
    }
    const qint64 wait = std::max<qint64>(0, std::max(earliest, slot) - now);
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
        next->turn->ticket = give(now);
        ready.push_back(next->handle);
        m_waiting.erase(next);
    }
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

// Gives the ticket's place back when its request ends without having gone out, however it ends.
struct TicketHold {
    std::shared_ptr<RequestPace> pace;
    RequestPace::Ticket ticket;
    ~TicketHold() { pace->ended(ticket); }
};

// When the first request of a try went out; its redirects keep to the deadline counted from then.
using TryStart = std::shared_ptr<std::optional<std::chrono::steady_clock::time_point>>;

// One request on the wire in the turn of `ticket`.
QCoro::Task<HttpReply> fetchInTurn(std::shared_ptr<RequestPace> pace, RequestPace::Ticket ticket, HttpRequest request,
                                   QNetworkAccessManager* manager, TryStart tryStart) {
    const TicketHold hold{pace, ticket};
    using std::chrono::steady_clock;
    request.onSent = [weak = std::weak_ptr<RequestPace>(pace), ticket, tryStart](steady_clock::time_point at) {
        if (!*tryStart)
            *tryStart = at;
        // The pace's clock is the same steady clock, in milliseconds.
        const qint64 atMs = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        if (const std::shared_ptr<RequestPace> told = weak.lock())
            told->sent(ticket, atMs);
    };
    co_return co_await httpFetch(std::move(request), manager);
}

HttpReply timedOutReply() {
    HttpReply reply;
    reply.timedOut = true;
    reply.error = QNetworkReply::OperationCanceledError;
    return reply;
}

} // namespace

QCoro::Task<HttpReply> pacedFetch(std::shared_ptr<RequestPace> pace, HttpRequest request,
                                  QNetworkAccessManager* manager, RequestPace::Urgency urgency) {
    // Redirects are followed here, so that every request on the wire waits for its turn.
    request.followRedirects = false;
    const std::chrono::milliseconds deadline = request.deadline;
    RequestPace::Turn first = pace->firstTurn(urgency);
    RequestPace::Ticket ticket = co_await first;
    auto tryStart = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    int tryNumber = 1;
    int redirects = 0;
    while (true) {
        if (*tryStart && deadline.count() > 0)
            request.endBy = **tryStart + deadline;
        HttpReply reply = co_await fetchInTurn(pace, ticket, request, manager, tryStart);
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
            // The deadline is the whole exchange's: a hop that would start past it does not.
            if (*tryStart && deadline.count() > 0 && std::chrono::steady_clock::now() >= **tryStart + deadline)
                co_return timedOutReply();
            RequestPace::Turn hop = pace->nextTurn(urgency, pace->nowMs());
            ticket = co_await hop;
            continue;
        }
        if (reply.status != 429 || !complete || tryNumber > RequestPace::retriesAfterBusy)
            co_return reply;
        // Asked again when this answer said, whatever the others were told meanwhile; a new try
        // with a deadline of its own.
        const qint64 until = pace->holdFor(RequestPace::retryAfterSeconds(reply.header("Retry-After"), tryNumber));
        ++tryNumber;
        tryStart = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        request.endBy = std::chrono::steady_clock::time_point::max();
        RequestPace::Turn retry = pace->nextTurn(urgency, until);
        ticket = co_await retry;
    }
}
