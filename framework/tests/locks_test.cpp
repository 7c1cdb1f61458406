/*
 * Exercises the numbered server locks from several threads: timeouts, nesting, account set scopes,
 * waiting order and mutual exclusion. Each test builds its own TkvServerLocks and hands it to the
 * guards, so no lock state passes from one test to another. Where a holder thread is used, the
 * promise taken tells the main thread that the lock is held and release lets the holder go, so the
 * checks in between do not depend on timing. A refusal arrives as EServerBusy with the text the
 * caller supplied.
 */
#include "kv/server/ServerLocks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kv::server::EServerBusy;
using kv::server::ServerLockGuard;
using kv::server::TkvServerLocks;

constexpr const char* kBusy = "服务器正在处理其它客户端的审核操作，请稍后再试！";

TEST(ServerLocks, SecondThreadGetsTheBusyMessageWhenItsWaitRunsOut) {
    TkvServerLocks locks;
    locks.SetDefaultWaitMs(100);
    std::promise<void> taken, release;
    std::thread holder([&] {
        ServerLockGuard guard(1, kBusy, std::nullopt, locks);
        taken.set_value();
        release.get_future().wait();
    });
    // Without this wait the second thread could reach Lock before the holder and obtain the lock
    // itself.
    taken.get_future().wait();
    EXPECT_TRUE(locks.GetLockStatus(1));

    auto second = std::async(std::launch::async, [&] {
        try {
            locks.Lock(1, kBusy); // the configured (shortened) wait
            locks.Unlock(1);
            return std::string("obtained");
        } catch (const EServerBusy& e) {
            return std::string(e.what());
        }
    });
    // get() blocks until the attempt is over, and release is set only later, so the refusal falls
    // while the lock is still held.
    EXPECT_EQ(second.get(), kBusy);
    // Other kinds are independent.
    EXPECT_FALSE(locks.GetLockStatus(2));
    // A wait of 0 leaves no time for queueing, so this succeeds only if kind 2 is free. The status
    // is read before g is destroyed.
    auto other = std::async(std::launch::async, [&] { ServerLockGuard g(2, "busy 2", 0, locks); return locks.GetLockStatus(2); });
    EXPECT_TRUE(other.get());

    release.set_value();
    holder.join();
    // The guard is destroyed inside the holder thread, so the lock is certain to be free only
    // after join.
    EXPECT_FALSE(locks.GetLockStatus(1));
}

TEST(ServerLocks, AWaiterGetsTheLockWhenItIsReleasedInTime) {
    TkvServerLocks locks;
    std::promise<void> taken, release;
    std::thread holder([&] {
        locks.Lock(4, "busy");
        taken.set_value();
        release.get_future().wait();
        locks.Unlock(4);
    });
    taken.get_future().wait();
    auto waiter = std::async(std::launch::async, [&] {
        // The 10000 ms is an upper limit, not a delay: whether this thread queues before or after
        // the release, it gets the lock.
        ServerLockGuard g(4, "busy", 10000, locks);
        return locks.GetLockStatus(4);
    });
    release.set_value();
    EXPECT_TRUE(waiter.get());
    holder.join();
    EXPECT_FALSE(locks.GetLockStatus(4));
}

TEST(ServerLocks, HolderMayNestAndGuardReleasesOnException) {
    TkvServerLocks locks;
    locks.SetDefaultWaitMs(0);
    try {
        ServerLockGuard outer(1, kBusy, std::nullopt, locks);
        ServerLockGuard inner(1, kBusy, std::nullopt, locks); // same thread: nested, no wait
        ServerLockGuard numbering(2, "busy 2", std::nullopt, locks);
        throw std::runtime_error("posting failed");
    } catch (const std::runtime_error&) {
    }
    // Unwinding destroys the three guards in reverse order, so both holds on kind 1 and the one on
    // kind 2 must be gone.
    for (int kind = 1; kind <= 5; ++kind) EXPECT_FALSE(locks.GetLockStatus(kind)) << kind;

    locks.Lock(5, "busy");
    locks.Lock(5, "busy");
    locks.Unlock(5);
    EXPECT_TRUE(locks.GetLockStatus(5)); // one hold left
    // Another thread's Unlock does not release a lock it does not hold.
    std::thread([&] { locks.Unlock(5); }).join();
    // The other thread was joined, so its Unlock has already run. The main thread's remaining hold
    // is untouched and the next Unlock takes it from one to zero.
    EXPECT_TRUE(locks.GetLockStatus(5));
    locks.Unlock(5);
    EXPECT_FALSE(locks.GetLockStatus(5));
}

