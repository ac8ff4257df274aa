#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A temporary state folder and root folder for one test, removed with the object.
class TestFolders {
public:
    TestFolders() {
        QDir(m_dir.path()).mkpath(QStringLiteral("state"));
        QDir(m_dir.path()).mkpath(QStringLiteral("root"));
    }
    bool isValid() const { return m_dir.isValid(); }
    QString base() const { return m_dir.path(); }
    QString state() const { return m_dir.path() + QStringLiteral("/state"); }
    QString root() const { return m_dir.path() + QStringLiteral("/root"); }
    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

private:
    QTemporaryDir m_dir;
};
