/*
 * Keeps an io_context running on a background thread and lets another thread run code there
 * synchronously. Run posts the function and blocks on a promise until it has finished, so calling
 * Run from the server's own thread would wait forever.
 */
#include "tests/server/support/ServerThread.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>

struct ServerThread::Context {
    boost::asio::io_context context;
    // Without the guard, run() would return as soon as the context had no work.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
};

ServerThread::ServerThread() : _io(std::make_unique<Context>()) {
    _thread = std::thread([this] { _io->context.run(); });
}

ServerThread::~ServerThread() {
    _io->guard.reset();
    // Whatever is still pending (sockets being torn down) finishes; then the thread ends.
    _io->context.stop();
    _thread.join();
}

boost::asio::io_context& ServerThread::Io() { return _io->context; }

void ServerThread::Run(const std::function<void()>& fn) {
    std::promise<void> done;
    // Capturing locals by reference holds because Run waits for the promise before returning.
    boost::asio::post(_io->context, [&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

void ServerThread::Advance(int64_t millis) {
    Run([&] { _clock.Advance(millis); });
}
