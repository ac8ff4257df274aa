#pragma once

#include <QObject>

#include <QCoroSignal>
#include <QCoroTask>

#include <deque>
#include <memory>

// Emits once each time one of the watched tasks has finished.
class CompletionSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

// Runs tasks at once and hands their results back in the order they finish, the join
// used wherever several services are asked at the same time:
//
//     CompletionOrder<QList<RawHit>> order;
//     for (auto& index : indexes) order.add(index->search(query));
//     while (order.hasNext()) merge(co_await order.next());
//
// Tasks start as soon as they are created; add() only watches them. Results that
// finish while nobody awaits are queued. The object may be destroyed before the
// tasks end; they then finish unobserved.
template <typename T>
class CompletionOrder {
public:
    CompletionOrder() : m_state(std::make_shared<State>()) {}

    void add(QCoro::Task<T>&& task) {
        ++m_state->pending;
        watch(std::move(task), m_state);
    }

    bool hasNext() const { return m_state->pending > 0 || !m_state->done.empty(); }

    // Only valid while hasNext() is true.
    QCoro::Task<T> next() {
        auto state = m_state;
        while (state->done.empty())
            co_await qCoro(&state->signal, &CompletionSignal::finished);
        T value = std::move(state->done.front());
        state->done.pop_front();
        co_return value;
    }

private:
    struct State {
        std::deque<T> done;
        int pending = 0;
        CompletionSignal signal;
    };

    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<State> state) {
        T value = co_await std::move(task);
        state->done.push_back(std::move(value));
        --state->pending;
        Q_EMIT state->signal.finished();
    }

    std::shared_ptr<State> m_state;
};
