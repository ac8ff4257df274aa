/*
 * Talks to the download daemon in JSON over HTTP and turns its answers into values or an RPCError.
 * A public coroutine has a free function build its request; exchange() sends it, renews the
 * session id when the daemon asks for that, and returns the raw body; a reader function then
 * parses the body, on a thread pool when it is large. The session id, the authorization header and
 * the daemon's RPC version are kept in the client between calls. The client may be destroyed while
 * a coroutine waits, so a QPointer is tested before its members are used after such a wait.
 */
#include "engine/transmission_client.h"

#include "model/json_values.h"
#include "platform/http_fetch.h"
#include "platform/socket_owner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <limits>
#include <memory>

namespace {

using RPCError = TransmissionClient::RPCError;
using Kind = TransmissionClient::RPCError::Kind;

const QString sessionGet = QStringLiteral("session-get");
const QString sessionSet = QStringLiteral("session-set");
// Names the header in both directions: exchange() reads the id from a 409 answer under it and
// sends the id back under it.
const QByteArray sessionHeader = "X-Transmission-Session-Id";
// Listing every torrent with its files can be large.
constexpr qint64 maxAnswerBytes = 64 * 1024 * 1024;

// Requests are built here rather than inside the coroutines: GCC 12 mishandles braced lists of
// literals there.
QJsonObject request(const QString& method, const QJsonObject& arguments) {
    return QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("arguments"), arguments}};
}

// Lets a request go only over a connection from 127.0.0.1 to 127.0.0.1:<port> whose far end
// the daemon holds; notes what it found. Runs on the transfer thread: it reads nothing of the
// client.
std::function<bool(const HttpRequest::Connection&)> connectionCheck(quint16 port, qint64 daemon,
                                                                     std::shared_ptr<SocketOwner::Listener> found) {
    // Everything is captured by value because the check runs after this function has returned. The
    // shared pointer keeps the finding alive for both the transfer thread and the coroutine that
    // reads it later.
    return [port, daemon, found = std::move(found)](const HttpRequest::Connection& connection) {
        // Both ends and the port must match before the socket's owner is looked up; any other
        // connection counts as another program's without a lookup.
        const bool loopback = qstrcmp(connection.peerAddress, "127.0.0.1") == 0 &&
                              qstrcmp(connection.localAddress, "127.0.0.1") == 0 && connection.peerPort == port;
        *found = loopback ? SocketOwner::connectionPeer(connection.localPort, port, daemon)
                          : SocketOwner::Listener::another;
        return *found == SocketOwner::Listener::process;
    };
}

// Turns a failed transfer into a transport error. The timeout is tested first so that it gets its
// own wording instead of the name of a network error.
RPCError rpcTransportError(const HttpReply& reply) {
    if (reply.timedOut)
        return RPCError(Kind::transport, QStringLiteral("no answer in time"));
    // Gives the enumerator's name, such as ConnectionRefusedError, or null for a number the
    // enumeration lacks; the number itself is then shown.
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.error);
    return RPCError(Kind::transport,
                    name ? QString::fromLatin1(name) : QStringLiteral("network error %1").arg(reply.error));
}

// What a TorrentInfo is read from, with "isFinished" and "leftUntilDone", asked for but not read.
QStringList torrentInfoFields() {
    return QStringList{
        QStringLiteral("hashString"),     QStringLiteral("name"),          QStringLiteral("percentDone"),
        QStringLiteral("isFinished"),     QStringLiteral("downloadDir"),   QStringLiteral("files"),
        QStringLiteral("rateDownload"),   QStringLiteral("leftUntilDone"), QStringLiteral("sizeWhenDone"),
        QStringLiteral("peersConnected"), QStringLiteral("trackerStats"),  QStringLiteral("status"),
        QStringLiteral("uploadRatio"),    QStringLiteral("error"),
    };
}

// These two overloads let the coroutines name their fields without a braced list of literals of
// their own.
QStringList fields(const QString& one) {
    return QStringList(one);
}

QStringList fields(const QString& one, const QString& two) {
    return QStringList{one, two};
}

