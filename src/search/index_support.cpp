/*
 * Gives the index clients their shared steps: sending a request, reading the members of a JSON
 * reply, parsing dates and turning records into hits with magnet links. get and postJson build a
 * request with the same limits and hand it to fetchBody, which waits for a turn at the site and
 * reduces a failed fetch to no body. The readers keep nothing between calls but constant patterns
 * and tables, so they can run on the threads of readPool. A value that does not fit is read as
 * none or as 0.
 */
#include "search/index_support.h"

#include "build_config.h"
#include "model/json_values.h"
#include "platform/http_fetch.h"
#include "model/magnet.h"
#include "search/site_turns.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QThread>
#include <QRegularExpression>
#include <QUrlQuery>

#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <latch>
#include <memory>

#include <pthread.h>
#include <sched.h>

namespace IndexSupport {

namespace {

// The deadline is twice the time-out: with the default 15000 ms of inactivity, a whole request may
// take 30000 ms.
HttpRequest baseRequest(const QUrl& url, const IndexTransport& transport) {
    HttpRequest request;
    request.url = url;
    request.timeout = transport.timeout;
    request.deadline = transport.deadline();
    request.maxBytes = transport.maxReplyBytes;
    request.headers.append({QByteArrayLiteral("User-Agent"), applicationUserAgent()});
    return request;
}

QCoro::Task<std::optional<QByteArray>> fetchBody(HttpRequest request, TorrentQuery::Priority priority) {
    // Needs the address, so it has to come before the request is moved into httpFetch.
    SiteTurns::Wait wait(request.url, priority);
    // Nothing reads this variable, but it lives until the coroutine returns, so the turn is held
    // during the whole fetch. A temporary would be gone before the request went out.
    const SiteTurns::Turn turn = co_await wait;
    const HttpReply reply = co_await httpFetch(std::move(request));
    if (!reply.isOK())
        co_return std::nullopt;
    co_return reply.body;
}

// Two decimal digits at a position of a match, as a number.
int capturedInt(const QRegularExpressionMatch& match, int group) {
    return match.captured(group).toInt();
}

// The parts must name a real moment: 30 February, hour 24 or second 60 gives none and does not
// roll over. An offset of 7200 seconds turns 12:00 into 10:00 UTC.
std::optional<QDateTime> assemble(int year, int month, int day, int hour, int minute, int second, int msec,
                                  int offsetSeconds) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

} // namespace

QThreadPool* readPool() {
    QCoreApplication* app = QCoreApplication::instance();
    // The static pointer below has no lock, so other threads are turned away here;
    // readInBackground then does the read on the calling thread.
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    // Touched on the application's thread only; a later application gets a pool of its own.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(app);
        pool->setObjectName(QStringLiteral("index reads"));
        constexpr int kThreads = 2;
        pool->setMaxThreadCount(kThreads);
        // Its threads stay and run as batch work: a sweep's reads then never preempt the window's
        // thread when it wakes. Each first task waits for the others, so each lands on a thread of
        // its own.
        pool->setExpiryTimeout(-1);
        // Shared by the tasks, because this function returns without waiting for them. The latch
        // count, the number of tasks and the thread maximum must stay equal: with fewer threads
        // than the count, the tasks at the latch would wait forever.
        auto started = std::make_shared<std::latch>(kThreads);
        for (int i = 0; i < kThreads; ++i)
            (void)QtConcurrent::run(pool.data(), [started] {
                // SCHED_BATCH accepts only static priority 0, which the zeroed parameter gives.
                const sched_param batch{};
                pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
                started->arrive_and_wait();
            });
    }
    return pool;
}

QCoro::Task<std::optional<QByteArray>> get(QUrl url, IndexTransport transport, TorrentQuery::Priority priority) {
    return fetchBody(baseRequest(url, transport), priority);
}

QCoro::Task<std::optional<QByteArray>> postJson(QUrl url, QByteArray body, IndexTransport transport,
                                                TorrentQuery::Priority priority) {
    HttpRequest request = baseRequest(url, transport);
    request.method = "POST";
    request.body = std::move(body);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    return fetchBody(std::move(request), priority);
}

