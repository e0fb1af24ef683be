// Messages between threads: a worker's call runs on the owner's thread, is
// answered once, in order, and never outlives its target.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "kit/CmdTarget.h"
#include "kit/Thread.h"

namespace {
class CAdder : public CCmdTarget
{
public:
    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
    {
        EXPECT_EQ(std::this_thread::get_id(), m_owner);
        ++m_nCalls;
        return static_cast<LRESULT>(nMsg + wParam) + lParam;
    }
    std::thread::id m_owner = std::this_thread::get_id();
    int m_nCalls = 0;
};
} // namespace

TEST(CmdTarget, SendMessageFromAWorkerRunsOnTheOwnersThreadAndWaits)
{
    CAdder target;
    CKitThread worker;
    static LRESULT s_lResult;
    static CCmdTarget::CHandle s_handle;
    s_handle = target.GetHandle();
    ASSERT_TRUE(worker.Begin(
        [](void*) -> unsigned {
            s_lResult = s_handle.SendMessage(100, 20, 3);
            return 0;
        },
        nullptr));
    // The owner's thread waits for the worker while serving its call.
    EXPECT_TRUE(KitWaitServing(std::chrono::seconds(10), [&] { return worker.HasEnded(); }));
    EXPECT_EQ(s_lResult, 123);
    EXPECT_EQ(target.m_nCalls, 1);
}

TEST(CmdTarget, MessagesToAGoneTargetAreDroppedAndReleaseTheirSender)
{
    auto pTarget = std::make_unique<CAdder>();
    static CCmdTarget::CHandle s_handle;
    static LRESULT s_lResult = -1;
    s_handle = pTarget->GetHandle();
    CKitThread worker;
    ASSERT_TRUE(worker.Begin(
        [](void*) -> unsigned {
            s_lResult = s_handle.SendMessage(1, 1, 1);
            return 0;
        },
        nullptr));
    // Most often the call is queued by now and the target's end answers it;
    // otherwise it meets a target already gone. Either way it must come back
    // with 0 and release the worker: nothing here depends on which.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pTarget.reset();
    worker.Join();
    EXPECT_EQ(s_lResult, 0);
    EXPECT_EQ(s_handle.SendMessage(1, 1, 1), 0);
    EXPECT_FALSE(s_handle.PostMessage(1, 1, 1));
}

namespace {
// How long a wait below may take before the test gives up: a bound for a
// hang, never a measure. Under wine on a busy machine a round of the test
// below takes many seconds (each call wakes the owner's loop through the
// system's event), far more than natively.
constexpr std::chrono::minutes ROUND_HANG_GUARD{5};

// Records, per worker, the sequence numbers that reach the owner's thread.
class CSequenceTarget : public CCmdTarget
{
public:
    static constexpr UINT WM_SEQ = WM_USER + 1;
    static constexpr UINT WM_NESTED = WM_USER + 2;

    explicit CSequenceTarget(std::size_t nWorkers) : m_next(nWorkers, 0) {}

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (std::this_thread::get_id() != m_owner)
            ++m_nWrongThread;
        if (nMsg == WM_NESTED) {
            // Like a message box: a nested event loop inside a handler, left
            // only once other workers' calls have been served within it. They
            // make those calls only once the loop has begun.
            m_nestedBegun.set_value();
            const std::size_t nBefore = m_nServed;
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (m_nServed >= nBefore + m_nNestedNeeds)
                    loop.quit();
            });
            poll.start(1);
            QTimer::singleShot(ROUND_HANG_GUARD, &loop, &QEventLoop::quit);
            loop.exec();
            m_bNestedServed = m_nServed >= nBefore + m_nNestedNeeds;
            return 1;
        }
        const auto nWorker = static_cast<std::size_t>(wParam);
        if (nWorker >= m_next.size() || static_cast<std::size_t>(lParam) != m_next[nWorker]++)
            ++m_nOutOfOrder;
        ++m_nServed;
        return static_cast<LRESULT>(wParam * 100000 + static_cast<WPARAM>(lParam));
    }

    std::thread::id m_owner = std::this_thread::get_id();
    std::vector<std::size_t> m_next;
    std::size_t m_nServed = 0;
    std::size_t m_nNestedNeeds = 0;
    int m_nOutOfOrder = 0;
    int m_nWrongThread = 0;
    bool m_bNestedServed = false;
    std::promise<void> m_nestedBegun;
    std::shared_future<void> m_nestedBegunFuture = m_nestedBegun.get_future().share();
};

enum class EServe
{
    KitWait,    // the owner waits in KitWaitServing
    QtLoop,     // the owner runs Qt's event loop
    NestedLoop, // ... and one handler opens a nested loop of its own
};
} // namespace

// Many workers at once, each mixing posted and synchronous calls: every call
// reaches the owner's thread exactly once, each worker's calls in the order
// made, and every synchronous caller gets its own answer.
TEST(CmdTarget, ManyWorkersCallingAtOnceAreEachAnsweredOnceInOrder)
{
    constexpr std::size_t WORKERS = 24;
    constexpr std::size_t CALLS = 400;
    for (const EServe serve : {EServe::KitWait, EServe::QtLoop, EServe::NestedLoop}) {
        SCOPED_TRACE(static_cast<int>(serve));
        CSequenceTarget target(WORKERS);
        target.m_nNestedNeeds = 50;
        const CCmdTarget::CHandle handle = target.GetHandle();
        std::atomic<int> nWrongAnswers{0};
        std::atomic<std::size_t> nEnded{0};
        std::vector<std::thread> workers;
        for (std::size_t w = 0; w < WORKERS; ++w) {
            workers.emplace_back([&, w] {
                for (std::size_t i = 0; i < CALLS; ++i) {
                    if (serve == EServe::NestedLoop && i == CALLS / 2) {
                        // Worker 0 opens the nested loop halfway; the others
                        // keep their second half for it, however the threads
                        // happen to be scheduled.
                        if (w == 0)
                            handle.SendMessage(CSequenceTarget::WM_NESTED);
                        else
                            target.m_nestedBegunFuture.wait();
                    }
                    if (i % 3 == 2) {
                        if (!handle.PostMessage(CSequenceTarget::WM_SEQ, w, static_cast<LPARAM>(i)))
                            ++nWrongAnswers;
                    } else if (handle.SendMessage(CSequenceTarget::WM_SEQ, w, static_cast<LPARAM>(i)) !=
                               static_cast<LRESULT>(w * 100000 + i)) {
                        ++nWrongAnswers;
                    }
                }
                ++nEnded;
                KitWakeWaiters();
            });
        }
        const auto allServed = [&] { return nEnded == WORKERS && target.m_nServed == WORKERS * CALLS; };
        if (serve == EServe::KitWait) {
            EXPECT_TRUE(KitWaitServing(ROUND_HANG_GUARD, allServed));
        } else {
            QEventLoop loop;
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (allServed())
                    loop.quit();
            });
            check.start(2);
            QTimer::singleShot(ROUND_HANG_GUARD, &loop, &QEventLoop::quit);
            loop.exec();
            EXPECT_TRUE(allServed());
        }
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(target.m_nServed, WORKERS * CALLS);
        EXPECT_EQ(target.m_nOutOfOrder, 0);
        EXPECT_EQ(target.m_nWrongThread, 0);
        EXPECT_EQ(nWrongAnswers, 0);
        EXPECT_EQ(target.m_next, std::vector<std::size_t>(WORKERS, CALLS));
        if (serve == EServe::NestedLoop) {
            EXPECT_TRUE(target.m_bNestedServed)
                << "calls queued during a handler's nested loop were not served in it";
        }
    }
}
