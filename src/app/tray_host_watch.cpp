/*
 * Answers whether a tray is there now and signals when one may have come. Both questions are put
 * to two independent systems: the session bus for StatusNotifierItem hosts and the X server for
 * XEmbed trays, and either may be absent. The present-state checks ask afresh at each call and
 * block until the answer arrives. Between start() and stop(), bus signals and an X event filter
 * lead to `appeared`, which tells of changes only, so a tray that is already there has to be found
 * with hostPresent().
 */
#include "app/tray_host_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>
#include <functional>

#include <xcb/xcb.h>

namespace {

// Limits how long the property read below may hold up the calling thread.
constexpr int kBusTimeoutMs = 1000;

// The X connection Qt uses, and the screen number of the display; none off X.
struct X11Screen {
    xcb_connection_t* connection = nullptr;
    int number = 0;
};

// An empty result stands for "not on X", and callers test its connection before any request.
X11Screen x11Screen() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!app || !app->connection())
        return {};
    X11Screen screen{app->connection(), 0};
    // ":0", ":0.1", "host:0.1": the screen follows the dot after the display number.
    const QString display = qEnvironmentVariable("DISPLAY");
    // With "host:0.1" this leaves "0.1", and the part after the dot gives screen 1. With ":0"
    // there is no dot and the screen stays 0. The last colon is taken, so colons within the host
    // part do no harm.
    const QString afterColon = display.mid(display.lastIndexOf(u':') + 1);
    const qsizetype dot = afterColon.indexOf(u'.');
    if (dot >= 0)
        screen.number = afterColon.mid(dot + 1).toInt();
    return screen;
}

// The 0 asks the server to create the atom if it does not exist. A tray's selection can thus be
// named, and later matched, before any tray has run. Waits for the server's reply, which the
// caller of xcb must free.
xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

QByteArray traySelectionName(int screen) {
    return QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(screen);
}

// Screens can only be reached by stepping through the list. A number past its end gives no window,
// which start() takes as a reason not to watch X.
xcb_window_t rootWindow(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == number)
            return it.data->root;
    }
    return XCB_WINDOW_NONE;
}

} // namespace

// A tray manager announces itself with a MANAGER client message on the root window (sent to
// clients that listen for structure changes there).
class TrayHostWatch::XEmbedFilter : public QAbstractNativeEventFilter {
public:
    XEmbedFilter(xcb_atom_t manager, xcb_atom_t selection, std::function<void()> onManager)
        : m_manager(manager), m_selection(selection), m_onManager(std::move(onManager)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client, as MANAGER messages are: 161 & 0x7f is
        // 33, a client message. Without the mask they would not match.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        // The second data word names the selection that was taken, so managers of other selections
        // or of another screen's tray are passed over.
        if (client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection)
            m_onManager();
        // The event is only observed; returning true would keep it from Qt.
        return false;
    }

private:
    xcb_atom_t m_manager;
    xcb_atom_t m_selection;
    std::function<void()> m_onManager;
};

TrayHostWatch::TrayHostWatch(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

TrayHostWatch::~TrayHostWatch() {
    stop();
}

// The bus is asked first, and the X server only if no host is found there.
bool TrayHostWatch::hostPresent() const {
    return statusNotifierHostPresent() || xembedTrayPresent();
}

bool TrayHostWatch::statusNotifierHostPresent() const {
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QString service = QString::fromLatin1(kWatcherService);
    // A failed call yields false here, the same as a name nobody owns.
    if (!m_bus.interface()->isServiceRegistered(service).value())
        return false;
    // A watcher without a host shows nothing.
    QDBusMessage get = QDBusMessage::createMethodCall(service, QString::fromLatin1(kWatcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // The watcher's interface bears the same name as its service, so one string serves for both.
    get << service << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // The property arrives wrapped in a variant. A reply of another type unwraps to an invalid
    // one, which reads as false.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// A running tray owns the selection of its screen, such as _NET_SYSTEM_TRAY_S0 for screen 0, so an
// owner is enough to prove it.
bool TrayHostWatch::xembedTrayPresent() const {
    const X11Screen screen = x11Screen();
    if (!screen.connection)
        return false;
    const xcb_atom_t selection = internAtom(screen.connection, traySelectionName(screen.number));
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(screen.connection, xcb_get_selection_owner(screen.connection, selection), nullptr);
    if (!reply)
        return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void TrayHostWatch::start() {
    if (m_watching)
        return;
    // Set before the steps that can return early, so that stop() also undoes a start that only got
    // as far as the bus.
    m_watching = true;
    const QString service = QString::fromLatin1(kWatcherService);
    if (m_bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::onHostRegistered);
        m_serviceWatcher = watcher;
        // A watcher that was there before its host.
        m_bus.connect(QString(), QString::fromLatin1(kWatcherPath), service,
                      QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    }
    const X11Screen screen = x11Screen();
    if (!screen.connection)
        return;
    const xcb_atom_t manager = internAtom(screen.connection, QByteArrayLiteral("MANAGER"));
    const xcb_atom_t selection = internAtom(screen.connection, traySelectionName(screen.number));
    const xcb_window_t root = rootWindow(screen.connection, screen.number);
    if (manager == XCB_ATOM_NONE || selection == XCB_ATOM_NONE || root == XCB_WINDOW_NONE)
        return;
    // Qt listens for structure changes on the root window already; made sure of, keeping its mask.
    if (xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            screen.connection, xcb_get_window_attributes(screen.connection, root), nullptr)) {
        // Changing the event mask replaces this client's whole selection on the window. The old
        // bits are therefore read first and kept, or Qt would stop getting its own root window
        // events.
        const quint32 mask = attributes->your_event_mask;
        std::free(attributes);
        if (!(mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            const quint32 values[] = {mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
            xcb_change_window_attributes(screen.connection, root, XCB_CW_EVENT_MASK, values);
            // No reply is awaited for the change, so without a flush it could sit in the output
            // buffer.
            xcb_flush(screen.connection);
        }
    }
    m_xembed = std::make_unique<XEmbedFilter>(manager, selection, [this] {
        // Later: the filter runs inside Qt's event dispatch.
        QMetaObject::invokeMethod(this, &TrayHostWatch::appeared, Qt::QueuedConnection);
    });
    // The application does not take ownership of the filter, and it must exist by now.
    QCoreApplication::instance()->installNativeEventFilter(m_xembed.get());
}

// Harmless when nothing is being watched, which lets the destructor call it unconditionally. An
// `appeared` already queued by the filter can still arrive afterwards.
void TrayHostWatch::stop() {
    if (!m_watching)
        return;
    m_watching = false;
    delete m_serviceWatcher;
    m_serviceWatcher = nullptr;
    if (m_bus.isConnected()) {
        const QString service = QString::fromLatin1(kWatcherService);
        // The arguments must equal those given to connect() in start(), or the subscription stays.
        m_bus.disconnect(QString(), QString::fromLatin1(kWatcherPath), service,
                         QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    }
    if (m_xembed) {
        // The application may already be gone when the destructor runs.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(m_xembed.get());
        m_xembed.reset();
    }
}

// Reached both when the watcher's name appears and when a host registers with it, so `appeared`
// can come twice for one desktop start, the first time with no host yet.
void TrayHostWatch::onHostRegistered() {
    Q_EMIT appeared();
}
