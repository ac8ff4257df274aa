#include "engine/episode_sorter.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNameBytes = 255;

QByteArray encodedPath(const QString& path) {
    return QFile::encodeName(path);
}

bool sorterItemExists(const QString& path) {
    struct stat st {};
    return ::lstat(encodedPath(path).constData(), &st) == 0;
}

bool isDirectoryNoFollow(const QString& path) {
    struct stat st {};
    return ::lstat(encodedPath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 sizeOrZero(const QString& path) {
    struct stat st {};
    if (::stat(encodedPath(path).constData(), &st) != 0)
        return 0;
    return static_cast<qint64>(st.st_size);
}

QString lastComponent(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    return slash < 0 ? name : name.mid(slash + 1);
}

QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The names in a folder, "." and ".." left out; none, with errno set, when it cannot be read.
std::optional<QStringList> namesInFolder(const QString& folder) {
    DIR* dir = ::opendir(encodedPath(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// The item at path, followed through any link, lies inside folder. A missing item counts as
// inside: whoever uses it then finds nothing there.
bool resolvesInside(const QString& folder, const QString& path) {
    if (!sorterItemExists(path))
        return true;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty() || base.isEmpty())
        return false;
    return resolved.startsWith(base == u"/" ? base : base + u'/');
}

bool lexicallyInside(const QString& base, const QString& path) {
    const QString b = QDir::cleanPath(base);
    return QDir::cleanPath(path).startsWith(b == u"/" ? b : b + u'/');
}

// mkdir -p that reports errno; 0 on success.
int makePath(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    if (::stat(encodedPath(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = clean.lastIndexOf(u'/');
    if (slash > 0) {
        if (const int parentError = makePath(clean.left(slash)))
            return parentError;
    }
    if (::mkdir(encodedPath(clean).constData(), 0755) != 0 && errno != EEXIST)
        return errno;
    if (::stat(encodedPath(clean).constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// rename(2) that never replaces an existing target.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = encodedPath(from);
    const QByteArray t = encodedPath(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: the caller has checked the name is free.
    if (sorterItemExists(to))
        return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

const QString kTemporaryPrefix = QStringLiteral(".glimmerfen-");
const QString kTemporarySuffix = QStringLiteral(".partial");

QString temporaryName(const QString& folder) {
    const quint64 r = QRandomGenerator::system()->generate64();
    return joinPath(folder, kTemporaryPrefix + QString::number(r, 16) + kTemporarySuffix);
}

struct FsFailure {
    QString operation;
    QString path;
    int code = 0;
};

std::optional<FsFailure> removeTree(const QString& path);

// A filing killed part-way leaves its hidden temporary behind; filings run one at a time, so any
// such name in the folder is from an earlier run.
void removeLeftTemporaries(const QString& folder) {
    for (const QString& name : namesInFolder(folder).value_or(QStringList()))
        if (name.startsWith(kTemporaryPrefix) && name.endsWith(kTemporarySuffix))
            removeTree(joinPath(folder, name));
}

// An unnamed file in folder, given a name only once complete, so that a kill leaves nothing. -1
// where the file system has no unnamed files, or /proc is not there to name it from.
int openUnnamed(const QString& folder, mode_t mode) {
    if (::access("/proc/self/fd", X_OK) != 0)
        return -1;
    return ::open(encodedPath(folder).constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
}

// Gives an unnamed file its name; like renameNoReplace, never over an existing item.
int linkUnnamed(int fd, const QString& target) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encodedPath(target).constData(),
                    AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// Between two checks for a stop; a copy stopped part-way ends within a moment.
constexpr size_t kCopyChunk = 64 << 20;

int copyBytes(int in, int out, const EpisodeSorter::Stop* stop) {
    bool useCopyRange = true;
    for (;;) {
        if (stop && stop->requested())
            return ECANCELED;
        if (useCopyRange) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                return errno;
            useCopyRange = false; // the file positions stay where copy_file_range left them
        }
        char buffer[1 << 16];
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(got - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += w;
        }
    }
}

// Gives target its own copy of source's data: a reflink clone when asked and possible, else a
// byte copy. The data goes to a hidden temporary name beside target and takes target's name
// only when complete, so a failed copy never leaves a partial file under the library name. A
// stop taken before the copy has its name leaves nothing.
std::optional<FsFailure> copyFile(const QString& source, const QString& target, bool tryClone,
                                  EpisodeSorter::Stop* stop) {
    const int in = ::open(encodedPath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FsFailure{QStringLiteral("couldn’t open"), source, errno};
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return FsFailure{QStringLiteral("couldn’t read"), source, e};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return FsFailure{QStringLiteral("couldn’t copy"), source, EISDIR};
    }
    const QString folder = QFileInfo(target).absolutePath();
    QString temp; // stays empty for an unnamed file
    int out = openUnnamed(folder, st.st_mode & 0777);
    for (int attempt = 0; attempt < 8 && out < 0; ++attempt) {
        temp = temporaryName(folder);
        out =
            ::open(encodedPath(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return FsFailure{QStringLiteral("couldn’t create"), temp, e};
    }
    int error = 0;
    if (!(tryClone && ::ioctl(out, FICLONE, in) == 0)) {
        error = copyBytes(in, out, stop);
        if (error == 0 && ::fdatasync(out) != 0)
            error = errno;
    }
    ::close(in);
    const bool writing = error == 0 && (!stop || stop->beginWriting());
    if (error == 0 && !writing)
        error = ECANCELED;
    bool linked = false;
    if (error == 0 && temp.isEmpty()) {
        error = linkUnnamed(out, target);
        linked = error == 0;
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && !temp.isEmpty())
        error = renameNoReplace(temp, target);
    if (error != 0) {
        if (writing && !linked && stop)
            stop->writeUndone();
        if (linked || !temp.isEmpty())
            ::unlink(encodedPath(linked ? target : temp).constData());
        return FsFailure{QStringLiteral("couldn’t copy to"), target, error};
    }
    return std::nullopt;
}

// Removes an item and, for a folder, all below it, links never followed. It goes on past what
// cannot be removed and names the first entry that stayed, with its errno.
std::optional<FsFailure> removeTree(const QString& path) {
    std::optional<FsFailure> first;
    const auto note = [&first](const QString& where, int code) {
        if (!first && code != ENOENT)
            first = FsFailure{QStringLiteral("couldn’t remove"), where, code};
    };
    const QByteArray name = encodedPath(path);
    if (!isDirectoryNoFollow(path)) {
        if (::unlink(name.constData()) != 0)
            note(path, errno);
        return first;
    }
    if (const std::optional<QStringList> entries = namesInFolder(path)) {
        for (const QString& entry : *entries)
            if (auto failure = removeTree(joinPath(path, entry)); failure && !first)
                first = failure;
    } else {
        note(path, errno);
    }
    if (::rmdir(name.constData()) != 0)
        note(path, errno);
    return first;
}

// A recursive copy of a folder; links are copied as links, never followed.
std::optional<FsFailure> copyTree(const QString& source, const QString& target) {
    struct stat st {};
    if (::lstat(encodedPath(source).constData(), &st) != 0)
        return FsFailure{QStringLiteral("couldn’t read"), source, errno};
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(4096, '\0');
        const ssize_t n =
            ::readlink(encodedPath(source).constData(), link.data(), static_cast<size_t>(link.size()));
        if (n < 0)
            return FsFailure{QStringLiteral("couldn’t read"), source, errno};
        link.truncate(n);
        if (::symlink(link.constData(), encodedPath(target).constData()) != 0)
            return FsFailure{QStringLiteral("couldn’t create"), target, errno};
        return std::nullopt;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(source, target, false, nullptr);
    if (!S_ISDIR(st.st_mode))
        return std::nullopt; // sockets, fifos: nothing a download holds
    if (::mkdir(encodedPath(target).constData(), (st.st_mode & 0777) | 0700) != 0)
        return FsFailure{QStringLiteral("couldn’t create folder"), target, errno};
    const std::optional<QStringList> entries = namesInFolder(source);
    if (!entries)
        return FsFailure{QStringLiteral("couldn’t read"), source, errno};
    for (const QString& name : *entries) {
        if (auto failure = copyTree(joinPath(source, name), joinPath(target, name)))
            return failure;
    }
    return std::nullopt;
}

// Moves a file or a whole folder; across file systems by copy, then removal of the source. Once
// the copy is whole under its name it is the filed one: a source that cannot be removed
// completely stays as the removal left it, and *leftBehind names the first entry that stayed.
// A stop is taken until the item is given its name in the target's folder.
std::optional<FsFailure> moveItem(const QString& source, const QString& target,
                                  std::optional<FsFailure>* leftBehind, EpisodeSorter::Stop* stop = nullptr) {
    if (stop && !stop->beginWriting())
        return FsFailure{QStringLiteral("couldn’t move"), source, ECANCELED};
    const int error = renameNoReplace(source, target);
    if (error == 0)
        return std::nullopt;
    if (stop)
        stop->writeUndone();
    if (error != EXDEV)
        return FsFailure{QStringLiteral("couldn’t move"), source, error};
    if (!isDirectoryNoFollow(source)) {
        if (auto failure = copyFile(source, target, false, stop))
            return failure;
    } else {
        const QString temp = temporaryName(QFileInfo(target).absolutePath());
        if (auto failure = copyTree(source, temp)) {
            removeTree(temp);
            return failure;
        }
        if (stop && !stop->beginWriting()) {
            removeTree(temp);
            return FsFailure{QStringLiteral("couldn’t move to"), target, ECANCELED};
        }
        if (const int e = renameNoReplace(temp, target)) {
            if (stop)
                stop->writeUndone();
            removeTree(temp);
            return FsFailure{QStringLiteral("couldn’t move to"), target, e};
        }
    }
    // The library copy may be the only whole one left now: it is never taken back.
    *leftBehind = removeTree(source);
    return std::nullopt;
}

EpisodeSorter::SortError toSortError(const FsFailure& f) {
    return EpisodeSorter::SortError::fileSystem(f.operation, f.path, f.code);
}

// Cuts text to at most maxBytes of UTF-8 without splitting a character.
QString capBytes(const QString& text, int maxBytes) {
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString piece = text.mid(i, len);
        const int pieceBytes = static_cast<int>(piece.toUtf8().size());
        if (bytes + pieceBytes > maxBytes)
            break;
        out += piece;
        bytes += pieceBytes;
        i += len;
    }
    return out;
}

bool isTrimmedSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSpaces(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text.at(start)))
        ++start;
    while (end > start && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Embedding and override marks make a name display as another ("evil\u202Evkm.exe").
bool isBidiControl(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isStrippedFromNames(QChar c) {
    return c.category() == QChar::Other_Control || isBidiControl(c);
}

// A file or folder name from a torrent as it may appear in the library.
QString cleanComponent(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (!isStrippedFromNames(c))
            out.append(c);
    if (out.isEmpty() || out == u"." || out == u"..")
        return QStringLiteral("Untitled");
    return out;
}

QString cleanRelativeName(const QString& name) {
    QStringList parts = name.split(u'/');
    for (QString& part : parts)
        part = cleanComponent(part);
    return parts.join(u'/');
}

bool isLinkNoFollow(const QString& path) {
    struct stat st {};
    return ::lstat(encodedPath(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether name, or any folder on its way down from base, is a symbolic link.
bool passesALink(const QString& base, const QString& name) {
    QString path = base;
    for (const QString& part : name.split(u'/')) {
        path = joinPath(path, part);
        if (isLinkNoFollow(path))
            return true;
    }
    return false;
}

// Walks folder without following links: the links below it (as prefix + relative name), and
// whether some name below it would change when cleaned.
void inspectTree(const QString& folder, const QString& prefix, QStringList* links, bool* unclean) {
    for (const QString& name : namesInFolder(folder).value_or(QStringList())) {
        if (cleanComponent(name) != name)
            *unclean = true;
        const QString path = joinPath(folder, name);
        struct stat st {};
        if (::lstat(encodedPath(path).constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            links->append(prefix + name);
        else if (S_ISDIR(st.st_mode))
            inspectTree(path, prefix + name + u'/', links, unclean);
    }
}

std::optional<int> digitsValue(const QString& digits) {
    int value = 0;
    for (const QChar c : digits) {
        const int d = c.digitValue();
        if (d < 0)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// The largest video file of the torrent, by the daemon's sizes where known; the earliest wins a
// tie. Unsafe names never count. Its index in names.
std::optional<qsizetype> chooseVideo(const QStringList& names, const QList<qint64>& sizes,
                                     const QString& downloadDir) {
    std::optional<qsizetype> chosen;
    qint64 chosenSize = -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const QString component = lastComponent(name);
        const qsizetype dot = component.lastIndexOf(u'.');
        if (dot < 0)
            continue;
        if (!EpisodeSorter::videoExtensions().contains(component.mid(dot + 1).toLower()))
            continue;
        if (!EpisodeSorter::isSafeRelativeName(name))
            continue;
        const QString path = joinPath(downloadDir, name);
        if (!resolvesInside(downloadDir, path))
            continue;
        const qint64 size = sizes.value(i, -1) >= 0 ? sizes[i] : sizeOrZero(path);
        if (size > chosenSize) {
            chosen = i;
            chosenSize = size;
        }
    }
    return chosen;
}

// The n-th name the clash rule tries for path: path itself for 1, then "stem n.ext".
QString clashCandidate(const QString& path, int n) {
    if (n <= 1)
        return path;
    const QFileInfo info(path);
    const QString component = info.fileName();
    const qsizetype dot = component.lastIndexOf(u'.');
    const QString stem = dot < 0 ? component : component.left(dot);
    const QString extension = dot < 0 ? QString() : component.mid(dot + 1);
    const QString suffix = u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
    // Keep the name within the file system's limit by shortening the stem.
    const int room = kMaxNameBytes - static_cast<int>(suffix.toUtf8().size());
    return joinPath(info.path(), capBytes(stem, std::max(room, 1)) + suffix);
}

bool readFully(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Whether the library item holds the very bytes of source: the same file, or a regular file
// (never a link) of the same size and content.
bool holdsSameFile(const QString& item, const QString& source) {
    const int a = ::open(encodedPath(item).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (a < 0)
        return false;
    const int b = ::open(encodedPath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (b < 0) {
        ::close(a);
        return false;
    }
    struct stat sa {};
    struct stat sb {};
    bool same = ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
                sa.st_size == sb.st_size;
    if (same && !(sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)) {
        constexpr size_t chunk = 1 << 20;
        std::unique_ptr<char[]> x(new char[chunk]);
        std::unique_ptr<char[]> y(new char[chunk]);
        for (off_t left = sa.st_size; same && left > 0;) {
            const size_t n = static_cast<size_t>(std::min<off_t>(left, chunk));
            same =
                readFully(a, x.get(), n) && readFully(b, y.get(), n) && std::memcmp(x.get(), y.get(), n) == 0;
            left -= static_cast<off_t>(n);
        }
    }
    ::close(a);
    ::close(b);
    return same;
}

// The file an earlier filing of this download named in the library before its outcome was
// recorded: under the noted name, a regular file (never a link) of the daemon's size whose bytes
// give the noted fingerprint. A file that is only like it (same name, same size) is someone
// else's. Only whole copies ever get a name in the library.
std::optional<QString> claimedCopy(const std::optional<FilingClaim>& noted, qint64 size) {
    if (!noted || size < 0 || noted->size != size || noted->fingerprint.isEmpty() || noted->path.isEmpty())
        return std::nullopt;
    struct stat st {};
    if (::lstat(encodedPath(noted->path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size)
        return std::nullopt;
    if (EpisodeSorter::fingerprint(noted->path) != noted->fingerprint)
        return std::nullopt;
    return noted->path;
}

constexpr qint64 kSampleBytes = 64 << 10;
constexpr int kSamples = 16;

// The last part of filing one file: a free name in folder, then move or clone. A name on the
// way that already holds this very file is a filing that ended before it was recorded (a quit,
// a kill): that copy is the filed one, and nothing is written.
EpisodeSorter::Outcome<EpisodeSorter::SortResult> fileInto(const QString& base, const QString& folder,
                                                            const QString& source, const QString& chosenName,
                                                            bool keepSeeding, EpisodeSorter::Stop* stop) {
    const QString wanted = joinPath(folder, cleanComponent(lastComponent(chosenName)));
    QString target;
    for (int n = 1; target.isEmpty(); ++n) {
        const QString candidate = clashCandidate(wanted, n);
        if (!sorterItemExists(candidate))
            target = candidate;
        else if (lexicallyInside(base, candidate) && holdsSameFile(candidate, source))
            return EpisodeSorter::SortResult{candidate, lastComponent(candidate), {}};
    }
    if (!lexicallyInside(base, target))
        return EpisodeSorter::SortError::fileSystem(QStringLiteral("refused to write"), target, EACCES);
    QList<EpisodeSorter::SortError> leftBehind;
    if (auto error = EpisodeSorter::moveOrClone(source, target, keepSeeding, &leftBehind, stop))
        return *error;
    return EpisodeSorter::SortResult{target, lastComponent(target), leftBehind};
}

QString seasonFolderOf(const QString& seriesBase, const QString& seriesFolderName, int season) {
    return joinPath(joinPath(seriesBase, EpisodeSorter::sanitize(seriesFolderName)),
                    QString::asprintf("Season_%02d", season));
}

EpisodeSorter::SortResult filedAt(const QString& path) {
    return EpisodeSorter::SortResult{path, lastComponent(path), {}};
}

std::function<void(EpisodeSorter::Step)>& stepHook() {
    static std::function<void(EpisodeSorter::Step)> hook;
    return hook;
}

void reachStep(EpisodeSorter::Step step) {
    if (const auto& hook = stepHook())
        hook(step);
}

QThreadPool* filingPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

} // namespace

QString EpisodeSorter::SortError::description() const {
    switch (kind) {
    case Kind::sourceMissing:
        return QStringLiteral("file not found at ") + path;
    case Kind::noVideoFile:
        return QStringLiteral("no video file in download");
    case Kind::noSeasonNumber:
        return QStringLiteral("couldn’t parse season number");
    case Kind::fileSystem:
        return operation + u' ' + path + QStringLiteral(": ") + qt_error_string(code);
    case Kind::filesLeft:
        return QStringLiteral("couldn’t file %1 of the pack’s files into %2: %3")
            .arg(QString::number(leftFiles.size()), path, leftFiles.join(QStringLiteral(", ")));
    case Kind::notNoted:
        return QStringLiteral("couldn’t save the download’s record before filing into ") + path +
               QStringLiteral(": ") + operation;
    }
    return {};
}

EpisodeSorter::SortError EpisodeSorter::SortError::sourceMissing(const QString& path) {
    SortError e;
    e.kind = Kind::sourceMissing;
    e.path = path;
    return e;
}

EpisodeSorter::SortError EpisodeSorter::SortError::noVideoFile() {
    SortError e;
    e.kind = Kind::noVideoFile;
    return e;
}

EpisodeSorter::SortError EpisodeSorter::SortError::noSeasonNumber() {
    SortError e;
    e.kind = Kind::noSeasonNumber;
    return e;
}

EpisodeSorter::SortError EpisodeSorter::SortError::fileSystem(const QString& operation, const QString& path,
                                                              int code) {
    SortError e;
    e.kind = Kind::fileSystem;
    e.operation = operation;
    e.path = path;
    e.code = code;
    return e;
}

EpisodeSorter::SortError EpisodeSorter::SortError::filesLeft(const QString& packFolder, const QStringList& names) {
    SortError e;
    e.kind = Kind::filesLeft;
    e.path = packFolder;
    e.leftFiles = names;
    return e;
}

EpisodeSorter::SortError EpisodeSorter::SortError::notNoted(const QString& target, const QString& why) {
    SortError e;
    e.kind = Kind::notNoted;
    e.path = target;
    e.operation = why;
    return e;
}

const QSet<QString>& EpisodeSorter::videoExtensions() {
    static const QSet<QString> extensions{QStringLiteral("mkv"), QStringLiteral("mp4"), QStringLiteral("avi"),
                                          QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("wmv"),
                                          QStringLiteral("ts")};
    return extensions;
}

bool EpisodeSorter::isSafeRelativeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

void EpisodeSorter::setStepHook(std::function<void(Step)> hook) {
    stepHook() = std::move(hook);
}

std::optional<int> EpisodeSorter::seasonNumber(const QString& name) {
    static const QRegularExpression seasonCode(QStringLiteral("S(\\d{1,2})"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression datedYear(
        QStringLiteral("(?<!\\d)(?:19|20)\\d{2}(?=[ ._-]\\d{1,2}[ ._-]\\d{1,2})"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (const auto m = seasonCode.match(name); m.hasMatch())
        return digitsValue(m.captured(1));
    if (const auto m = datedYear.match(name); m.hasMatch())
        return digitsValue(m.captured(0));
    return std::nullopt;
}

QString EpisodeSorter::sanitize(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'/': case u':': case u'\\': case u'?': case u'%':
        case u'*': case u'|': case u'"': case u'<': case u'>':
            continue;
        default:
            break;
        }
        // Control characters (line breaks included) and direction overrides have no place in a
        // folder name.
        if (isStrippedFromNames(c))
            continue;
        out.append(c);
    }
    out = trimSpaces(capBytes(trimSpaces(out), kMaxNameBytes));
    if (out.isEmpty() || out == u"." || out == u"..")
        return QStringLiteral("Untitled");
    return out;
}

QString EpisodeSorter::uniqueName(const QString& path) {
    for (int n = 1;; ++n) {
        const QString candidate = clashCandidate(path, n);
        if (!sorterItemExists(candidate))
            return candidate;
    }
}

bool EpisodeSorter::Stop::request() {
    int state = open;
    return m_state.compare_exchange_strong(state, stopped) || state == stopped;
}

void EpisodeSorter::Stop::writeUndone() {
    int state = writing;
    m_state.compare_exchange_strong(state, open);
}

void EpisodeSorter::Stop::setNotary(Notary notary) {
    const std::lock_guard lock(m_notaryMutex);
    if (notary)
        m_noting = true;
    m_notary = std::move(notary);
}

bool EpisodeSorter::Stop::notes() const {
    const std::lock_guard lock(m_notaryMutex);
    return m_noting;
}

void EpisodeSorter::Stop::setClaim(FilingClaim claim) {
    m_claim = std::move(claim);
    m_noted = false;
    m_noteFailure.reset();
}

bool EpisodeSorter::Stop::beginWriting() {
    if (m_state.load() == writing)
        return true;
    if (requested())
        return false;
    if (m_claim && !m_noted) {
        std::future<std::optional<QString>> answer;
        {
            // Held while the note is handed over, so that whoever empties the notary knows that
            // no later note reaches it.
            const std::lock_guard lock(m_notaryMutex);
            if (!m_notary) {
                m_noteFailure = QStringLiteral("the program is quitting");
                return false;
            }
            answer = m_notary(*m_claim);
        }
        try {
            m_noteFailure = answer.get();
        } catch (const std::future_error&) {
            m_noteFailure = QStringLiteral("the program is quitting");
        }
        if (m_noteFailure)
            return false;
        m_noted = true;
        reachStep(Step::noted);
    }
    int state = open;
    return m_state.compare_exchange_strong(state, writing) || state == writing;
}

QString EpisodeSorter::fingerprint(const QString& path) {
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    const qint64 size = st.st_size;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(size));
    const qint64 piece = std::min(size, kSampleBytes);
    QByteArray buffer(piece, Qt::Uninitialized);
    bool ok = true;
    for (int i = 0; ok && piece > 0 && i < kSamples; ++i) {
        // From the first bytes to the last, evenly apart.
        const qint64 offset = (size - piece) * i / (kSamples - 1);
        qint64 done = 0;
        while (ok && done < piece) {
            const ssize_t n = ::pread(fd, buffer.data() + done, size_t(piece - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? n : 0;
        }
        hash.addData(buffer);
    }
    ::close(fd);
    return ok ? QString::fromLatin1(hash.result().toHex()) : QString();
}

std::optional<EpisodeSorter::SortError> EpisodeSorter::moveOrClone(const QString& source, const QString& target,
                                                                   bool keepSeeding, QList<SortError>* leftBehind,
                                                                   Stop* stop) {
    removeLeftTemporaries(QFileInfo(target).absolutePath());
    if (stop && stop->notes()) {
        struct stat st {};
        const qint64 size = ::stat(encodedPath(source).constData(), &st) == 0 ? qint64(st.st_size) : -1;
        stop->setClaim(FilingClaim{target, size, fingerprint(source)});
    }
    reachStep(Step::writing);
    std::optional<FsFailure> stayed;
    const auto failure =
        keepSeeding ? copyFile(source, target, true, stop) : moveItem(source, target, &stayed, stop);
    if (failure && stop && stop->noteFailure())
        return SortError::notNoted(target, *stop->noteFailure());
    if (failure)
        return toSortError(*failure);
    reachStep(Step::filed);
    if (stayed && leftBehind)
        leftBehind->append(toSortError(*stayed));
    return std::nullopt;
}

EpisodeSorter::Outcome<EpisodeSorter::SortResult>
EpisodeSorter::sortEpisode(const QStringList& names, const QString& downloadDir, const QString& seriesBase,
                           const QString& seriesFolderName, const QString& episodeCode, bool keepSeeding,
                           const QList<qint64>& sizes, Stop* stop, const std::optional<FilingClaim>& noted) {
    const auto chosen = chooseVideo(names, sizes, downloadDir);
    if (!chosen)
        return SortError::noVideoFile();
    const auto season = seasonNumber(episodeCode);
    if (!season)
        return SortError::noSeasonNumber();
    const QString& name = names[*chosen];
    const QString source = joinPath(downloadDir, name);
    const QString seasonFolder = seasonFolderOf(seriesBase, seriesFolderName, *season);
    if (!sorterItemExists(source)) {
        if (const auto copy = claimedCopy(noted, sizes.value(*chosen, -1)))
            return filedAt(*copy);
        return SortError::sourceMissing(source);
    }

    if (const int e = makePath(seasonFolder))
        return SortError::fileSystem(QStringLiteral("couldn’t create folder"), seasonFolder, e);
    // A season pack killed while it was copied leaves its hidden folder in the series folder.
    removeLeftTemporaries(QFileInfo(seasonFolder).absolutePath());
    return fileInto(seriesBase, seasonFolder, source, name, keepSeeding, stop);
}

EpisodeSorter::Outcome<EpisodeSorter::SortResult>
EpisodeSorter::sortMovie(const QStringList& names, const QString& downloadDir, const QString& moviesBase,
                         const QString& movieFolderName, bool keepSeeding, const QList<qint64>& sizes, Stop* stop,
                         const std::optional<FilingClaim>& noted) {
    const auto chosen = chooseVideo(names, sizes, downloadDir);
    if (!chosen)
        return SortError::noVideoFile();
    const QString movieFolder = joinPath(moviesBase, sanitize(movieFolderName));
    if (const int e = makePath(movieFolder))
        return SortError::fileSystem(QStringLiteral("couldn’t create folder"), movieFolder, e);
    const QString& name = names[*chosen];
    const QString source = joinPath(downloadDir, name);
    if (!sorterItemExists(source)) {
        if (const auto copy = claimedCopy(noted, sizes.value(*chosen, -1)))
            return filedAt(*copy);
        return SortError::sourceMissing(source);
    }
    return fileInto(moviesBase, movieFolder, source, name, keepSeeding, stop);
}

std::optional<QString> EpisodeSorter::filedCopy(const QStringList& names, const QList<qint64>& sizes,
                                                const QString& downloadDir, const std::optional<FilingClaim>& noted) {
    const auto chosen = chooseVideo(names, sizes, downloadDir);
    if (!chosen || sorterItemExists(joinPath(downloadDir, names[*chosen])))
        return std::nullopt;
    return claimedCopy(noted, sizes.value(*chosen, -1));
}

EpisodeSorter::Outcome<EpisodeSorter::SortResult>
EpisodeSorter::sortSeasonPack(const QStringList& names, const QString& downloadDir, const QString& seriesBase,
                              const QString& seriesFolderName, const QString& torrentName) {
    const QString seriesFolder = joinPath(seriesBase, sanitize(seriesFolderName));
    if (const int e = makePath(seriesFolder))
        return SortError::fileSystem(QStringLiteral("couldn’t create folder"), seriesFolder, e);
    // A pack copied across file systems is built under a hidden name here.
    removeLeftTemporaries(seriesFolder);

    QStringList components;
    for (const QString& name : names) {
        const QString first = name.section(u'/', 0, 0);
        if (!components.contains(first))
            components.append(first);
    }

    // One top folder: it moves whole, unless it holds a link (which would then point from the
    // library to wherever it points) or a name that must be cleaned; then its files go one by one.
    QString strip;
    QString packFolder;
    QStringList left;
    if (components.size() == 1 && isSafeRelativeName(components.first())) {
        const QString source = joinPath(downloadDir, components.first());
        if (isDirectoryNoFollow(source) && resolvesInside(downloadDir, source)) {
            QStringList links;
            bool unclean = cleanComponent(components.first()) != components.first();
            inspectTree(source, components.first() + u'/', &links, &unclean);
            if (links.isEmpty() && !unclean) {
                const QString target = uniqueName(joinPath(seriesFolder, components.first()));
                std::optional<FsFailure> stayed;
                if (auto failure = moveItem(source, target, &stayed))
                    return toSortError(*failure);
                SortResult result{target, lastComponent(target), {}};
                if (stayed)
                    result.leftBehind.append(toSortError(*stayed));
                return result;
            }
            strip = components.first() + u'/';
            packFolder = uniqueName(joinPath(seriesFolder, cleanComponent(components.first())));
            // Links the torrent does not list stay behind too; they are named all the same.
            for (const QString& link : std::as_const(links))
                if (!names.contains(link))
                    left.append(link);
        }
    }

    if (packFolder.isEmpty())
        packFolder = uniqueName(joinPath(seriesFolder, sanitize(torrentName)));
    if (::mkdir(encodedPath(packFolder).constData(), 0755) != 0)
        return SortError::fileSystem(QStringLiteral("couldn’t create folder"), packFolder, errno);

    bool anyExisted = false;
    QList<SortError> leftBehind;
    for (const QString& name : names) {
        if (!isSafeRelativeName(name)) {
            left.append(name);
            continue;
        }
        const QString source = joinPath(downloadDir, name);
        if (!sorterItemExists(source))
            continue;
        // Links are never moved out of a download, whatever they point at.
        if (passesALink(downloadDir, name) || !resolvesInside(downloadDir, source)) {
            left.append(name);
            continue;
        }
        if (isDirectoryNoFollow(source)) {
            QStringList links;
            bool unclean = false;
            inspectTree(source, name + u'/', &links, &unclean);
            if (!links.isEmpty()) {
                left.append(name);
                continue;
            }
        }
        anyExisted = true;
        const QString relative = cleanRelativeName(name.startsWith(strip) ? name.mid(strip.size()) : name);
        const QString target = joinPath(packFolder, relative);
        const qsizetype slash = relative.lastIndexOf(u'/');
        if (slash > 0 && makePath(joinPath(packFolder, relative.left(slash))) != 0) {
            left.append(name);
            continue;
        }
        std::optional<FsFailure> stayed;
        if (sorterItemExists(target) || moveItem(source, target, &stayed))
            left.append(name);
        else if (stayed)
            leftBehind.append(toSortError(*stayed));
    }
    if (!left.isEmpty())
        return SortError::filesLeft(packFolder, left);
    if (!anyExisted)
        return SortError::sourceMissing(downloadDir);
    return SortResult{packFolder, lastComponent(packFolder), leftBehind};
}

namespace {

// Plain functions build the futures: the coroutines below only await them.
EpisodeSorter::SortError stoppedBeforeItsTurn(const QString& downloadDir) {
    return EpisodeSorter::SortError::fileSystem(QStringLiteral("stopped before filing from"), downloadDir, ECANCELED);
}

QFuture<EpisodeSorter::Outcome<EpisodeSorter::SortResult>>
queueEpisode(const QStringList& names, const QString& downloadDir, const QString& seriesBase,
             const QString& seriesFolderName, const QString& episodeCode, bool keepSeeding,
             const QList<qint64>& sizes, const std::shared_ptr<EpisodeSorter::Stop>& stop,
             const std::optional<FilingClaim>& noted) {
    return QtConcurrent::run(filingPool(), [=]() -> EpisodeSorter::Outcome<EpisodeSorter::SortResult> {
        if (stop && stop->requested())
            return stoppedBeforeItsTurn(downloadDir);
        return EpisodeSorter::sortEpisode(names, downloadDir, seriesBase, seriesFolderName, episodeCode, keepSeeding,
                                          sizes, stop.get(), noted);
    });
}

QFuture<EpisodeSorter::Outcome<EpisodeSorter::SortResult>>
queueMovie(const QStringList& names, const QString& downloadDir, const QString& moviesBase,
           const QString& movieFolderName, bool keepSeeding, const QList<qint64>& sizes,
           const std::shared_ptr<EpisodeSorter::Stop>& stop, const std::optional<FilingClaim>& noted) {
    return QtConcurrent::run(filingPool(), [=]() -> EpisodeSorter::Outcome<EpisodeSorter::SortResult> {
        if (stop && stop->requested())
            return stoppedBeforeItsTurn(downloadDir);
        return EpisodeSorter::sortMovie(names, downloadDir, moviesBase, movieFolderName, keepSeeding, sizes,
                                        stop.get(), noted);
    });
}

QFuture<EpisodeSorter::Outcome<EpisodeSorter::SortResult>> queueSeasonPack(const QStringList& names,
                                                                           const QString& downloadDir,
                                                                           const QString& seriesBase,
                                                                           const QString& seriesFolderName,
                                                                           const QString& torrentName) {
    return QtConcurrent::run(filingPool(), [=] {
        return EpisodeSorter::sortSeasonPack(names, downloadDir, seriesBase, seriesFolderName, torrentName);
    });
}

} // namespace

QCoro::Task<EpisodeSorter::Outcome<EpisodeSorter::SortResult>>
EpisodeSorter::sortEpisodeInBackground(QStringList names, QString downloadDir, QString seriesBase,
                                       QString seriesFolderName, QString episodeCode, bool keepSeeding,
                                       QList<qint64> sizes, std::shared_ptr<Stop> stop,
                                       std::optional<FilingClaim> noted) {
    auto future = queueEpisode(names, downloadDir, seriesBase, seriesFolderName, episodeCode, keepSeeding, sizes,
                               stop, noted);
    auto result = co_await future;
    co_return result;
}

QCoro::Task<EpisodeSorter::Outcome<EpisodeSorter::SortResult>>
EpisodeSorter::sortMovieInBackground(QStringList names, QString downloadDir, QString moviesBase,
                                     QString movieFolderName, bool keepSeeding, QList<qint64> sizes,
                                     std::shared_ptr<Stop> stop, std::optional<FilingClaim> noted) {
    auto future = queueMovie(names, downloadDir, moviesBase, movieFolderName, keepSeeding, sizes, stop, noted);
    auto result = co_await future;
    co_return result;
}

QCoro::Task<EpisodeSorter::Outcome<EpisodeSorter::SortResult>>
EpisodeSorter::sortSeasonPackInBackground(QStringList names, QString downloadDir, QString seriesBase,
                                          QString seriesFolderName, QString torrentName) {
    auto future = queueSeasonPack(names, downloadDir, seriesBase, seriesFolderName, torrentName);
    auto result = co_await future;
    co_return result;
}
