// The transport itself, on the test's clock (EnetTestClock).
#include <gtest/gtest.h>

#include <string>

#include "EnetTestClock.hpp"
#include "engine/net/Enet.hpp"
#include "tests/support/udp/UdpProxy.hpp"

using net::EnetEvent;
using net::EnetHost;

// ENet gives up on a peer that never hears back after its timeout of virtual time, though no
// real time passes: it reads the test's clock.
TEST(EnetOnTheTestsClock, GivesUpOnASilentPeerAfterItsTimeout) {
    std::string error;
    auto client = EnetHost::Client({}, error);
    ASSERT_TRUE(client) << error;
    // Nobody reads this line's far end, so nothing ever answers.
    UdpProxy silent(1, {}, {});
    ASSERT_NE(silent.Port(), 0) << silent.Error();
    ASSERT_NE(client->Connect("127.0.0.1", silent.Port()), net::NoPeer);
    const uint32_t start = enet_test_clock::Now();
    const uint32_t timeout = net::EnetOptions{}.timeoutMillis;
    uint32_t gaveUpAfter = 0;
    for (uint32_t ms = 0; ms <= 3 * timeout && gaveUpAfter == 0; ms += 10) {
        enet_test_clock::Set(start + ms);
        client->Service([&](const EnetEvent& event) {
            if (event.kind == EnetEvent::Kind::Disconnected) gaveUpAfter = ms;
        });
    }
    ASSERT_NE(gaveUpAfter, 0u) << "ENet never gave up: it is not reading the test's clock";
    EXPECT_GE(gaveUpAfter, timeout / 2);
    RecordProperty("gave_up_after_ms", std::to_string(gaveUpAfter));
}
