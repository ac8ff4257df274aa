#include "watch/watchlist_store.h"

#include "engine/transmission_engine.h"
#include "model/byte_count.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every walk here is relative to an open folder and never follows a link: an entry of the working
// folder may be a link to anywhere, and its removal must only ever unlink the link itself.

namespace {

// Names stay the bytes the folder gave: a name that is not valid UTF-8 would come back as
// another name once decoded and encoded again.
struct TidyEntry {
    QByteArray name;
    qint64 bytes = 0;
};

struct TidyOutcome {
    qsizetype removed = 0;
    qint64 bytes = 0;
};

QList<QByteArray> namesInDir(DIR* dir) {
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    return names;
}

qint64 sizeAt(int folder, const QByteArray& name) {
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return static_cast<qint64>(st.st_size);
    if (!S_ISDIR(st.st_mode))
        return 0;
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 total = 0;
    for (const QByteArray& child : namesInDir(dir))
        total += sizeAt(::dirfd(dir), child);
    ::closedir(dir);
    return total;
}

bool isGone(int folder, const QByteArray& name) {
    struct stat st {};
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Removes the entry and, for a real folder, everything in it; links are unlinked, not followed.
void removeAt(int folder, const QByteArray& name) {
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(folder, name.constData(), 0);
        return;
    }
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    for (const QByteArray& child : namesInDir(dir))
        removeAt(::dirfd(dir), child);
    ::closedir(dir);
    ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
}

// The working folder itself, opened only when it is a real folder and not a link to one.
int openWorkingFolder(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QString tidyKey(const QString& name) {
    static const QString suffix = QStringLiteral(".part");
    return name.endsWith(suffix) ? name.chopped(suffix.size()) : name;
}

// What the tidy never offers: the names of the daemon's torrents, and the names the history
// gives its downloads, whose files may be all the user has of a download the daemon no longer
// lists. A record names them twice: by the index listing's title, which may differ from the
// files' names, and by the torrent's own name once the daemon told it.
struct KeptNames {
    QSet<QString> daemon;
    QSet<QString> releases;
    QSet<QString> torrents;
};

bool isLeftover(const QByteArray& name, const KeptNames& kept) {
    if (name.startsWith('.'))
        return false;
    const QString key = tidyKey(QFile::decodeName(name));
    if (kept.daemon.contains(key) || kept.releases.contains(key) || kept.torrents.contains(key))
        return false;
    // A torrent of one file is named after the file: the release name and its extension.
    const qsizetype dot = key.lastIndexOf(u'.');
    const qsizetype extension = key.size() - dot - 1;
    if (dot <= 0 || extension < 1 || extension > 4)
        return true;
    for (qsizetype i = dot + 1; i < key.size(); ++i)
        if (!key[i].isLetterOrNumber())
            return true;
    return !kept.releases.contains(key.left(dot));
}

QList<TidyEntry> listLeftovers(const QString& folder, const KeptNames& kept) {
    QList<TidyEntry> entries;
    const int fd = openWorkingFolder(folder);
    if (fd < 0)
        return entries;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    for (const QByteArray& name : namesInDir(dir))
        if (isLeftover(name, kept))
            entries.append(TidyEntry{name, sizeAt(::dirfd(dir), name)});
    ::closedir(dir);
    return entries;
}

TidyOutcome removeLeftovers(const QString& folder, const QList<QByteArray>& names, const KeptNames& kept) {
    TidyOutcome outcome;
    const int fd = openWorkingFolder(folder);
    if (fd < 0)
        return outcome;
    for (const QByteArray& name : names) {
        // The daemon may have started a torrent of this name since the plan was made.
        if (!isLeftover(name, kept) || name.isEmpty() || name.contains('/') || name == "..")
            continue;
        const qint64 bytes = sizeAt(fd, name);
        removeAt(fd, name);
        if (isGone(fd, name)) {
            ++outcome.removed;
            outcome.bytes += bytes;
        }
    }
    ::close(fd);
    return outcome;
}

// A file URL that keeps the path's bytes as they are, valid UTF-8 or not; for a valid name it
// equals QUrl::fromLocalFile.
QUrl urlOfBytes(const QByteArray& path) {
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray bytesOfUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QFuture<qint64> measureLater(const QString& folder) {
    return QtConcurrent::run([folder] { return WatchlistStore::itemSize(QUrl::fromLocalFile(folder)); });
}

QFuture<QList<TidyEntry>> listLater(const QString& folder, const KeptNames& kept) {
    return QtConcurrent::run([folder, kept] { return listLeftovers(folder, kept); });
}

QFuture<TidyOutcome> removeLater(const QString& folder, const QList<QByteArray>& names,
                                 const KeptNames& kept) {
    return QtConcurrent::run([folder, names, kept] { return removeLeftovers(folder, names, kept); });
}

KeptNames keptNames(QSet<QString> daemon, const QList<DownloadRecord>& history) {
    KeptNames kept{std::move(daemon), {}, {}};
    kept.releases.reserve(history.size());
    for (const DownloadRecord& record : history) {
        if (!record.title.isEmpty())
            kept.releases.insert(record.title);
        if (record.torrentName && !record.torrentName->isEmpty())
            kept.torrents.insert(*record.torrentName);
    }
    return kept;
}

QByteArray childName(const QUrl& item, const QString& folder) {
    const QByteArray path = bytesOfUrl(item);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0 || path.left(slash) != QFile::encodeName(QDir::cleanPath(folder)))
        return {};
    return path.mid(slash + 1);
}

} // namespace

qint64 WatchlistStore::itemSize(const QUrl& item) {
    const QString path = QDir::cleanPath(item.toLocalFile());
    if (path.isEmpty())
        return 0;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    if (name.isEmpty()) // the root folder itself
        return 0;
    const int fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const qint64 total = sizeAt(fd, QFile::encodeName(name));
    ::close(fd);
    return total;
}

void WatchlistStore::refreshWorkingFolderSize() {
    if (m_engine)
        measureWorkingFolder(m_engine->downloadDir());
}

QCoro::Task<> WatchlistStore::measureWorkingFolder(QString folder) {
    QPointer<WatchlistStore> self(this);
    const qint64 bytes = co_await measureLater(folder);
    if (self)
        setWorkingFolderSizeLabel(fileSizeText(bytes));
}

QCoro::Task<std::optional<WorkingTidyPlan>> WatchlistStore::planWorkingTidy() {
    QPointer<WatchlistStore> self(this);
    const auto own = co_await isOwnDaemon();
    if (!self || !own || !*own)
        co_return std::nullopt;
    // Until the daemon has loaded its torrents, every download's files would look left over.
    const auto loaded = co_await loadedTorrents();
    if (!self || loaded.outcome != LoadedTorrents::Outcome::loaded)
        co_return std::nullopt;
    const auto names = co_await m_transmission->activeItemNames();
    if (!self || !names)
        co_return std::nullopt;
    const QString folder = m_engine->downloadDir();
    const KeptNames kept = keptNames(*names, m_history.records());
    const QList<TidyEntry> entries = co_await listLater(folder, kept);
    const QByteArray folderBytes = QFile::encodeName(QDir::cleanPath(folder));
    WorkingTidyPlan plan;
    for (const TidyEntry& entry : entries) {
        plan.items.append(urlOfBytes(folderBytes + '/' + entry.name));
        plan.bytes += entry.bytes;
    }
    co_return plan;
}

QCoro::Task<> WatchlistStore::tidyWorkingFolder(WorkingTidyPlan confirmed) {
    QPointer<WatchlistStore> self(this);
    const QString notResponding =
        QStringLiteral("Couldn’t tidy the working folder — the download engine isn’t responding");
    const auto fresh = co_await planWorkingTidy();
    if (!self)
        co_return;
    if (!fresh) {
        log(notResponding, ActivityEntry::Kind::error);
        co_return;
    }
    // Only what the user saw and what is still a leftover now.
    const QString folder = m_engine->downloadDir();
    QList<QByteArray> names;
    for (const QUrl& item : std::as_const(confirmed.items)) {
        const QByteArray name = childName(item, folder);
        if (!name.isEmpty() && fresh->items.contains(item) && !names.contains(name))
            names.append(name);
    }

    TidyOutcome outcome;
    if (!names.isEmpty()) {
        const auto daemonNames = co_await m_transmission->activeItemNames();
        if (!self)
            co_return;
        if (!daemonNames) {
            log(notResponding, ActivityEntry::Kind::error);
            co_return;
        }
        const KeptNames kept = keptNames(*daemonNames, m_history.records());
        outcome = co_await removeLater(folder, names, kept);
        if (!self)
            co_return;
    }
    if (outcome.removed > 0)
        log(QStringLiteral("Tidied the working folder — removed %1 leftover item%2 (%3)")
                .arg(outcome.removed)
                .arg(outcome.removed == 1 ? QString() : QStringLiteral("s"), fileSizeText(outcome.bytes)),
            ActivityEntry::Kind::check);
    else
        log(QStringLiteral("Working folder is already tidy"), ActivityEntry::Kind::check);
    refreshWorkingFolderSize();
}
