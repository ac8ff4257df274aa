/*
 * Checks that CompletionOrder hands out results in the order tasks finish, not the order they were
 * added. after() makes a task of a known length, collect() adds several and drains them with
 * hasNext() and next(), and two static counters show how many were under way at once.
 */
#include "platform/completion_order.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace tst_completion_order {

using namespace std::chrono_literals;

namespace {
QCoro::Task<int> after(int ms, int value) {
    // At 0 ms nothing is awaited, so the task is already finished when add() receives it.
    if (ms > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(ms));
        co_await timer;
    }
    co_return value;
}

QCoro::Task<QList<int>> collect(QList<std::pair<int, int>> delaysAndValues) {
    CompletionOrder<int> order;
    for (auto [ms, value] : delaysAndValues)
        order.add(after(ms, value));
    QList<int> out;
    while (order.hasNext())
        out.append(co_await order.next());
    co_return out;
}
} // namespace

class CompletionOrderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultsArriveInFinishingOrder() {
        // By delay: 0 ms gives 4, 10 ms gives 2, 60 ms gives 3, 120 ms gives 1.
        const QList<int> got = QCoro::waitFor(collect({{120, 1}, {10, 2}, {60, 3}, {0, 4}}));
        QCOMPARE(got, (QList<int>{4, 2, 3, 1}));
    }
    void emptyAndImmediate() {
        QCOMPARE(QCoro::waitFor(collect({})), QList<int>{});
        // Tasks finished before being added keep the order of adding.
        QCOMPARE(QCoro::waitFor(collect({{0, 7}, {0, 8}})), (QList<int>{7, 8}));
    }
    void tasksRunConcurrently() {
        // Every task is under way before the first one finishes.
        running = 0;
        maxRunning = 0;
        QCoro::waitFor(collectCounting());
        QCOMPARE(maxRunning, 3);
    }

private:
    static inline int running = 0;
    static inline int maxRunning = 0;
    static QCoro::Task<int> counted(int ms) {
        // The count drops only after the wait, so it reaches 3 only if no task waits for another.
        ++running;
        maxRunning = std::max(maxRunning, running);
        const int v = co_await after(ms, ms);
        --running;
        co_return v;
    }
    static QCoro::Task<> collectCounting() {
        CompletionOrder<int> order;
        order.add(counted(30));
        order.add(counted(10));
        order.add(counted(20));
        while (order.hasNext())
            co_await order.next();
    }
};

GF_TEST(CompletionOrderTest)

} // namespace tst_completion_order

#include "tst_completion_order.moc"
