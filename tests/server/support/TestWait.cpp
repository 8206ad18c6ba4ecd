/*
 * Runs an io_context on the calling thread until a flag turns true or ten seconds pass.
 */
#include "tests/server/support/TestWait.hpp"

#include <boost/asio/io_context.hpp>
#include <chrono>

namespace {
constexpr auto kWait = std::chrono::seconds(10);
}  // namespace

bool AwaitTestIo(boost::asio::io_context& io, const bool& done) {
    io.restart();
    auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // Out of work, the context stays stopped until restarted.
        if (io.run_one_until(deadline) == 0 && io.stopped()) io.restart();
    }
    return done;
}
