#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

// Runs tasks at once and hands their results back in the order they finish, the join
// used wherever several services are asked at the same time:
//
//     CompletionOrder<QList<RawHit>> order;
//     for (auto& index : indexes) order.add(index->search(query));
//     while (order.hasNext()) merge(co_await order.next());
//
// Tasks start as soon as they are created; add() only watches them. Results that
// finish while nobody awaits are queued. The object may be destroyed before the
// tasks end; they then finish unobserved. One consumer at a time.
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
            co_await NextResult{state.get()};
        T value = std::move(state->done.front());
        state->done.pop_front();
        co_return value;
    }

private:
    struct State {
        std::deque<T> done;
        int pending = 0;
        std::coroutine_handle<> waiting;
    };

    // Suspends the consumer until a watched task hands in its result. QCoro's signal awaiting is
    // not used here: its internal time-out timer can outlive the awaiting coroutine.
    struct NextResult {
        State* state;
        bool await_ready() const noexcept { return !state->done.empty(); }
        void await_suspend(std::coroutine_handle<> consumer) noexcept { state->waiting = consumer; }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<State> state) {
        T value = co_await std::move(task);
        state->done.push_back(std::move(value));
        --state->pending;
        if (auto consumer = std::exchange(state->waiting, {}))
            consumer.resume();
    }

    std::shared_ptr<State> m_state;
};
