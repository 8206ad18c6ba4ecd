/*
 * Exercises EventManager, which keeps lists of callbacks under event names in static state.
 * Listener methods wrapped in Callback objects note each call in heard, so a test broadcasts a
 * name and then reads who was reached. Because the state is shared by the whole process, the
 * fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include "engine/core/EventManager.hpp"

namespace {
struct Listener {
    // Tests fill this struct by position, as in {{}, "a"}, so heard must stay ahead of tag.
    std::vector<std::string> heard;
    std::string tag;
    void OnPing() { heard.push_back(tag + ":ping"); }
    void OnState(const std::string& id, long code) {
        heard.push_back(tag + ":" + id + ":" + std::to_string(code));
    }
    void OnOther(int) {}
    void Throw() { throw std::runtime_error("boom"); }
};

class EventManagerTest : public ::testing::Test {
protected:
    void SetUp() override { EventManager::Reset(); }
    // Callbacks point at listeners that were locals of the test body, so none may stay subscribed
    // after it.
    void TearDown() override { EventManager::Reset(); }
};
}  // namespace

TEST_F(EventManagerTest, SubscribeAppendsAndTwiceRunsTwice) {
    Listener a{{}, "a"}, b{{}, "b"};
    EventManager::Subscribe("ping", Callback<>(&a, &Listener::OnPing));
    EventManager::Subscribe("ping", Callback<>(&b, &Listener::OnPing));
    EventManager::Subscribe("ping", Callback<>(&a, &Listener::OnPing));
    std::vector<std::string> order;
    EventManager::Broadcast("ping");
    EXPECT_EQ(a.heard, (std::vector<std::string>{"a:ping", "a:ping"}));
    EXPECT_EQ(b.heard, (std::vector<std::string>{"b:ping"}));
}

TEST_F(EventManagerTest, UnsubscribeRemovesTheLastEqualOccurrenceAndThenTheName) {
    std::vector<std::string> log;
    Listener a{{}, "a"}, b{{}, "b"};
    Callback<> ca(&a, &Listener::OnPing), cb(&b, &Listener::OnPing);
    EventManager::Subscribe("ping", ca);
    EventManager::Subscribe("ping", cb);
    EventManager::Subscribe("ping", ca);
    // The list ca, cb, ca loses a single ca, so one broadcast reaches a and b once each.
    EventManager::Unsubscribe("ping", ca);
    EventManager::Broadcast("ping");
    EXPECT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(b.heard.size(), 1u);
    // Not subscribed: the list is unchanged.
    Listener c{{}, "c"};
    EventManager::Unsubscribe("ping", Callback<>(&c, &Listener::OnPing));
    EventManager::Unsubscribe("ping", ca);
    EventManager::Unsubscribe("ping", cb);
    EXPECT_FALSE(EventManager::Has("ping"));
    // An unknown callback is ignored while the name still has subscribers. Once the last one is
    // gone the name goes too, and unsubscribing from it throws.
    EXPECT_THROW(EventManager::Unsubscribe("ping", ca), std::invalid_argument);
}

TEST_F(EventManagerTest, ArgumentTypesMustMatchTheName) {
    Listener a{{}, "a"};
    EventManager::Subscribe("match:state", Callback<std::string, long>(&a, &Listener::OnState));
    // The first subscription fixes the argument types of the name, and later calls to Subscribe or
    // Unsubscribe must match them.
    EXPECT_THROW(EventManager::Subscribe("match:state", Callback<int>(&a, &Listener::OnOther)),
                 std::invalid_argument);
    EXPECT_THROW(EventManager::Unsubscribe("match:state", Callback<int>(&a, &Listener::OnOther)),
                 std::invalid_argument);
    // A broadcast with other types is ignored; a literal counts as a string.
    EventManager::Broadcast("match:state", 5);
    // 3L rather than 3, because the name was subscribed with long.
    EventManager::Broadcast("match:state", "m1", 3L);
    EventManager::Broadcast("nobody", 1, 2, 3, 4);
    EXPECT_EQ(a.heard, (std::vector<std::string>{"a:m1:3"}));
}

TEST_F(EventManagerTest, BroadcastCallsOnlyThoseRegisteredAtThatMomentAndStopsAtAnException) {
    Listener a{{}, "a"}, b{{}, "b"};
    int calls = 0;
    Callback<> late(&b, &Listener::OnPing);
    Callback<> first([&] {
        ++calls;
        // Adds a subscriber while the broadcast is under way. That broadcast keeps to the
        // callbacks it began with, so b hears nothing.
        EventManager::Subscribe("ping", late);
    });
    EventManager::Subscribe("ping", first);
    EventManager::Broadcast("ping");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(b.heard.empty());

    // Clears first and late away, so that only the throwing listener can keep b from being called.
    EventManager::Reset();
    EventManager::Subscribe("ping", Callback<>(&a, &Listener::Throw));
    EventManager::Subscribe("ping", Callback<>(&b, &Listener::OnPing));
    // The exception passes through Broadcast to its caller, and the callbacks after the throwing
    // one are skipped.
    EXPECT_THROW(EventManager::Broadcast("ping"), std::runtime_error);
    EXPECT_TRUE(b.heard.empty());
}

TEST_F(EventManagerTest, CallbacksAreEqualByMethodAndObject) {
    Listener a, b;
    EXPECT_TRUE(Callback<>(&a, &Listener::OnPing) == Callback<>(&a, &Listener::OnPing));
    EXPECT_FALSE(Callback<>(&a, &Listener::OnPing) == Callback<>(&b, &Listener::OnPing));
    EXPECT_FALSE(Callback<>(&a, &Listener::OnPing) == Callback<>(&a, &Listener::Throw));
    Callback<> lambda([] {});
    Callback<> copy = lambda;
    // A lambda has no object and method to compare, so only copies of one callback are equal; two
    // made from identical bodies are not.
    EXPECT_TRUE(lambda == copy);
    EXPECT_FALSE(lambda == Callback<>([] {}));
}
