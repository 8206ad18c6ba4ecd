#pragma once
#include <boost/asio/io_context.hpp>
#include <functional>
#include <string_view>

// Runs the server's loop until SIGINT or SIGTERM; then logs "<program>: shutting down", calls
// stop and goes on while draining() holds, so that the race relay sees its peers off (each is
// told why) before the loop ends.
void RunUntilSignalled(boost::asio::io_context& io, std::string_view program,
                       const std::function<void()>& stop, const std::function<bool()>& draining);
