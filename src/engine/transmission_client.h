#pragma once

#include "engine/torrent_info.h"
#include "model/magnet.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

class QThreadPool;

// HTTP Basic credentials for the daemon's RPC. Never written to a log.
struct TransmissionCredentials {
    QString userName;
    QString password;

    bool isEmpty() const { return userName.isEmpty() && password.isEmpty(); }
    // The value of an HTTP "Authorization" header: "Basic " and base64 of "user:password" in UTF-8.
    QByteArray basicAuthorization() const {
        return "Basic " + (userName.toUtf8() + ':' + password.toUtf8()).toBase64();
    }
};

// Where and how the client reaches the daemon. Every field has the built-in value as default.
struct TransmissionClientOptions {
    static constexpr quint16 defaultPort = 9098;

    QString address = QStringLiteral("127.0.0.1");
    quint16 port = defaultPort;
    QString path = QStringLiteral("/transmission/rpc");
    TransmissionCredentials credentials;
    // Inactivity limit of one exchange.
    std::chrono::milliseconds timeout{5000};
    // Limit on one whole call, its session-id retry included: an answer that trickles in must
    // not hold a caller for ever. Zero for none.
    std::chrono::milliseconds deadline{30000};
    // The process id of the daemon that must hold the socket listening on the port (0 while none
    // runs). Asked as each request is handed over; once the request has its connection, and
    // before its first byte, the far end of that connection must be the daemon's, else nothing
    // is sent over it, so the credentials reach no one else. Unset: every request goes out (a
    // daemon or a fake server that a test started itself).
    std::function<qint64()> daemonProcess;
    // What addPublicTrackers adds where missing, in this order. Tests replace the built-in
    // list with loopback addresses so that the daemon never scrapes a real tracker.
    QStringList publicTrackers = ::publicTrackers();
    // Answers of at least this many bytes are read (JSON and torrent values) on a pool thread,
    // so that listing every torrent does not hold up the event loop.
    qsizetype backgroundReadBytes = 64 * 1024;
    // Where those answers are read; none for the client's own small pool.
    QThreadPool* readPool = nullptr;
};

// The one object that speaks the download daemon's JSON-RPC. Several calls may be in flight at
// once; the only state that changes is the session id and the probed RPC version, both on the
// client's thread. Large answers are read on a pool thread, from nothing but their bytes.
class TransmissionClient : public QObject {
    Q_OBJECT
public:
    using Credentials = TransmissionCredentials;
    using Options = TransmissionClientOptions;
    using TorrentInfo = ::TorrentInfo;
    using StallReason = ::StallReason;

    // A failed call. Callers only learn that the daemon was not usable this time; the kind
    // and message are for logs.
    class RPCError {
    public:
        enum class Kind {
            badStatus,       // an HTTP status other than 200 (or a 200 whose JSON is no object)
            badPayload,      // the answer lacks what the operation reads, or is too large
            handshakeFailed, // 409 twice, or 409 without a session id
            transport,       // nobody answered: refused, reset, timed out
            invalidJson,     // a 200 whose body is no JSON
            refused,         // the daemon's "result" was a failure (its text is the message)
            badLink,         // not a magnet link that may be handed to the daemon; nothing was sent
            foreignListener, // another program holds the port or the connection; nothing was sent
        };

        RPCError(Kind kind, QString message = {}, int status = 0)
            : m_kind(kind), m_message(std::move(message)), m_status(status) {}

        Kind kind() const { return m_kind; }
        // The HTTP status for badStatus, else 0.
        int status() const { return m_status; }
        const QString& message() const { return m_message; }
        // One line for a log or an activity entry.
        QString description() const;

    private:
        Kind m_kind;
        QString m_message;
        int m_status;
    };

    // The value of a call that can fail, or its error.
    template <typename T> class Result {
    public:
        // An unfinished call (QCoro::waitFor needs a default); reads as a failure.
        Result()
            : m_value(std::in_place_index<1>, RPCError::Kind::transport, QStringLiteral("no answer yet")) {}
        Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
        Result(RPCError error) : m_value(std::in_place_index<1>, std::move(error)) {}

        bool ok() const { return m_value.index() == 0; }
        explicit operator bool() const { return ok(); }
        // Only valid when ok().
        const T& value() const& { return std::get<0>(m_value); }
        T& value() & { return std::get<0>(m_value); }
        T&& value() && { return std::get<0>(std::move(m_value)); }
        const T& operator*() const& { return value(); }
        T& operator*() & { return value(); }
        const T* operator->() const { return &value(); }
        // Only valid when !ok().
        const RPCError& error() const { return std::get<1>(m_value); }

    private:
        std::variant<T, RPCError> m_value;
    };

    static constexpr quint16 defaultPort = Options::defaultPort;
    // RPC version from which torrents take and give their trackers as one "trackerList" text.
    static constexpr int trackerListVersion = 17;

