#pragma once

#include "model/download_record.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

// Files finished downloads into the library. Every operation is synchronous and may take
// minutes (a full copy where the file system cannot clone); callers on the main thread use
// the *InBackground variants, which run the same operation on a worker thread.
class EpisodeSorter {
public:
    struct SortError {
        enum class Kind {
            sourceMissing,  // path: the missing source
            noVideoFile,
            noSeasonNumber,
            fileSystem,     // path, operation and errno of the failed call
            filesLeft,      // a season pack of which some files could not be filed
            notNoted,       // path: the library name; operation: why it could not be noted first
        };
        Kind kind = Kind::fileSystem;
        QString path;
        QString operation;   // fileSystem: what was tried ("create folder", "move", ...)
        int code = 0;        // fileSystem: errno
        QStringList leftFiles; // filesLeft: the torrent's names that were not filed

        QString description() const;

        static SortError sourceMissing(const QString& path);
        static SortError noVideoFile();
        static SortError noSeasonNumber();
        static SortError fileSystem(const QString& operation, const QString& path, int code);
        static SortError filesLeft(const QString& packFolder, const QStringList& names);
        static SortError notNoted(const QString& target, const QString& why);
    };

    struct SortResult {
        QString movedTo;  // full path in the library, after any clash renaming
        QString filename; // last path component of movedTo
        // Filed whole, yet the download could not be removed completely: one fileSystem error per
        // moved item, with the path and errno of the first entry that stayed.
        QList<SortError> leftBehind;
    };

    // A value or the reason there is none.
    template <typename T>
    class Outcome {
    public:
        Outcome(T value) : m_data(std::move(value)) {}
        Outcome(SortError error) : m_data(std::move(error)) {}
        bool ok() const { return m_data.index() == 0; }
        explicit operator bool() const { return ok(); }
        const T& value() const { return std::get<0>(m_data); }
        const SortError& error() const { return std::get<1>(m_data); }

    private:
        std::variant<T, SortError> m_data;
    };

    // Stops a filing that has not begun to write into the library; one that has runs to its end.
    // Shared by the thread that files and the one that may stop it. With a notary, the filing
    // has the library name it is about to take noted before it takes it.
    class Stop {
    public:
        // Notes the claim where a later start finds it; the answer is none once it is kept, else
        // why it could not be. Called on the filing's thread; it must not wait for that thread.
        using Notary = std::function<std::future<std::optional<QString>>(const FilingClaim&)>;

        // True when the filing leaves the library and the download as they were: it had not
        // begun to write, and now never will. False once it has begun.
        bool request();
        bool requested() const { return m_state.load() == stopped; }
        // Set before the filing starts; emptied, from any thread, when the notes have nowhere to go.
        void setNotary(Notary notary);
        bool notes() const;
        // The filing's side, before it writes: the name it is about to take, noted by the next
        // beginWriting().
        void setClaim(FilingClaim claim);
        // The filing's side, just before it writes: notes the claim, then begins. False when a
        // stop came first or the claim could not be noted (noteFailure() then says why).
        bool beginWriting();
        // The write failed before anything was written: a stop is taken again.
        void writeUndone();
        std::optional<QString> noteFailure() const { return m_noteFailure; }

    private:
        enum State { open, stopped, writing };
        std::atomic<int> m_state{open};
        mutable std::mutex m_notaryMutex;
        Notary m_notary;
        bool m_noting = false; // a notary was given
        // The filing's thread only.
        std::optional<FilingClaim> m_claim;
        bool m_noted = false;
        std::optional<QString> m_noteFailure;
    };

    EpisodeSorter() = delete;

    // "mkv", "mp4", "avi", "m4v", "mov", "wmv", "ts".
    static const QSet<QString>& videoExtensions();