QByteArray encodedRequest(const QJsonObject& request) {
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

// The daemon accepts torrent hashes as ids, which, unlike its numeric ids, stay the same across
// its restarts.
QJsonObject idsArgument(const QStringList& ids) {
    return QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(ids)}};
}

// Without ids the key is left out, which asks for every torrent. An empty list is something else:
// it is sent as an empty "ids", so callers that take hashes return before building such a request.
QJsonObject torrentGetRequest(const QStringList& fields, const std::optional<QStringList>& ids) {
    QJsonObject arguments = ids ? idsArgument(*ids) : QJsonObject();
    arguments.insert(QStringLiteral("fields"), QJsonArray::fromStringList(fields));
    return request(QStringLiteral("torrent-get"), arguments);
}

QJsonObject addRequest(const QUrl& link, const QString& downloadDir, bool paused) {
    return request(QStringLiteral("torrent-add"),
                   {{QStringLiteral("filename"), link.toString(QUrl::FullyEncoded)},
                    {QStringLiteral("download-dir"), downloadDir},
                    {QStringLiteral("paused"), paused}});
}

QJsonObject setLocationRequest(const QStringList& hashes, const QString& folder) {
    QJsonObject arguments = idsArgument(hashes);
    arguments.insert(QStringLiteral("location"), folder);
    // Only tells the daemon where the files are now; with true it would move them itself.
    arguments.insert(QStringLiteral("move"), false);
    return request(QStringLiteral("torrent-set-location"), arguments);
}

QJsonObject reannounceRequest(const QString& hash) {
    return request(QStringLiteral("torrent-reannounce"), idsArgument(QStringList(hash)));
}

// The value's type depends on the key: one string for "trackerList", an array of addresses for
// "trackerAdd".
QJsonObject trackerSetRequest(const QString& hash, const QString& key, const QJsonValue& value) {
    QJsonObject arguments = idsArgument(QStringList(hash));
    arguments.insert(key, value);
    return request(QStringLiteral("torrent-set"), arguments);
}

QJsonObject removeRequest(const QString& hash, bool deleteLocalData) {
    QJsonObject arguments = idsArgument(QStringList(hash));
    arguments.insert(QStringLiteral("delete-local-data"), deleteLocalData);
    return request(QStringLiteral("torrent-remove"), arguments);
}

QJsonObject queueStallRequest() {
    // A torrent idle for 5 minutes then stops counting against the daemon's queue limit, so a
    // stalled download does not hold up the ones queued behind it.
    return request(sessionSet, {{QStringLiteral("queue-stalled-enabled"), true},
                                {QStringLiteral("queue-stalled-minutes"), 5}});
}

QJsonObject seedRatioRequest(bool limited, double limit) {
    return request(sessionSet, {{QStringLiteral("seedRatioLimit"), limit},
                                {QStringLiteral("seedRatioLimited"), limited}});
}

// The readers below run on any thread: they touch nothing but their argument.
using AnswerResult = TransmissionClient::Result<QJsonObject>;
using TorrentsResult = TransmissionClient::Result<QJsonArray>;
using InfosResult = TransmissionClient::Result<QList<TorrentInfo>>;
using RatiosResult = TransmissionClient::Result<QList<TransmissionClient::TorrentRatio>>;

// Parses the body and checks only that it is an object. The daemon's own "result" is not looked at
// here, so an answer that carries a refusal still comes back as a value; addTorrent() judges
// "result" itself.
AnswerResult readRpcAnswer(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return RPCError(Kind::invalidJson, parseError.errorString());
    // JSON that is no object, such as an empty array, is reported with status 200 because
    // exchange() passes on only bodies that came with that status.
    if (!document.isObject())
        return RPCError(Kind::badStatus, {}, 200);
    return document.object();
}

