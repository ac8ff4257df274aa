#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

// Whether the desktop has somewhere to put a tray item, and word when such a place appears: a
// StatusNotifierItem host (the watcher's name on the session bus, with a host registered) or an
// XEmbed tray (the manager selection of the X screen).
//
// Asked before Qt is: Qt decides once whether the bus has a host and keeps that answer, so asking
// it while there is none would keep a host that starts later from ever being used.
class TrayHostWatch : public QObject {
    Q_OBJECT

public:
    static constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

    explicit TrayHostWatch(QDBusConnection bus, QObject* parent = nullptr);
    ~TrayHostWatch() override;

    bool hostPresent() const;
    bool statusNotifierHostPresent() const;
    bool xembedTrayPresent() const;

    // Starts watching for a host; `appeared` follows each time one may have come.
    void start();
    void stop();

Q_SIGNALS:
    void appeared();

private Q_SLOTS:
    void onHostRegistered();

private:
    class XEmbedFilter;

    QDBusConnection m_bus;
    bool m_watching = false;
    QObject* m_serviceWatcher = nullptr;
    std::unique_ptr<XEmbedFilter> m_xembed;
};
