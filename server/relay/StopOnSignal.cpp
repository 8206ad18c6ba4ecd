/*
 * Blocks in the io loop until a signal arrives, then calls stop once and checks draining every 10
 * ms until it is false.
 */
#include "server/relay/StopOnSignal.hpp"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <string>

#include "base/Log.hpp"

void RunUntilSignalled(boost::asio::io_context& io, std::string_view program,
                       const std::function<void()>& stop, const std::function<bool()>& draining) {
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    boost::asio::steady_timer drain(io);
    // The handlers hold references to these locals, which stay alive because io.run() returns
    // before the function does.
    std::function<void()> waitForPeers = [&] {
        if (!draining()) return io.stop();
        drain.expires_after(std::chrono::milliseconds(10));
        drain.async_wait([&](const boost::system::error_code& ec) {
            if (!ec) waitForPeers();
        });
    };
    signals.async_wait([&](const boost::system::error_code&, int) {
        Log::Info("{}: shutting down", std::string(program));
        stop();
        waitForPeers();
    });
    io.run();
}