// Passes an earlier error through unchanged, else takes the list out of "arguments". It is strict
// about shape: a missing list is an error, while an empty one is a valid answer with no torrents.
TorrentsResult torrentsOfAnswer(const AnswerResult& answer) {
    if (!answer)
        return answer.error();
    const QJsonValue answerArguments = answer->value(QLatin1String("arguments"));
    const QJsonValue torrents = answerArguments.toObject().value(QLatin1String("torrents"));
    if (!answerArguments.isObject() || !torrents.isArray())
        return RPCError(Kind::badPayload, QStringLiteral("no torrent list"));
    const QJsonArray list = torrents.toArray();
    // One entry of the wrong type rejects the whole list, so the readers that follow can call
    // toObject() on each entry without testing it.
    for (const QJsonValue& torrent : list)
        if (!torrent.isObject())
            return RPCError(Kind::badPayload, QStringLiteral("a torrent that is no object"));
    return list;
}

TorrentsResult readTorrents(const QByteArray& body) {
    return torrentsOfAnswer(readRpcAnswer(body));
}

// Entries that TorrentInfo::fromJson() turns down are left out without an error. The result can
// therefore be shorter than the list of hashes asked for, and has to be matched by hash, not by
// position.
InfosResult readTorrentInfos(const QByteArray& body) {
    const TorrentsResult torrents = readTorrents(body);
    if (!torrents)
        return torrents.error();
    QList<TorrentInfo> infos;
    infos.reserve(torrents->size());
    for (const QJsonValue& torrent : *torrents)
        if (auto info = TorrentInfo::fromJson(torrent.toObject()))
            infos.append(std::move(*info));
    return infos;
}

RatiosResult readUploadRatios(const QByteArray& body) {
    const TorrentsResult torrents = readTorrents(body);
    if (!torrents)
        return torrents.error();
    QList<TransmissionClient::TorrentRatio> ratios;
    ratios.reserve(torrents->size());
    for (const QJsonValue& value : *torrents) {
        // An entry without a hash is skipped, since its ratio could not be assigned to a torrent.
        const QJsonObject torrent = value.toObject();
        const QJsonValue hash = torrent.value(QLatin1String("hashString"));
        if (!hash.isString())
            continue;
        // The daemon gives -1 for "no ratio yet" and -2 for "infinite"; as for TorrentInfo, both read as 0.
        const QJsonValue ratio = torrent.value(QLatin1String("uploadRatio"));
        double uploadRatio = ratio.isDouble() ? ratio.toDouble() : 0;
        if (!(uploadRatio >= 0))
            uploadRatio = 0;
        ratios.append(TransmissionClient::TorrentRatio{hash.toString().toLower(), uploadRatio});
    }
    return ratios;
}

// A read of an answer body: at once for a small one, else on the pool. Plain functions build
// the futures; the coroutines only await them.
template <typename T>
QFuture<T> readAnswerBody(const QByteArray& body, T (*read)(const QByteArray&), qsizetype backgroundBytes,
                          QThreadPool* pool) {
    // The limit itself already goes to the pool: with a limit of 1000, a body of 999 bytes is read
    // here and one of 1000 bytes there. A small body thus saves the thread switch, and a large one
    // does not hold up the calling thread.
    if (body.size() < backgroundBytes)
        return QtFuture::makeReadyFuture(read(body));
    // The task keeps its own QByteArray, which shares the bytes rather than copying them, so it
    // does not depend on the caller's body staying alive.
    return QtConcurrent::run(pool, read, body);
}

QThreadPool* defaultReadPool() {
    // Never destroyed: a read may still be running when the program ends.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At most two bodies are parsed at a time on this pool; further reads wait in its queue.
        // Clients created without a pool of their own share it.
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

RPCError clientClosed() {
    return RPCError(Kind::transport, QStringLiteral("client closed"));
}

// Unfinished files carry this suffix on disk, so removing it gives the same name before and after
// completion: "film.mkv.part" and "film.mkv" both give "film.mkv". One suffix is removed at most,
// and the comparison is case-sensitive.
QString withoutPartSuffix(QString name) {
    static const QString suffix = QStringLiteral(".part");
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return name;
}

} // namespace