    // names: the torrent's file names relative to downloadDir, as the daemon reports them;
    // sizes: their lengths as the daemon reports them, in the same order (-1 or none where
    // unknown), else the sizes on disk count. noted: the claim an earlier filing of this download
    // noted. When the video has left downloadDir and the claimed file is in the library as it was
    // noted (an earlier filing ended before its outcome was recorded), that file is the result
    // and nothing is written; any other file, however like it, is not.
    static Outcome<SortResult> sortEpisode(const QStringList& names, const QString& downloadDir,
                                           const QString& seriesBase, const QString& seriesFolderName,
                                           const QString& episodeCode, bool keepSeeding,
                                           const QList<qint64>& sizes = {}, Stop* stop = nullptr,
                                           const std::optional<FilingClaim>& noted = std::nullopt);
    static Outcome<SortResult> sortMovie(const QStringList& names, const QString& downloadDir,
                                         const QString& moviesBase, const QString& movieFolderName,
                                         bool keepSeeding, const QList<qint64>& sizes = {}, Stop* stop = nullptr,
                                         const std::optional<FilingClaim>& noted = std::nullopt);
    // That claimed file, when the torrent's video has left downloadDir and the file is there as
    // noted: the noted name, a regular file of the daemon's size with the noted fingerprint.
    static std::optional<QString> filedCopy(const QStringList& names, const QList<qint64>& sizes,
                                            const QString& downloadDir, const std::optional<FilingClaim>& noted);
    // A digest of the file's length and of samples of its bytes spread over it: another file of
    // the same size gives another one. Empty when the path is no regular file or cannot be read.
    static QString fingerprint(const QString& path);
    // movedTo is the folder that now holds the pack. Never clones.
    static Outcome<SortResult> sortSeasonPack(const QStringList& names, const QString& downloadDir,
                                              const QString& seriesBase, const QString& seriesFolderName,
                                              const QString& torrentName);

    static std::optional<int> seasonNumber(const QString& name);
    // A folder name made from a series or film name; never empty, "." or "..", at most 255 bytes.
    static QString sanitize(const QString& name);
    // path itself when free, else "stem 2.ext", "stem 3.ext", ... (a name without a dot gets no ".").
    static QString uniqueName(const QString& path);
    // keepSeeding: clone (or copy) and leave the source; else move it. The target must be free.
    // A move whose copy is whole in the library counts as done even when its source cannot be
    // removed completely; leftBehind, when given, then receives what stayed.
    // A stop taken before the write leaves both as they were and fails with ECANCELED. With a
    // notary on the stop, the target, size and fingerprint are noted before the write; when
    // that fails, nothing is written (notNoted).
    static std::optional<SortError> moveOrClone(const QString& source, const QString& target, bool keepSeeding,
                                                QList<SortError>* leftBehind = nullptr, Stop* stop = nullptr);

    // Points of a file's filing where a test can hold it, on the thread that files it.
    enum class Step {
        writing, // about to put the file into the library: nothing is there yet
        noted,   // the name it takes is noted; it has not taken it yet
        filed,   // the file has its name in the library (and a moved download is gone)
    };
    // Called at each step of every filing until it is set again; set it while no filing runs.
    static void setStepHook(std::function<void(Step)> hook);

    // A torrent file name that may be joined to its download folder: relative, no empty, "."
    // or ".." component, no NUL.
    static bool isSafeRelativeName(const QString& name);

    // The same operations on the sorter's worker thread. Filings queue one after another there,
    // so the clash rule's "find a free name, then write" is not raced by another filing.
    // A filing stopped before its turn comes does nothing.
    static QCoro::Task<Outcome<SortResult>> sortEpisodeInBackground(QStringList names, QString downloadDir,
                                                                    QString seriesBase, QString seriesFolderName,
                                                                    QString episodeCode, bool keepSeeding,
                                                                    QList<qint64> sizes = {},
                                                                    std::shared_ptr<Stop> stop = {},
                                                                    std::optional<FilingClaim> noted = {});
    static QCoro::Task<Outcome<SortResult>> sortMovieInBackground(QStringList names, QString downloadDir,
                                                                  QString moviesBase, QString movieFolderName,
                                                                  bool keepSeeding, QList<qint64> sizes = {},
                                                                  std::shared_ptr<Stop> stop = {},
                                                                  std::optional<FilingClaim> noted = {});
    static QCoro::Task<Outcome<SortResult>> sortSeasonPackInBackground(QStringList names, QString downloadDir,
                                                                       QString seriesBase, QString seriesFolderName,
                                                                       QString torrentName);
};
