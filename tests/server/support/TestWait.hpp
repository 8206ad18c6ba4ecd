#pragma once
namespace boost::asio {
class io_context;
}

// Runs a test client's context until done or a few real seconds ran out (a broken server,
// not a delay); whether it got done.
bool AwaitTestIo(boost::asio::io_context& io, const bool& done);
