/*
 * Opens the listening port and hands each accepted socket to a TLS or plain connection. Accept
 * keeps one accept pending and starts the next from its own handler; on an error AcceptLater does
 * so after a pause on the server clock. The State is shared with the handlers, so it can outlive
 * the Front, and its stopped flag tells late handlers to do nothing.
 */
#include "server/nakama/Front.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <vector>

#include "base/Log.hpp"
#include "server/nakama/FrontState.hpp"
#include "server/nakama/NakamaSettings.hpp"
#include "server/nakama/ServerClock.hpp"

// The listener and its back-off; the connections live in FrontConnections.hpp.
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// Out of descriptors, the listener waits before trying again, longer each time up to a second.
constexpr int64_t kFirstAcceptPauseMillis = 5;
constexpr int64_t kLongestAcceptPauseMillis = 1000;
}  // namespace

void Front::State::Accept(std::shared_ptr<State> self) {
    // Each socket gets its own strand, and the captured self keeps the State alive while the
    // accept is pending.
    acceptor.async_accept(asio::make_strand(io), [self](boost::system::error_code ec, tcp::socket socket) {
        // This check comes before the error check because closing the acceptor in Stop completes
        // the pending accept with an error, which must not start a retry.
        if (self->stopped) return;
        if (ec) return self->AcceptLater(self, ec);
        if (self->acceptPauseMillis != 0) {
            Log::Info("accepting connections again");
            self->acceptPauseMillis = 0;
        }
        // A socket that refuses the option still works; small writes may just be held back for a
        // while.
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (self->tls) {
            front::ServeTls(self, std::move(socket));
        } else {
            front::ServePlain(self, std::move(socket));
        }
        self->Accept(self);
    });
}

// Trying again at once would spin: the waiting connection stays queued until a descriptor is
// free. One log line per stretch of failures, not one per attempt.
void Front::State::AcceptLater(std::shared_ptr<State> self, const boost::system::error_code& ec) {
    ++failedAccepts;
    if (acceptPauseMillis == 0)
        Log::Warning("cannot accept connections ({}), pausing before each retry", ec.message());
    // Repeated failures wait 5, 10, 20 and so on up to 640 ms, then 1000 ms each time. Accept sets
    // the pause back to 0 at its first success, which also lets the next stretch log again.
    acceptPauseMillis = acceptPauseMillis == 0 ? kFirstAcceptPauseMillis
                                               : std::min(acceptPauseMillis * 2, kLongestAcceptPauseMillis);
    // The timer holds only a weak pointer, so a waiting retry does not keep the State alive.
    std::weak_ptr<State> weak = self;
    acceptRetry = services.clock.After(acceptPauseMillis, [weak] {
        if (auto state = weak.lock(); state && !state->stopped) state->Accept(state);
    });
}

Front::Front(asio::io_context& io, FrontServices services) : _state(std::make_shared<State>(io, services)) {}

Front::~Front() { Stop(); }

std::optional<uint16_t> Front::Listen(std::string& error) {
    const NakamaSettings& settings = _state->services.settings;
    try {
        // Both paths empty means plain connections; one without the other is an error, not a
        // silent fall back to plain.
        if (!settings.tlsCertificate.empty() || !settings.tlsPrivateKey.empty()) {
            if (settings.tlsCertificate.empty() || settings.tlsPrivateKey.empty()) {
                error = "TLS needs both a certificate and a private key";
                return std::nullopt;
            }
            auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
            // With these versions ruled out, TLS 1.2 is the oldest a client can use.
            context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                 ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
            context->use_certificate_chain_file(settings.tlsCertificate.string());
            context->use_private_key_file(settings.tlsPrivateKey.string(), ssl::context::pem);
            _state->tls = std::move(context);
        }
        tcp::resolver resolver(_state->io);
        auto endpoints = resolver.resolve(settings.host, std::to_string(settings.port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service);
        // Only the first resolved address is bound, even if the host name has several.
        tcp::endpoint endpoint = endpoints.begin()->endpoint();
        _state->acceptor.open(endpoint.protocol());
        // Must precede bind to have an effect; it lets a restarted server take the port while old
        // connections are still in TIME_WAIT.
        _state->acceptor.set_option(asio::socket_base::reuse_address(true));
        _state->acceptor.bind(endpoint);
        _state->acceptor.listen(asio::socket_base::max_listen_connections);
        // Read back from the socket because with port 0 the system chooses the number.
        uint16_t port = _state->acceptor.local_endpoint().port();
        _state->Accept(_state);
        return port;
    } catch (const std::exception& e) {
        error = "cannot listen on " + settings.host + ":" + std::to_string(settings.port) + ": " + e.what();
        boost::system::error_code ignored;
        _state->acceptor.close(ignored);
        return std::nullopt;
    }
}

void Front::Stop() {
    if (_state->stopped) return;
    // Set before anything is closed, so handlers woken by the closing find it already true.
    _state->stopped = true;
    _state->services.clock.Cancel(_state->acceptRetry);
    boost::system::error_code ignored;
    _state->acceptor.close(ignored);
    // The walk uses a copy because connections erase themselves from the set when destroyed.
    std::vector<front::Connection*> open(_state->connections.begin(), _state->connections.end());
    for (front::Connection* c : open) c->Drop();
}

size_t Front::OpenConnections() const { return _state->connections.size(); }
size_t Front::FailedAccepts() const { return _state->failedAccepts; }