    explicit TransmissionClient(Options options, QObject* parent = nullptr);
    explicit TransmissionClient(QObject* parent = nullptr);

    // http://<address>:<port><path>; never holds the credentials.
    QUrl rpcURL() const { return m_rpcURL; }
    // The last id the daemon handed out; empty until the first 409.
    QByteArray sessionID() const { return m_sessionID; }
    // "rpc-version" of the daemon, known after the first successful "session-get".
    std::optional<int> rpcVersion() const { return m_rpcVersion; }
    // Credentials for the requests from now on.
    void setCredentials(const Credentials& credentials);

    // Who listens on the port, judged against the options' daemon process.
    enum class Listener {
        unchecked, // the options name no daemon process
        nobody,
        daemon,
        another,
    };
    Listener listener() const;

    // Sends one request ({"method": ..., "arguments": {...}}) and gives the whole answer object.
    // Handles the session-id handshake (one resend after a 409). The answer's "result" is not
    // looked at here.
    QCoro::Task<Result<QJsonObject>> rpc(QJsonObject request);

    // Adds a magnet link; gives the daemon's hash of the torrent (lower case), also when the
    // daemon already had it, or none when the daemon names no torrent. Fails for a link that
    // isAcceptableMagnetLink refuses (nothing is sent) and when the daemon refuses the add. The
    // link is sent as rebuiltMagnetLink gives it.
    QCoro::Task<Result<std::optional<QString>>> addMagnet(QUrl link, QString downloadDir, bool paused);
    // What an add gave: the hash as addMagnet gives it, and whether the daemon had the torrent
    // before this add.
    struct AddedTorrent {
        std::optional<QString> hash;
        bool alreadyThere = false;
    };
    // addMagnet, telling also whether the torrent was there already.
    QCoro::Task<Result<AddedTorrent>> addTorrent(QUrl link, QString downloadDir, bool paused);
    // The state of the given torrents, in the daemon's order; unknown hashes are left out.
    QCoro::Task<Result<QList<TorrentInfo>>> torrentInfos(QStringList hashes);
    // A torrent's hash (lower case) and upload ratio (never negative), nothing else.
    struct TorrentRatio {
        QString hash;
        double uploadRatio = 0;
    };
    // The upload ratios of the given torrents, in the daemon's order; unknown hashes are left
    // out and an empty list makes no request. Asks for two fields only: it runs on every poll.
    QCoro::Task<Result<QList<TorrentRatio>>> uploadRatios(QStringList hashes);
    // Lower-cased hashes of every torrent of the daemon.
    QCoro::Task<Result<QStringList>> allHashes();
    // The top-level names the daemon's torrents occupy in their folders, ".part" removed.
    QCoro::Task<Result<QSet<QString>>> activeItemNames();
    // Lower-cased hash to the torrent's download folder.
    QCoro::Task<Result<QHash<QString, QString>>> downloadDirs();

    // The writing operations below ignore every failure: callers cannot tell and do not retry.

    // Tells the daemon to look for the torrents' data in another folder; nothing is moved.
    QCoro::Task<> setLocation(QStringList hashes, QString folder);
    QCoro::Task<> reannounce(QString hash);
    // Adds the public trackers the torrent lacks, each as a tier of its own after its own trackers,
    // which are never touched.
    QCoro::Task<> addPublicTrackers(QString hash);
    QCoro::Task<> remove(QString hash, bool deleteLocalData);
    // Lets the daemon pass over a download that has moved nothing for 5 minutes.
    QCoro::Task<> enableQueueStall();
    QCoro::Task<> setSeedRatio(bool limited, double limit);

    // Stall classification, for callers that hold the client's names.
    static std::optional<qint64> seedsSeen(const QJsonArray& trackerStats) {
        return ::seedsSeen(trackerStats);
    }
    static std::optional<StallReason> stallReason(const QJsonArray& trackerStats, qint64 peersConnected,
                                                  qint64 rateDownload) {
        return ::stallReason(trackerStats, peersConnected, rateDownload);
    }

private:
    // The body of a 200 answer, after the session-id handshake; the failures of rpc() before
    // the body is read.
    QCoro::Task<Result<QByteArray>> exchange(QByteArray body);
    // The "torrents" of a "torrent-get" answer; every torrent when ids is none.
    QCoro::Task<Result<QJsonArray>> torrentGet(QStringList fields, std::optional<QStringList> ids);

    QUrl m_rpcURL;
    QByteArray m_authorization; // the whole header value, or empty
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_deadline;
    std::function<qint64()> m_daemonProcess;
    QStringList m_publicTrackers;
    QByteArray m_sessionID;
    std::optional<int> m_rpcVersion;
    qsizetype m_backgroundReadBytes;
    QThreadPool* m_readPool;
};
