/*
 * Accepts loopback connections, opens one to the target for each, and copies bytes both ways until
 * a side ends, noting the first line the client sends. Everything runs in handlers on the caller's
 * io_context, and nothing is locked, so the context and the queries belong on one thread. The
 * handlers share ownership of the state and of their connection, which lets them finish after the
 * relay itself is gone.
 */
#pragma once
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A loopback relay in front of the server that notes the first request line of every
// connection it carries. The client opens a connection per HTTP call and one per realtime
// socket, so the lines are the client's calls: "POST /v2/account/authenticate/device…",
// "POST /v2/rpc/sign_in…", "GET /ws?…".
class CountingRelay {
public:
    // Port 0 lets the system pick a free port, which Port() then reports. Accept comes last
    // because its handler uses the other members.
    CountingRelay(boost::asio::io_context& io, uint16_t target)
        : _io(io), _acceptor(io, Endpoint(0)), _target(target), _state(std::make_shared<State>()) {
        Accept();
    }
    ~CountingRelay() {
        // Cleared first, so handlers that still run after the destructor see it and stop. Closing
        // the sockets then ends the reads and writes that are pending.
        _state->alive = false;
        boost::system::error_code ignored;
        _acceptor.close(ignored);
        for (auto& weak : _state->pipes) {
            if (auto pipe = weak.lock()) pipe->Close();
        }
    }
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;

    uint16_t Port() const { return _acceptor.local_endpoint().port(); }
    int Count(std::string_view start) const {
        int n = 0;
        for (const std::string& line : _state->lines) n += line.rfind(start, 0) == 0;
        return n;
    }
    const std::vector<std::string>& Lines() const { return _state->lines; }

private:
    using tcp = boost::asio::ip::tcp;
    static tcp::endpoint Endpoint(uint16_t port) {
        return tcp::endpoint(boost::asio::ip::address_v4::loopback(), port);
    }

    // One connection with its two sockets. Each direction has a buffer of its own, because both
    // copy at the same time.
    struct Pipe {
        Pipe(tcp::socket accepted, boost::asio::io_context& io) : client(std::move(accepted)), server(io) {}
        void Close() {
            boost::system::error_code ignored;
            client.close(ignored);
            server.close(ignored);
        }
        tcp::socket client;
        tcp::socket server;
        std::array<char, 16384> up{};
        std::array<char, 16384> down{};
        std::string firstLine;
        bool noted = false;
    };
    struct State {
        bool alive = true;
        std::vector<std::string> lines;
        // Weak, so a connection is freed when its last handler ends. The entries stay in the list
        // and simply fail to lock.
        std::vector<std::weak_ptr<Pipe>> pipes;
    };

    void Accept() {
        auto state = _state;
        _acceptor.async_accept([this, state](const boost::system::error_code& error, tcp::socket socket) {
            // Must come before any use of this: after the relay's destruction the handler still
            // runs, and only the captured state is then valid.
            if (error || !state->alive) return;
            auto pipe = std::make_shared<Pipe>(std::move(socket), _io);
            state->pipes.push_back(pipe);
            // Nothing is read from the client until the target is connected, so no bytes have to
            // be kept meanwhile.
            pipe->server.async_connect(Endpoint(_target),
                                       [state, pipe](const boost::system::error_code& connectError) {
                                           if (connectError || !state->alive) {
                                               pipe->Close();
                                               return;
                                           }
                                           Pump(state, pipe, true);
                                           Pump(state, pipe, false);
                                       });
            // One accept takes one connection, so it is asked for again each time.
            Accept();
        });
    }

    // The first line may arrive in pieces, so they are gathered until a line end or 512
    // characters. "GET /ws?a HTTP/1.1\r\nHost: b" is noted as "GET /ws?a HTTP/1.1"; with no line
    // end found, all that was gathered is noted.
    static void Note(State& state, Pipe& pipe, std::string_view bytes) {
        if (pipe.noted) return;
        pipe.firstLine.append(bytes.substr(0, 512));
        const auto end = pipe.firstLine.find("\r\n");
        if (end == std::string::npos && pipe.firstLine.size() < 512) return;
        pipe.noted = true;
        state.lines.push_back(pipe.firstLine.substr(0, end));
    }

    // Copies one direction: read, write it all, then read again. The next read must wait for the
    // write, because both use the same buffer.
    static void Pump(std::shared_ptr<State> state, std::shared_ptr<Pipe> pipe, bool fromClient) {
        tcp::socket& from = fromClient ? pipe->client : pipe->server;
        auto& buffer = fromClient ? pipe->up : pipe->down;
        from.async_read_some(
            boost::asio::buffer(buffer),
            [state, pipe, fromClient](const boost::system::error_code& error, size_t n) {
                tcp::socket& to = fromClient ? pipe->server : pipe->client;
                if (error || !state->alive) {
                    boost::system::error_code ignored;
                    // Only the sending half is closed, which passes the end on while the opposite
                    // direction can still deliver its remaining bytes.
                    to.shutdown(tcp::socket::shutdown_send, ignored);
                    return;
                }
                auto& data = fromClient ? pipe->up : pipe->down;
                if (fromClient) Note(*state, *pipe, std::string_view(data.data(), n));
                boost::asio::async_write(
                    to, boost::asio::buffer(data.data(), n),
                    [state, pipe, fromClient](const boost::system::error_code& writeError, size_t) {
                        if (writeError || !state->alive) {
                            // A failed write closes both sockets, which also ends the read of the
                            // other direction.
                            pipe->Close();
                            return;
                        }
                        Pump(state, pipe, fromClient);
                    });
            });
    }

    boost::asio::io_context& _io;
    tcp::acceptor _acceptor;
    uint16_t _target;
    std::shared_ptr<State> _state;
};
