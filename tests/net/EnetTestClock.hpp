#pragma once
// ENet's clock, put on the test's virtual time. ENet reads its time through enet_time_get, and
// the shared libenet calls it through its procedure linkage table, so a program that defines
// enet_time_get itself (EnetTestClock.cpp does) is asked instead: every ENet host of the program,
// the relay's and the runners', resends, pings and times out on this clock. A program that links
// this file keeps ENet on it for every test it runs; the clock only moves forward.
#include <cstdint>

namespace enet_test_clock {
// Milliseconds as ENet reads them. They start well above 0, which ENet takes for "never".
uint32_t Now();
// Moves the clock to ms; an earlier time is ignored, so ENet never sees time run back.
void Set(uint32_t ms);
}  // namespace enet_test_clock
