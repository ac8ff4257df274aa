#include "app/notifier.h"

#include "model/json_values.h"

#include <QCoroDBus>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notificationsCall(const QString& destination, const QString& method) {
    return QDBusMessage::createMethodCall(destination, Notifier::objectPath(), interfaceName, method);
}

// A link from a notification is opened only when it is a plain web address: anything else (files,
// custom schemes that start programs) could do harm when a crafted name ends up in the link.
std::optional<QUrl> webLink(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return std::nullopt;
    return url;
}

std::optional<QUuid> idFrom(const NotificationUserInfo& userInfo, const QString& key) {
    const auto it = userInfo.constFind(key);
    return it == userInfo.cend() ? std::nullopt : JsonValues::parseUuid(*it);
}

} // namespace

Notifier::Notifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    m_bus.connect(serviceName(), objectPath(), interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(serviceName(), objectPath(), interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    m_ownerWatcher =
        new QDBusServiceWatcher(serviceName(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &Notifier::onServiceOwnerChanged);
}

Notifier::~Notifier() = default;

void Notifier::post(const QString& title, const QString& body, const NotificationUserInfo& userInfo,
                    bool withSound) {
    ++m_sending;
    send(title, body, userInfo, withSound);
}

void Notifier::finishSending(std::chrono::milliseconds limit) {
    if (m_sending == 0 || m_finishing)
        return;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    m_finishing = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_finishing = nullptr;
}

QCoro::Task<> Notifier::send(QString title, QString body, NotificationUserInfo userInfo, bool withSound) {
    QPointer<Notifier> self(this);
    co_await deliver(std::move(title), std::move(body), std::move(userInfo), withSound);
    if (!self)
        co_return;
    if (--m_sending == 0 && m_finishing)
        m_finishing->quit();
}

QCoro::Task<> Notifier::deliver(QString title, QString body, NotificationUserInfo userInfo, bool withSound) {
    QPointer<Notifier> self(this);
    // The body is escaped only for a server that reads markup in it; the others show entities as
    // they are. The notification goes to the very server that answered, so the two agree.
    const QDBusPendingCall capabilitiesCall =
        m_bus.asyncCall(notificationsCall(serviceName(), QStringLiteral("GetCapabilities")));
    const QDBusMessage capabilities = co_await capabilitiesCall;
    if (!self || capabilities.type() != QDBusMessage::ReplyMessage)
        co_return;
    const QString server = capabilities.service();
    const bool markup =
        capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));

    QVariantMap hints;
    if (withSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage notify = notificationsCall(server, QStringLiteral("Notify"));
    notify << QStringLiteral("Glimmerfen") << uint(0) << QString() << title
           << (markup ? body.toHtmlEscaped() : body)
           << QStringList{QStringLiteral("default"), QStringLiteral("Open Glimmerfen")} << hints
           << qint32(-1);
    const QDBusPendingCall notifyCall = m_bus.asyncCall(notify);
    const QDBusMessage reply = co_await notifyCall;
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.service() != server)
        co_return;
    const QVariant id = reply.arguments().value(0);
    if (id.metaType() != QMetaType::fromType<uint>())
        co_return;
    m_posted.insert(id.toUInt(), Shown{server, userInfo});
}

void Notifier::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message) {
    if (actionKey != QStringLiteral("default"))
        return;
    const auto it = m_posted.constFind(id);
    if (it == m_posted.cend() || it->server != message.service())
        return;
    // Servers close a clicked notification right after the click, before the check below has
    // its answer: what the click is about is taken now.
    acceptClick(it->userInfo, message.service());
}

QCoro::Task<> Notifier::acceptClick(NotificationUserInfo userInfo, QString sender) {
    QPointer<Notifier> self(this);
    // A signal is a broadcast that anyone on the bus can send: take it only from the program that
    // owns the notification service now.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
        << serviceName();
    const QDBusPendingCall ownerCall = m_bus.asyncCall(ask);
    const QDBusMessage owner = co_await ownerCall;
    if (!self || owner.type() != QDBusMessage::ReplyMessage ||
        owner.arguments().value(0).toString() != sender)
        co_return;
    handleResponse(userInfo);
}

void Notifier::onNotificationClosed(uint id, uint, const QDBusMessage& message) {
    const auto it = m_posted.find(id);
    if (it != m_posted.end() && it->server == message.service())
        m_posted.erase(it);
}

void Notifier::onServiceOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    // Ids belong to the server that gave them; a new server counts from the start again.
    m_posted.removeIf([&](const QHash<uint, Shown>::iterator it) { return it->server != newOwner; });
}

void Notifier::handleResponse(const NotificationUserInfo& userInfo) {
    const auto link = userInfo.constFind(QStringLiteral("openURL"));
    if (link != userInfo.cend()) {
        if (const auto url = webLink(*link)) {
            if (m_openUrl)
                m_openUrl(*url);
            return;
        }
    }
    const std::optional<QUuid> showID = idFrom(userInfo, QStringLiteral("showID"));
    const std::optional<QUuid> movieID = idFrom(userInfo, QStringLiteral("movieID"));
    // onTap is read when the queued call runs, not now.
    QMetaObject::invokeMethod(
        this,
        [this, showID, movieID] {
            if (onTap)
                onTap(showID, movieID);
        },
        Qt::QueuedConnection);
}
