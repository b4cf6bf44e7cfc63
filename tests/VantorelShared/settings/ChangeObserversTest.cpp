/*
 * Checks ChangeObservers, a list of callbacks that send() calls in subscription order, and
 * ChangeSubscription, the token whose reset, reassignment or end of life removes one callback from
 * that list. The tests cover throwing observers, moves, changes to the list from inside a call,
 * tokens that outlive their list, and reset() racing a send on another thread.
 */
#include "VantorelShared/settings/ChangeObservers.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel;
using namespace std::chrono_literals;

TEST(ChangeObserversTest, CallsEachLiveObserverInOrderOncePerSend) {
    ChangeObservers observers;
    std::string calls;
    auto a = observers.subscribe([&] { calls += 'a'; });
    auto b = observers.subscribe([&] {
        calls += 'b';
        throw std::runtime_error("an observer that fails");
    });
    auto c = observers.subscribe([&] { calls += 'c'; });
    // The throwing observer b does not stop c from running, and its exception does not reach
    // send()'s caller.
    observers.send();
    observers.send();
    EXPECT_EQ(calls, "abcabc");

    calls.clear();
    b.reset();
    EXPECT_FALSE(b.isActive());
    observers.send();
    EXPECT_EQ(calls, "ac");

    // Moving keeps the subscription; assigning over a token ends the old one.
    calls.clear();
    ChangeSubscription moved = std::move(a);
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(moved.isActive());
    // Assigning over moved ends a's subscription, so only c runs.
    moved = std::move(c);
    observers.send();
    EXPECT_EQ(calls, "c");
}

TEST(ChangeObserversTest, ObserversMayChangeTheListFromInsideTheirCall) {
    ChangeObservers observers;
    std::string calls;
    std::optional<ChangeSubscription> late;
    std::optional<ChangeSubscription> once;
    once = observers.subscribe([&] {
        calls += 'o';
        once.reset(); // ends itself while running
        if (!late)
            late = observers.subscribe([&] { calls += 'l'; });
    });
    observers.send(); // the late one joins for the next send only
    observers.send();
    EXPECT_EQ(calls, "ol");
}

// The list is destroyed first. The token then reports itself inactive, and its reset() must still
// return normally.
TEST(ChangeObserversTest, ATokenMayOutliveItsList) {
    ChangeSubscription token;
    {
        ChangeObservers observers;
        token = observers.subscribe([] {});
    }
    EXPECT_FALSE(token.isActive());
    token.reset();
}

// Once reset() has returned on one thread, the observer has finished and is
// never called again, even while another thread is sending.
TEST(ChangeObserversTest, EndingASubscriptionWaitsForACallInProgress) {
    ChangeObservers observers;
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    std::atomic<int> callsAfterReset = 0;
    std::atomic<bool> resetDone = false;
    auto subscription = observers.subscribe([&] {
        if (resetDone)
            ++callsAfterReset;
        entered = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::thread sender([&] { observers.send(); });
    while (!entered)
        std::this_thread::yield();
    // Called while the observer sleeps inside send() on the sender thread. finished being true
    // right afterwards shows that reset() waited for that call to end.
    subscription.reset();
    resetDone = true;
    EXPECT_TRUE(finished);
    sender.join();
    observers.send();
    EXPECT_EQ(callsAfterReset, 0);
}

TEST(ChangeObserversTest, SubscribingAndSendingFromManyThreadsAtOnce) {
    ChangeObservers observers;
    std::atomic<bool> stop = false;
    std::atomic<long> calls = 0;
    std::thread sender([&] {
        while (!stop)
            observers.send();
    });
    std::vector<std::thread> subscribers;
    for (int t = 0; t < 4; ++t) {
        subscribers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Each subscription ends at the end of its loop iteration while the sender keeps
                // calling send().
                auto subscription = observers.subscribe([&] { ++calls; });
                std::this_thread::yield();
            }
        });
    }
    for (auto& thread : subscribers)
        thread.join();
    stop = true;
    sender.join();
    // Every subscription has ended: a last send calls nobody.
    const long before = calls;
    observers.send();
    EXPECT_EQ(calls, before);
}