TEST(ServerLocks, EachAccountSetHasItsOwnLocksAndABusyRefusalNamesItsKind) {
    TkvServerLocks locks;
    const kv::server::LockScope demo{"demo"}, shop2{"shop2"};
    std::promise<void> taken, release;
    std::thread holder([&] {
        ServerLockGuard saving(4, demo, "busy", std::nullopt, locks);
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    // Each attempt runs on its own thread and ends before get() returns, so its guard is gone
    // before the next one. Class name, kind and message are joined to check all three at once.
    auto attempt = [&](const kv::server::LockScope& scope) {
        return std::async(std::launch::async, [&locks, scope] {
                   try {
                       ServerLockGuard g(4, scope, "保存忙", 50, locks);
                       return std::string("obtained");
                   } catch (const EServerBusy& e) {
                       return e.className() + " " + std::to_string(e.LockKind) + " " + e.what();
                   }
               }).get();
    };
    EXPECT_EQ(attempt(demo), "EServerBusy 4 保存忙");
    EXPECT_EQ(attempt(shop2), "obtained");   // another account set does not wait
    EXPECT_EQ(attempt({}), "obtained");      // nor does the whole server's lock
    EXPECT_TRUE(locks.GetLockStatus(4, demo));
    EXPECT_FALSE(locks.GetLockStatus(4, shop2));
    EXPECT_FALSE(locks.GetLockStatus(4));
    release.set_value();
    holder.join();
    EXPECT_FALSE(locks.GetLockStatus(4, demo));
    EXPECT_EQ(attempt(demo), "obtained");
}

// Waiters get the lock in the order they came; one whose wait runs out leaves the line and the
// next one is served.
TEST(ServerLocks, WaitersAreServedInTheOrderTheyCame) {
    TkvServerLocks locks;
    locks.Lock(4, "busy");
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    std::atomic<bool> impatientRefused{false};
    // The number of waiters expected in line: it goes 1, 2, 3, back to 2 when waiter 2 gives up,
    // then 3 and 4.
    int inLine = 0;
    for (int w = 0; w < 5; ++w) {
        const bool impatient = w == 2;  // gives up while the lock is still held
        waiters.emplace_back([&, w, impatient] {
            try {
                ServerLockGuard g(4, "busy", impatient ? 50 : 10000, locks);
                std::lock_guard l(orderMutex);
                order.push_back(w);
            } catch (const EServerBusy&) {
                // A refused patient waiter would store false here, which the check after the joins
                // would show.
                impatientRefused = impatient;
            }
        });
        // the next waiter comes only once this one stands in line (the impatient one has left it)
        ++inLine;
        while (locks.WaitingCount(4) != inLine && !(impatient && impatientRefused)) std::this_thread::yield();
        if (impatient) {
            while (!impatientRefused) std::this_thread::yield();
            --inLine;
        }
    }
    EXPECT_EQ(locks.WaitingCount(4), 4);
    // One release is enough: each waiter's guard frees the lock for the next as it ends.
    locks.Unlock(4);
    for (auto& t : waiters) t.join();
    EXPECT_TRUE(impatientRefused);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_FALSE(locks.GetLockStatus(4));
    EXPECT_EQ(locks.WaitingCount(4), 0);
}

TEST(ServerLocks, UnknownKindsAreRefused) {
    TkvServerLocks locks;
    // 0 and 6 lie just outside the valid range of 1 to 5.
    for (int kind : {0, 6, -1}) {
        EXPECT_THROW(locks.Lock(kind, "busy"), std::invalid_argument) << kind;
        EXPECT_THROW(locks.GetLockStatus(kind), std::invalid_argument) << kind;
    }
}

TEST(ServerLocks, SerialisesConcurrentHolders) {
    TkvServerLocks locks;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ServerLockGuard g(3, "busy", 10000, locks);
                // With exclusion working, the count goes from 0 to 1 on entry; a higher value
                // means two threads are inside. The yield invites others in while the lock is
                // held.
                if (++inside != 1) ++overlaps;
                std::this_thread::yield();
                --inside;
                ++done;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // 8 threads with 200 rounds each give 1600. An EServerBusy leaving a thread would end the
    // program, hence the long wait above.
    EXPECT_EQ(done.load(), 1600);
}

} // namespace
