#pragma once

// For the screenshot states of the add flows only: a store whose TMDB is a tiny server on
// 127.0.0.1 answering from canned replies (or never, to show a search under way), and poster
// images drawn here. Nothing leaves the machine.

#include "engine/transmission_engine.h"
#include "model/palette.h"
#include "views/shared/poster_loader.h"
#include "watch/watchlist_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <functional>
#include <memory>

class AddFlowPreview : public QObject {
public:
    // sources: in-process indexes for the store's searches; none by default.
    explicit AddFlowPreview(QObject* parent = nullptr, TorrentIndexList sources = {})
        : QObject(parent), m_server(new QTcpServer(this)) {
        // A new store applies its stored theme; the picture keeps the one it is drawn in.
        const AppTheme theme = Palette::currentTheme();
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
        const QString root = m_dir.path() + QStringLiteral("/root");
        const QString state = m_dir.path() + QStringLiteral("/state");
        QDir().mkpath(root);
        QDir().mkpath(state);
        m_engine = std::make_unique<TransmissionEngine>(m_dir.path() + QStringLiteral("/no-resources"), root, state,
                                                        quint16(1), quint16(1));
        WatchlistStoreOptions options;
        options.stateFolder = state;
        options.defaultRootFolder = root;
        options.clock = [now = m_now] { return *now; };
        options.sources = std::move(sources);
        options.tmdbBase = base() + QStringLiteral("/3");
        options.tvmazeBase = base();
        options.countdownInterval = std::chrono::hours(24);
        options.pollInterval = std::chrono::hours(24);
        options.operations.countdownTick = [] {};
        options.operations.pollDownloads = []() -> QCoro::Task<> { co_return; };
        options.operations.refreshAirInfoNow = []() -> QCoro::Task<> { co_return; };
        options.operations.refreshCalendar = [](bool) {};
        options.operations.startCheckCycle = [](bool) {};
        m_store = std::make_unique<WatchlistStore>(m_engine.get(), std::move(options));
        AppSettings settings = m_store->settings();
        settings.tmdbAPIKey = QStringLiteral("preview");
        settings.theme = theme;
        m_store->setSettings(settings);
        m_posters = new PosterLoader(base(), this);
    }

    WatchlistStore* store() const { return m_store.get(); }
    // Moves the store's clock on, past a pick's arming delay for instance.
    void advanceClock(qint64 seconds) { *m_now = m_now->addSecs(seconds); }
    PosterLoader* posters() const { return m_posters; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()); }

    // JSON replies by path ("/3/search/tv") and query text; an unknown query is never answered.
    void reply(const QString& path, const QString& query, const QByteArray& json) { m_replies[path + u'?' + query] = json; }
    // From now on that query is held unanswered.
    void hold(const QString& path, const QString& query) { m_replies.remove(path + u'?' + query); }

    // A desk behind the floating panels, in the colours of the current theme.
    static QWidget* desk() {
        auto* backdrop = new QWidget;
        backdrop->setAutoFillBackground(true);
        QPalette p = backdrop->palette();
        p.setColor(QPalette::Window,
                   Palette::currentTheme() == AppTheme::light ? QColor(206, 202, 194) : QColor(48, 48, 54));
        backdrop->setPalette(p);
        return backdrop;
    }

    // The desk sized to the panels on it, with a margin.
    static QWidget* fitDesk(QWidget* backdrop) {
        const QRect used = backdrop->childrenRect();
        backdrop->setFixedSize(used.x() + used.width() + 16, used.y() + used.height() + 16);
        return backdrop;
    }

    // Runs the event loop until the condition holds or two seconds have passed.
    static bool waitFor(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(2000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

private:
    void answer(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QUrl url(QString::fromUtf8(first.value(1)));
        const QString path = url.path();
        QByteArray body;
        QByteArray type = "application/json";
        if (path.startsWith(QLatin1String("/t/p/"))) {
            body = posterImage(path);
            type = "image/png";
        } else {
            const QString key = path + u'?' + QUrlQuery(url).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
            if (!m_replies.contains(key))
                return; // held for good
            body = m_replies.value(key);
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    static QByteArray posterImage(const QString& path) {
        QImage image(342, 513, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, image.height());
        const bool film = path.contains(QLatin1String("eraser"));
        gradient.setColorAt(0, film ? QColor(52, 52, 56) : QColor(38, 96, 88));
        gradient.setColorAt(1, film ? QColor(12, 12, 14) : QColor(14, 34, 40));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 40));
        painter.drawEllipse(QPointF(171, 200), 110, 110);
        painter.setBrush(QColor(255, 255, 255, 70));
        painter.drawEllipse(QPointF(171, 200), 55, 55);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QTcpServer* m_server;
    std::shared_ptr<QDateTime> m_now =
        std::make_shared<QDateTime>(QDate(2026, 3, 14), QTime(18, 30), QTimeZone::utc());
    QTemporaryDir m_dir;
    std::unique_ptr<TransmissionEngine> m_engine;
    std::unique_ptr<WatchlistStore> m_store;
    PosterLoader* m_posters = nullptr;
    QHash<QString, QByteArray> m_replies;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