// QUrl also calls a relative path such as /rss valid, so the scheme and the host are tested
// separately.
std::optional<QUrl> parseAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Escaping takes two steps: percent signs before QUrlQuery sees the text, then the signs it leaves
// bare. The value a+b%41 becomes a+b%2541, then a%2Bb%2541. Without the first step, %41 would
// reach the server as the letter A.
std::optional<QUrl> withQuery(const QUrl& address, const QList<QPair<QString, QString>>& items) {
    if (!address.isValid())
        return std::nullopt;
    // QUrlQuery takes "%" followed by two hex digits as an escape already made; the texts here
    // are plain, so every "%" is one.
    const auto plain = [](QString text) { return text.replace(u'%', QStringLiteral("%25")); };
    QUrlQuery query;
    for (const auto& [name, value] : items)
        query.addQueryItem(plain(name), plain(value));
    QUrl url = address;
    url.setQuery(query);
    // Any "+", "[" or "]" left in the encoded query can only come from a name or a value.
    QString encoded = url.query(QUrl::FullyEncoded);
    encoded.replace(u'+', QStringLiteral("%2B"));
    encoded.replace(u'[', QStringLiteral("%5B"));
    encoded.replace(u']', QStringLiteral("%5D"));
    url.setQuery(encoded, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// All or nothing: one number among the objects gives none, while an empty array is returned as a
// list without records.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

qsizetype hitLimit(const TorrentQuery& query) {
    return std::max(query.size, 0);
}

// Nothing is converted: a number, null or a missing key gives none. An empty string is still text
// and is returned.
std::optional<QString> text(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

qint64 wholeNumberOrZero(const QJsonValue& value) {
    return JsonValues::wholeNumber(value).value_or(0);
}

qint64 numberOrZero(const QJsonValue& value) {
    return JsonValues::truncatedNumber(value).value_or(0);
}

qint64 decimalTextOrZero(const QJsonValue& value) {
    return JsonValues::decimalText(value).value_or(0);
}

// Goes through a whole number because QString::number writes the double 1234567 as 1.23457e+06.
std::optional<QString> numberAsText(const QJsonValue& value) {
    const std::optional<qint64> number = JsonValues::truncatedNumber(value);
    if (!number)
        return std::nullopt;
    return QString::number(*number);
}

std::optional<QDateTime> unixDate(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    return JsonValues::fromUnixSeconds(value.toDouble());
}

namespace {

// The end of a run of ASCII digits that starts at `from`.
qsizetype digitsEnd(QStringView text, qsizetype from) {
    while (from < text.size() && text[from] >= u'0' && text[from] <= u'9')
        ++from;
    return from;
}

// Whether the whole text has the shape [+-]?(digits[.digits?]|.digits)([eE][+-]?digits)?; one
// pass, where a pattern with optional parts could try many ways to split a long run of digits.
bool isDecimalText(QStringView text) {
    // In -1.5e3 the index moves to 1 after the sign, 2 after the whole part, 4 after the fraction
    // and 6, the end, after the exponent.
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype whole = digitsEnd(text, i);
    bool digits = whole > i;
    i = whole;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fraction = digitsEnd(text, i + 1);
        // One side of the point may be empty but not both: 5. and .5 pass, a lone point does not.
        digits = digits || fraction > i + 1;
        i = fraction;
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype exponent = digitsEnd(text, i);
        if (exponent == i)
            return false;
        i = exponent;
    }
    return i == text.size();
}

} // namespace

std::optional<double> decimalNumber(const QString& text) {
    if (!isDecimalText(text))
        return std::nullopt;
    // Only ASCII is left; from_chars reads it whatever the locale, and fast on long runs of
    // digits, where QString::toDouble takes milliseconds.
    QByteArray ascii = text.toLatin1();
    if (ascii.startsWith('+'))
        ascii.remove(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // A text of the right shape can still be out of range: 1e999 is an error here, so it gives
    // none and not infinity.
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

std::optional<QDateTime> unixDateText(const QString& text) {
    const std::optional<double> seconds = decimalNumber(text);
    if (!seconds)
        return std::nullopt;
    return JsonValues::fromUnixSeconds(*seconds);
}

std::optional<QDateTime> internetDate(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int msec = 0;
    // The two zeros ensure at least three digits, and the first three count: .5 gives 500, .05
    // gives 50, and .123456 is cut to 123 without rounding.
    if (m.hasCaptured(7))
        msec = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    int offset = 0;
    // Group 8 is the Z, which leaves the offset at 0. Otherwise -05:30 gives -(5 * 3600 + 30 * 60)
    // = -19800 seconds.
    if (!m.hasCaptured(8)) {
        const int hours = capturedInt(m, 10);
        const int minutes = capturedInt(m, 11);
        // assemble checks the date and the time but not the offset, so its range is tested here.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return assemble(capturedInt(m, 1), capturedInt(m, 2), capturedInt(m, 3), capturedInt(m, 4), capturedInt(m, 5),
                    capturedInt(m, 6), msec, offset);
}

std::optional<QDateTime> feedDate(const QString& text) {
    static const QStringList months = {
        QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    static const QRegularExpression pattern(
        QStringLiteral("^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{2}) ([A-Za-z]{3}) ([0-9]{4}) "
                       "([0-9]{2}):([0-9]{2}):([0-9]{2}) ([+-])([0-9]{2})([0-9]{2})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern lets any three letters through; for a word that is no month, indexOf gives -1
    // and the sum is 0.
    const int month = int(months.indexOf(m.captured(2).toLower())) + 1;
    if (month == 0)
        return std::nullopt;
    const int hours = capturedInt(m, 8);
    const int minutes = capturedInt(m, 9);
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int offset = (hours * 3600 + minutes * 60) * (m.captured(7) == QLatin1String("-") ? -1 : 1);
    return assemble(capturedInt(m, 3), month, capturedInt(m, 1), capturedInt(m, 4), capturedInt(m, 5),
                    capturedInt(m, 6), 0, offset);
}

// Tested twice: first so that nothing is added to a link that is refused anyway, then because the
// added trackers change the link and the result must pass too.
std::optional<QUrl> completedMagnet(const QString& text) {
    const QUrl link(text, QUrl::StrictMode);
    if (!isAcceptableMagnetLink(link))
        return std::nullopt;
    const QUrl completed = addingMissingTrackers(link);
    if (!isAcceptableMagnetLink(completed))
        return std::nullopt;
    return completed;
}

std::optional<QUrl> safeCompletedMagnet(const QString& text) {
    return completedIndexMagnetLink(text);
}

std::optional<QUrl> builtMagnet(const QString& infoHash, const QString& name) {
    // A built link holds a checked hash and fully encoded values only: it is always acceptable.
    return makeMagnetURL(infoHash, name);
}

namespace {

// The common path of the three hit functions, which differ only in how they make the link.
// makeLink takes the link text, then the title, and returns none to drop the record; builtMagnet
// already has that shape.
template <typename MakeLink>
std::optional<RawHit> titledHit(const QJsonObject& object, const QString& titleKey, const QString& linkKey,
                                MakeLink makeLink) {
    const std::optional<QString> title = text(object, titleKey);
    if (!title)
        return std::nullopt;
    const std::optional<QString> linkText = text(object, linkKey);
    if (!linkText)
        return std::nullopt;
    const std::optional<QUrl> link = makeLink(*linkText, *title);
    if (!link)
        return std::nullopt;
    // Only the title and the link are set; counts, size, date and source are left to the caller.
    RawHit h;
    h.title = *title;
    h.magnetURL = *link;
    return h;
}

} // namespace

std::optional<RawHit> hitWithLink(const QJsonObject& object, const QString& titleKey, const QString& linkKey) {
    return titledHit(object, titleKey, linkKey,
                     [](const QString& link, const QString&) { return completedMagnet(link); });
}

std::optional<RawHit> hitWithSafeLink(const QJsonObject& object, const QString& titleKey, const QString& linkKey) {
    return titledHit(object, titleKey, linkKey,
                     [](const QString& link, const QString&) { return safeCompletedMagnet(link); });
}

std::optional<RawHit> hitWithHash(const QJsonObject& object, const QString& titleKey, const QString& hashKey) {
    return titledHit(object, titleKey, hashKey, builtMagnet);
}

} // namespace IndexSupport
