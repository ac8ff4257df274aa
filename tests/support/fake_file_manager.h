#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

// A file manager (org.freedesktop.FileManager1 at /org/freedesktop/FileManager1) on a test's own
// bus that records the items it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(QDBusConnection connection, QObject* parent = nullptr);
    ~FakeFileManager() override;

    // Takes the name and serves the object; false when that failed.
    bool claim();
    // Each ShowItems call's list of URIs, in order.
    const QList<QStringList>& shownItems() const { return m_shown; }

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId);

private:
    QDBusConnection m_connection;
    QList<QStringList> m_shown;
    bool m_claimed = false;
};