// Only some kinds use the stored details: badStatus shows the status, while transport, invalidJson
// and refused show the message. The message of a badPayload does not appear in this text.
QString TransmissionClient::RPCError::description() const {
    switch (m_kind) {
    case Kind::badStatus:
        return QStringLiteral("the download engine answered with HTTP status %1").arg(m_status);
    case Kind::badPayload:
        return QStringLiteral("the download engine’s answer was not understood");
    case Kind::handshakeFailed:
        return QStringLiteral("the download engine refused the session id");
    case Kind::transport:
        return QStringLiteral("the download engine did not answer (%1)").arg(m_message);
    case Kind::invalidJson:
        return QStringLiteral("the download engine’s answer was not JSON (%1)").arg(m_message);
    case Kind::refused:
        return QStringLiteral("the download engine refused: %1").arg(m_message);
    case Kind::badLink:
        return QStringLiteral("not a magnet link that can be downloaded");
    case Kind::foreignListener:
        return QStringLiteral("another program holds the download engine’s port");
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets the
    // compiler warn when a new Kind has no text.
    return {};
}

TransmissionClient::TransmissionClient(QObject* parent) : TransmissionClient(Options{}, parent) {}

TransmissionClient::TransmissionClient(Options options, QObject* parent)
    : QObject(parent), m_timeout(options.timeout), m_deadline(options.deadline),
      m_daemonProcess(std::move(options.daemonProcess)), m_publicTrackers(std::move(options.publicTrackers)),
      m_backgroundReadBytes(options.backgroundReadBytes),
      m_readPool(options.readPool ? options.readPool : defaultReadPool()) {
    // The parts of options read from here on are not among those moved from in the initializer
    // list; keep it so when adding a member.
    m_rpcURL.setScheme(QStringLiteral("http"));
    m_rpcURL.setHost(options.address);
    m_rpcURL.setPort(options.port);
    m_rpcURL.setPath(options.path);
    setCredentials(options.credentials);
}

// Empty credentials clear the stored header, and exchange() then sends none. As exchange() reads
// it anew for each attempt, a change also reaches the second attempt of a request already under
// way.
void TransmissionClient::setCredentials(const Credentials& credentials) {
    m_authorization = credentials.isEmpty() ? QByteArray() : credentials.basicAuthorization();
}

// Asks who holds the daemon's port at this moment without sending anything. Without a
// daemonProcess function there is no process to compare with, hence unchecked.
TransmissionClient::Listener TransmissionClient::listener() const {
    if (!m_daemonProcess)
        return Listener::unchecked;
    switch (SocketOwner::loopbackListener(quint16(m_rpcURL.port()), m_daemonProcess())) {
    case SocketOwner::Listener::nobody:
        return Listener::nobody;
    case SocketOwner::Listener::process:
        return Listener::daemon;
    case SocketOwner::Listener::another:
        break;
    }
    return Listener::another;
}

// Sends one request body and returns the bytes of a 200 answer; every other outcome becomes an
// RPCError. The body is taken by value because the coroutine outlives the caller's expression, and
// it is copied into each attempt because the second one needs it again.
QCoro::Task<TransmissionClient::Result<QByteArray>> TransmissionClient::exchange(QByteArray body) {
    using R = Result<QByteArray>;
    QPointer<TransmissionClient> self(this);
    QElapsedTimer elapsed;
    elapsed.start();

    // At most two exchanges: the daemon answers 409 with a fresh id to a request with a missing
    // or stale one, and the same request goes out once more with that id.
    for (int attempt = 1;; ++attempt) {
        // The daemon that must hold the far end of the connection, as known now: a daemon that
        // restarts before the request gets a connection is one whose sockets are gone.
        const std::optional<qint64> daemon = m_daemonProcess ? std::optional(m_daemonProcess()) : std::nullopt;
        // What the connection check found, written on the transfer thread before it resumes us.
        const auto peer = std::make_shared<SocketOwner::Listener>(SocketOwner::Listener::process);
        // The deadline covers both attempts together: with 10000 ms in all and 4000 ms spent on
        // the first, the second gets 6000 ms. With no deadline set this stays 0.
        std::chrono::milliseconds left{0};
        if (m_deadline.count() > 0) {
            left = m_deadline - std::chrono::milliseconds(elapsed.elapsed());
            // With the time used up nothing more is sent. Going on would also pass on a 0, the
            // very value that goes out when no deadline is set.
            if (left.count() <= 0)
                co_return R(RPCError(Kind::transport, QStringLiteral("no answer in time")));
        }

        HttpRequest http;
        http.url = m_rpcURL;
        http.method = "POST";
        http.body = body;
        http.timeout = m_timeout;
        http.deadline = left;
        http.maxBytes = maxAnswerBytes;
        http.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        if (!m_authorization.isEmpty())
            http.headers.append(qMakePair(QByteArray("Authorization"), m_authorization));
        if (!m_sessionID.isEmpty())
            http.headers.append(qMakePair(sessionHeader, m_sessionID));
        // The port's owner is checked only when the daemon's process is known; otherwise the
        // request goes out unchecked.
        if (daemon)
            http.connectionCheck = connectionCheck(quint16(m_rpcURL.port()), *daemon, peer);

        HttpReply reply = co_await httpFetch(std::move(http));
        // The client may have been destroyed during the transfer, so this comes before any use of
        // its members below.
        if (!self)
            co_return R(clientClosed());
        // A refusal comes from the connection check, which is installed only when daemon has a
        // value; that is what allows daemon and m_daemonProcess to be used here without a test.
        if (reply.refusedConnection) {
            // Asked before the owner is judged: after a restart the port belongs to a process
            // other than the one noted, which would otherwise be reported as a foreign program.
            if (m_daemonProcess() != *daemon)
                co_return R(RPCError(Kind::transport, QStringLiteral("the download engine restarted")));
            if (*peer == SocketOwner::Listener::another)
                co_return R(RPCError(Kind::foreignListener));
            co_return R(RPCError(Kind::transport, QStringLiteral("nothing listens on the port")));
        }
        // Tested before the transport result, so that an oversized answer is named as such even if
        // cutting it off also counts as a network error.
        if (reply.tooLarge)
            co_return R(RPCError(Kind::badPayload, QStringLiteral("answer too large")));
        if (reply.status == 0 || !reply.transportOK())
            co_return R(rpcTransportError(reply));

        if (reply.status == 409) {
            const QByteArray id = reply.header(sessionHeader);
            // A second 409, or one that brings no id, ends the exchange; this is what bounds the
            // loop at two attempts.
            if (attempt > 1 || id.isEmpty())
                co_return R(RPCError(Kind::handshakeFailed));
            // Kept in the client, so later requests start with this id and need the extra round
            // only when the daemon changes it.
            m_sessionID = id;
            continue;
        }
        if (reply.status != 200)
            co_return R(RPCError(Kind::badStatus, {}, reply.status));
        co_return R(std::move(reply.body));
    }
}

QCoro::Task<TransmissionClient::Result<QJsonObject>> TransmissionClient::rpc(QJsonObject request) {
    using R = Result<QJsonObject>;
    const bool isSessionGet = request.value(QLatin1String("method")).toString() == sessionGet;
    QPointer<TransmissionClient> self(this);

    // exchange() answers with an error when the client is gone, so a body here means that the
    // client still existed when the exchange ended and its members can be used for the read.
    const auto body = co_await exchange(encodedRequest(request));
    if (!body)
        co_return R(body.error());
    auto read = readAnswerBody(*body, &readRpcAnswer, m_backgroundReadBytes, m_readPool);
    R answer = co_await read;
    if (!self)
        co_return R(clientClosed());
    // The version is picked up in passing from a session-get answer, and one already known is not
    // replaced. addPublicTrackers() relies on this side effect.
    if (answer && isSessionGet && !m_rpcVersion) {
        const QJsonObject arguments = answer->value(QLatin1String("arguments")).toObject();
        // A version that does not fit an int is unknown, never a wrapped-around small one.
        const auto version = JsonValues::wholeNumber(arguments.value(QLatin1String("rpc-version")));
        if (version && *version >= std::numeric_limits<int>::min() && *version <= std::numeric_limits<int>::max())
            m_rpcVersion = int(*version);
    }
    co_return answer;
}

QCoro::Task<TransmissionClient::Result<QJsonArray>>
TransmissionClient::torrentGet(QStringList fields, std::optional<QStringList> ids) {
    using R = Result<QJsonArray>;
    // Unlike rpc(), this has the body parsed and the torrent list checked in a single read, so the
    // walk over a long list also happens on the pool.
    QPointer<TransmissionClient> self(this);
    const auto body = co_await exchange(encodedRequest(torrentGetRequest(fields, ids)));
    if (!body)
        co_return R(body.error());
    auto read = readAnswerBody(*body, &readTorrents, m_backgroundReadBytes, m_readPool);
    R torrents = co_await read;
    if (!self)
        co_return R(clientClosed());
    co_return torrents;
}

QCoro::Task<TransmissionClient::Result<std::optional<QString>>>
TransmissionClient::addMagnet(QUrl link, QString downloadDir, bool paused) {
    using R = Result<std::optional<QString>>;
    // Same as addTorrent() but without telling whether the torrent was there already. The hash is
    // none when the daemon accepted the link without naming one.
    const auto added = co_await addTorrent(std::move(link), std::move(downloadDir), paused);
    if (!added)
        co_return R(added.error());
    co_return R(added->hash);
}

QCoro::Task<TransmissionClient::Result<TransmissionClient::AddedTorrent>>
TransmissionClient::addTorrent(QUrl link, QString downloadDir, bool paused) {
    using R = Result<AddedTorrent>;
    // The daemon would also fetch a web address or open a local file named here, and announce to
    // any tracker or web seed the link names: only the link's safe parts are sent.
    const std::optional<QUrl> rebuilt = rebuiltMagnetLink(link);
    if (!rebuilt)
        co_return R(RPCError(Kind::badLink));
    link = *rebuilt;

    const auto answer = co_await rpc(addRequest(link, downloadDir, paused));
    if (!answer)
        co_return R(answer.error());

    const QJsonValue answerArguments = answer->value(QLatin1String("arguments"));
    if (!answerArguments.isObject())
        co_return R(RPCError(Kind::badPayload, QStringLiteral("no arguments")));
    const QJsonObject added = answerArguments.toObject();
    const QJsonValue duplicate = added.value(QLatin1String("torrent-duplicate"));

    // Some daemon versions report a torrent they already have as "duplicate torrent" rather than
    // "success"; either way it is there and downloading.
    const QJsonValue result = answer->value(QLatin1String("result"));
    // Two forms count as a duplicate: a "torrent-duplicate" object, which can come with "success",
    // and the result text "duplicate torrent". Either sets alreadyThere and is not a refusal.
    const bool isDuplicate = duplicate.isObject() || result.toString() == QLatin1String("duplicate torrent");
    if (result.toString() != QLatin1String("success") && !isDuplicate)
        co_return R(
            RPCError(Kind::refused, result.isString() ? result.toString() : QStringLiteral("no result")));

    // A new torrent is described under "torrent-added", a known one under "torrent-duplicate". If
    // neither is an object, the lookup below finds no hash and the call still succeeds with
    // outcome.hash left empty.
    QJsonValue torrent = added.value(QLatin1String("torrent-added"));
    if (!torrent.isObject())
        torrent = duplicate;
    const QJsonValue hash = torrent.toObject().value(QLatin1String("hashString"));
    AddedTorrent outcome;
    outcome.alreadyThere = isDuplicate;
    if (hash.isString())
        outcome.hash = hash.toString().toLower();
    co_return R(std::move(outcome));
}

QCoro::Task<TransmissionClient::Result<QList<TransmissionClient::TorrentInfo>>>
TransmissionClient::torrentInfos(QStringList hashes) {
    using R = Result<QList<TorrentInfo>>;
    // Nothing to ask for, so the answer is an empty list and the daemon is not contacted.
    if (hashes.isEmpty())
        co_return R(QList<TorrentInfo>());

    // Read into values on the pool as a whole: a poll's answer holds every download's files
    // and trackers.
    QPointer<TransmissionClient> self(this);
    const auto body = co_await exchange(encodedRequest(torrentGetRequest(torrentInfoFields(), hashes)));
    if (!body)
        co_return R(body.error());
    auto read = readAnswerBody(*body, &readTorrentInfos, m_backgroundReadBytes, m_readPool);
    R infos = co_await read;
    if (!self)
        co_return R(clientClosed());
    co_return infos;
}

QCoro::Task<TransmissionClient::Result<QList<TransmissionClient::TorrentRatio>>>
TransmissionClient::uploadRatios(QStringList hashes) {
    using R = Result<QList<TorrentRatio>>;
    if (hashes.isEmpty())
        co_return R(QList<TorrentRatio>());

    // Asks for two fields only, which keeps the answer much smaller than that of torrentInfos()
    // with its files and trackers.
    QPointer<TransmissionClient> self(this);
    const auto body = co_await exchange(encodedRequest(
        torrentGetRequest(fields(QStringLiteral("hashString"), QStringLiteral("uploadRatio")), hashes)));
    if (!body)
        co_return R(body.error());
    auto read = readAnswerBody(*body, &readUploadRatios, m_backgroundReadBytes, m_readPool);
    R ratios = co_await read;
    if (!self)
        co_return R(clientClosed());
    co_return ratios;
}

QCoro::Task<TransmissionClient::Result<QStringList>> TransmissionClient::allHashes() {
    using R = Result<QStringList>;
    const auto torrents = co_await torrentGet(fields(QStringLiteral("hashString")), std::nullopt);
    if (!torrents)
        co_return R(torrents.error());
    // Hashes are put in lower case, as in TorrentInfo and AddedTorrent, so that they compare equal
    // across all of these calls.
    QStringList hashes;
    for (const QJsonValue& torrent : *torrents) {
        const QJsonValue hash = torrent.toObject().value(QLatin1String("hashString"));
        if (hash.isString())
            hashes.append(hash.toString().toLower());
    }
    co_return R(std::move(hashes));
}

QCoro::Task<TransmissionClient::Result<QSet<QString>>> TransmissionClient::activeItemNames() {
    using R = Result<QSet<QString>>;
    const auto torrents =
        co_await torrentGet(fields(QStringLiteral("name"), QStringLiteral("files")), std::nullopt);
    if (!torrents)
        co_return R(torrents.error());
    // Collects the top-level names that the daemon's torrents take up in their download folders.
    // The torrent's name is included along with its files because a magnet link without metadata
    // lists no files yet.
    QSet<QString> names;
    for (const QJsonValue& value : *torrents) {
        const QJsonObject torrent = value.toObject();
        const QJsonValue name = torrent.value(QLatin1String("name"));
        if (name.isString())
            names.insert(withoutPartSuffix(name.toString()));
        for (const QJsonValue& file : torrent.value(QLatin1String("files")).toArray()) {
            const QJsonValue fileName = file.toObject().value(QLatin1String("name"));
            if (!fileName.isString())
                continue;
            // Only the first component counts: "Show/S01/e1.mkv" gives "Show", and a single file
            // gives its own name. Empty parts are skipped, so a name made of slashes alone leaves
            // no component, which the test below catches before first() is called.
            const QStringList components = fileName.toString().split(u'/', Qt::SkipEmptyParts);
            if (!components.isEmpty())
                names.insert(withoutPartSuffix(components.first()));
        }
    }
    co_return R(std::move(names));
}

QCoro::Task<TransmissionClient::Result<QHash<QString, QString>>> TransmissionClient::downloadDirs() {
    using R = Result<QHash<QString, QString>>;
    const auto torrents = co_await torrentGet(
        fields(QStringLiteral("hashString"), QStringLiteral("downloadDir")), std::nullopt);
    if (!torrents)
        co_return R(torrents.error());
    // A torrent lacking either field is left out, so a hash missing from the result means that its
    // folder is unknown, not that the torrent is gone.
    QHash<QString, QString> dirs;
    for (const QJsonValue& value : *torrents) {
        const QJsonObject torrent = value.toObject();
        const QJsonValue hash = torrent.value(QLatin1String("hashString"));
        const QJsonValue dir = torrent.value(QLatin1String("downloadDir"));
        if (hash.isString() && dir.isString())
            dirs.insert(hash.toString().toLower(), dir.toString());
    }
    co_return R(std::move(dirs));
}

QCoro::Task<> TransmissionClient::setLocation(QStringList hashes, QString folder) {
    if (hashes.isEmpty())
        co_return;
    // The answer is dropped: the caller learns when the request is over, not whether it worked.
    // The other commands that return a plain Task behave the same way.
    co_await rpc(setLocationRequest(hashes, folder));
}

QCoro::Task<> TransmissionClient::reannounce(QString hash) {
    co_await rpc(reannounceRequest(hash));
}

QCoro::Task<> TransmissionClient::addPublicTrackers(QString hash) {
    QPointer<TransmissionClient> self(this);
    // Which form the daemon speaks decides both the read and the write.
    if (!m_rpcVersion) {
        // Sent for its side effect alone: rpc() stores the version it finds in m_rpcVersion. If
        // there is still none afterwards, nothing is read or written.
        co_await rpc(request(sessionGet, QJsonObject()));
        if (!self || !m_rpcVersion)
            co_return;
    }
    const bool hasTrackerList = *m_rpcVersion >= trackerListVersion;

    const QString field = hasTrackerList ? QStringLiteral("trackerList") : QStringLiteral("trackers");
    const auto torrents = co_await torrentGet(fields(field), QStringList(hash));
    // Without the torrent's own list nothing is written: its trackers must never be replaced.
    if (!self || !torrents || torrents->isEmpty())
        co_return;
    const QJsonValue own = torrents->first().toObject().value(field);

    QString base;
    if (hasTrackerList) {
        if (!own.isString())
            co_return;
        // Line ends around the list are removed so that exactly one empty line separates it from
        // the first tracker added below.
        base = own.toString().trimmed();
    } else {
        if (!own.isArray())
            co_return;
        QStringList announces;
        for (const QJsonValue& tracker : own.toArray()) {
            const QJsonValue announce = tracker.toObject().value(QLatin1String("announce"));
            if (announce.isString())
                announces.append(announce.toString());
        }
        // The older form, an array of objects, is brought into the same one-text shape so that a
        // single search serves both.
        base = announces.join(u'\n').trimmed();
    }

    // A tracker counts as present when its address appears anywhere in the torrent's own list.
    QStringList missing;
    for (const QString& tracker : std::as_const(m_publicTrackers))
        if (!base.contains(tracker))
            missing.append(tracker);
    // With nothing to add no request is sent, so calling this again for the same torrent leaves
    // its trackers alone.
    if (missing.isEmpty())
        co_return;

    QJsonObject set;
    if (hasTrackerList) {
        // One tracker per tier: tiers are separated by an empty line.
        QString list = base;
        // Setting "trackerList" replaces the whole list, which is why the text starts from the
        // torrent's own. A list holding A with B and C missing becomes A, B and C with an empty
        // line between each; an empty list starts directly with B.
        for (const QString& tracker : std::as_const(missing))
            list += (list.isEmpty() ? QString() : QStringLiteral("\n\n")) + tracker;
        set = trackerSetRequest(hash, QStringLiteral("trackerList"), list);
    } else {
        // Older daemons put each added address in a tier of its own after the existing ones.
        set = trackerSetRequest(hash, QStringLiteral("trackerAdd"), QJsonArray::fromStringList(missing));
    }
    co_await rpc(set);
}

// With deleteLocalData the daemon deletes the downloaded files too; without it they stay in the
// folder and only the torrent is removed.
QCoro::Task<> TransmissionClient::remove(QString hash, bool deleteLocalData) {
    co_await rpc(removeRequest(hash, deleteLocalData));
}

QCoro::Task<> TransmissionClient::enableQueueStall() {
    co_await rpc(queueStallRequest());
}

// Sets the session-wide limit, not that of one torrent. The limit is sent even when limited is
// false, so the daemon stores the number but does not apply it.
QCoro::Task<> TransmissionClient::setSeedRatio(bool limited, double limit) {
    co_await rpc(seedRatioRequest(limited, limit));
}
