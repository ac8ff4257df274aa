/*
 * Saves pass through one queue guarded by m_mutex: enqueue() adds or merges a job, and run() takes
 * jobs from the front and writes them with the lock released. A save whose followed file last
 * failed is parked in m_waiting until that file is written. Outcomes collect in m_outcomes, and
 * report() turns them into signals on the object's own thread.
 */
#include "model/state_file_writer.h"

#include "model/state_file.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <pthread.h>
#include <sched.h>

// m_thread is declared last, so the members run() uses exist before it starts.
StateFileWriter::StateFileWriter(QObject* parent) : QObject(parent), m_thread([this] { run(); }) {}

StateFileWriter::~StateFileWriter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StateFileWriter::enqueue(const QString& path, Encode encode, Place place, const QString& follows) {
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_waiting, [&](const Job& job) { return job.path == path; });
        auto waiting = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job& job) { return job.path == path; });
        if (waiting != m_jobs.end()) {
            // With A, B queued, a new A gives A, B when kept and B, A when last.
            if (place == Place::kept) {
                waiting->encode = std::move(encode);
                waiting->follows = follows;
                return;
            }
            m_jobs.erase(waiting);
        }
        m_jobs.push_back(Job{path, std::move(encode), follows});
    }
    m_wake.notify_one();
}

void StateFileWriter::flush() {
    {
        std::unique_lock lock(m_mutex);
        // Parked saves don't count, or a file that keeps failing would block this forever. m_busy
        // covers the job already popped but still being written.
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
    }
    report();
}

void StateFileWriter::run() {
    // Woken by a save, the writer must not preempt the thread that just handed it over: that one
    // draws the window.
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    pthread_setname_np(pthread_self(), "state writes");
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and nothing is left to write
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (!job.follows.isEmpty() && m_failed.contains(job.follows)) {
            m_waiting.push_back(std::move(job));
            // No write follows here to wake flush(), so it is woken now.
            if (m_jobs.empty())
                m_idle.notify_all();
            continue;
        }
        m_busy = true;
        lock.unlock();

        Outcome outcome{job.path, false, {}};
        outcome.ok = StateFile::write(job.path, job.encode(), &outcome.error);
        // Drops the data the encoder captured while the lock is still free.
        job = Job{};

        lock.lock();
        m_busy = false;
        if (outcome.ok) {
            m_failed.remove(outcome.path);
            // What waited for this file goes next, in the order it was queued.
            std::deque<Job> released;
            std::deque<Job> still;
            for (Job& waiting : m_waiting)
                (waiting.follows == outcome.path ? released : still).push_back(std::move(waiting));
            m_waiting = std::move(still);
            // With C queued and B parked behind A, a successful A gives B, C.
            m_jobs.insert(m_jobs.begin(), std::make_move_iterator(released.begin()),
                          std::make_move_iterator(released.end()));
        } else {
            m_failed.insert(outcome.path);
        }
        m_outcomes.push_back(std::move(outcome));
        // One posted call delivers all outcomes gathered until it runs.
        if (!m_reportQueued) {
            m_reportQueued = true;
            QMetaObject::invokeMethod(this, &StateFileWriter::report, Qt::QueuedConnection);
        }
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

void StateFileWriter::report() {
    std::deque<Outcome> outcomes;
    {
        const std::lock_guard lock(m_mutex);
        // Swapped out so that slots run unlocked and may call enqueue() without deadlock.
        outcomes.swap(m_outcomes);
        m_reportQueued = false;
    }
    for (const Outcome& outcome : outcomes)
        Q_EMIT written(outcome.path, outcome.ok, outcome.error);
}
