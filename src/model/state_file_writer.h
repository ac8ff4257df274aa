#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes state files on a thread of its own, so that the window's thread never waits for the disk
// to sync. Files are written one after another in the order they were queued: a later save of a
// file never lands before an earlier one. Each write is reported on the writer's own thread.
class StateFileWriter : public QObject {
    Q_OBJECT
public:
    // Makes the file's content; runs on the writer's thread, so it holds its data by value.
    using Encode = std::function<QByteArray()>;

    explicit StateFileWriter(QObject* parent = nullptr);
    // Finishes the writes still queued; what they gave is not reported any more.
    ~StateFileWriter() override;
    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;

    // Where a save goes among those queued.
    enum class Place {
        // A save of the same file that has not started yet takes the new content instead and
        // keeps its place, so each file is written at most once per turn of the queue.
        kept,
        // A save of the same file that has not started yet is dropped, and this one lands after
        // every save queued before it.
        last,
    };

    // Queues a save of the file. A save that follows another file waits while the last save of
    // that file failed: it lands right after that file's next save that succeeds, and not at all
    // when none does. A later save of the same file takes a waiting save's place.
    void enqueue(const QString& path, Encode encode, Place place = Place::kept, const QString& follows = {});
    // Waits for every queued save and reports them all before it returns.
    void flush();

Q_SIGNALS:
    // ok false: the old content is kept, and `error` says why.
    void written(const QString& path, bool ok, const QString& error);

private:
    struct Job {
        QString path;
        Encode encode;
        QString follows;
    };
    struct Outcome {
        QString path;
        bool ok = false;
        QString error;
    };
    void run();
    void report();

    std::mutex m_mutex;
    std::condition_variable m_wake; // a job was queued, or the writer is to stop
    std::condition_variable m_idle; // the queue ran dry
    std::deque<Job> m_jobs;
    std::deque<Job> m_waiting; // saves that follow a file whose last save failed
    QSet<QString> m_failed;    // files whose last save failed
    std::deque<Outcome> m_outcomes;
    bool m_busy = false;
    bool m_reportQueued = false;
    bool m_stopping = false;
    std::thread m_thread;
};
