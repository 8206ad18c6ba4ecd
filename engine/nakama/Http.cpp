/*
 * Decides whether a host may be reached without TLS, prepares certificate checking, opens TCP
 * connections and limits how long an operation may take. The loopback rule is applied twice:
 * CheckTransport judges the host name, and Connect filters the addresses that name resolves to.
 * PrepareTls acts on one connection and has to run before its handshake. A Deadline and its
 * sleeping watch share a state object, through which either side learns that the other is done.
 */
#include "engine/nakama/detail/Http.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/verify_mode.hpp>

#include "base/Address.hpp"
#include "engine/core/Application.hpp"
#include "engine/nakama/detail/AsioAwait.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool IsLoopbackHost(const std::string& host) { return Address::IsLoopback(host); }

namespace nakama_detail {
// On failure the result is null and error holds the reason; on success error is left untouched.
std::unique_ptr<asio::ssl::context> MakeTlsContext(const std::string& caFile, std::string& error) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    context->set_verify_mode(asio::ssl::verify_peer, ec);
    if (caFile.empty()) {
        context->set_default_verify_paths(ec);
    } else {
        context->load_verify_file(caFile, ec);
    }
    if (ec) {
        error = "cannot load the trusted certificates: " + ec.message();
        return nullptr;
    }
    return context;
}

std::string CheckTransport(bool tls, const std::string& host) {
    if (host.empty()) return "no server host is set";
    if (!tls && !IsLoopbackHost(host))
        return "plain http and ws are only used with a loopback host; use https for " + host;
    return "";
}

bool PrepareTls(void* nativeSsl, const std::string& name) {
    auto* ssl = static_cast<SSL*>(nativeSsl);
    const std::string host = Address::Bare(name);
    boost::system::error_code error;
    asio::ip::make_address(host, error);
    bool isAddress = !error;
    // Names go in the handshake (SNI); addresses are not sent there but still verified.
    if (!isAddress && !SSL_set_tlsext_host_name(ssl, host.c_str())) return false;
    // The parameters belong to the SSL object and must not be freed here.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (isAddress) {
        if (!X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())) return false;
    } else {
        // Wildcards match whole labels only: *.example.com can match a.example.com, but
        // a*.example.com matches nothing.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (!X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0)) return false;
    }
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    return true;
}

Task<boost::system::error_code> Connect(boost::beast::tcp_stream& stream, std::string host, int port,
                                        bool tls) {
    // Filled from one of three sources: a literal address, the loopback shortcut or a lookup. It
    // lives in the coroutine frame, so it outlasts the wait for the connection.
    std::vector<tcp::endpoint> endpoints;
    std::string bare = Address::Bare(host);
    boost::system::error_code notAnAddress;
    auto address = asio::ip::make_address(bare, notAnAddress);
    if (!notAnAddress) {
        endpoints.emplace_back(address, static_cast<uint16_t>(port));
    } else if (Address::IsLoopback(host)) {
        // Loopback by definition; no lookup (which would run on another thread) needed.
        endpoints.emplace_back(asio::ip::address_v4::loopback(), static_cast<uint16_t>(port));
    } else {
        tcp::resolver resolver(stream.get_executor());
        auto resolve = Await<tcp::resolver::results_type>(
            [&](auto handler) { resolver.async_resolve(host, std::to_string(port), std::move(handler)); });
        auto [resolveError, results] = co_await resolve;
        if (resolveError) co_return resolveError;
        for (const auto& entry : results) {
            // A name can resolve to several addresses; without TLS the ones outside loopback are
            // dropped, so nothing leaves the machine in plain text.
            if (tls || entry.endpoint().address().is_loopback()) endpoints.push_back(entry.endpoint());
        }
    }
    // Also reached when the lookup succeeded but the filter left nothing.
    if (endpoints.empty()) co_return asio::error::host_not_found;
    auto connect = Await<int>([&](auto handler) {
        // The endpoints are tried in turn until one accepts. Only the error is passed on, so the
        // awaited int is a mere placeholder.
        stream.async_connect(endpoints, [h = std::move(handler)](boost::system::error_code e,
                                                                 const tcp::endpoint&) mutable { h(e); });
    });
    auto [connectError, ignored] = co_await connect;
    // Requests and match messages are small and often follow each other: without this, the
    // second waits for the server to acknowledge the first, which a server may delay by 40 ms
    // or more.
    if (!connectError) {
        // Has its own error code, so failing to set the option does not fail a connection that is
        // already open.
        boost::system::error_code noDelayError;
        stream.socket().set_option(tcp::no_delay(true), noDelayError);
    }
    co_return connectError;
}

void Deadline::Start(int milliseconds) {
    // A fresh state, so a watch left over from an earlier start cannot fire this one.
    auto next = std::make_shared<State>();
    // The callback moves along with the restart. After Finish, or once the deadline has fired,
    // there is none left to move, and a new start expires without effect.
    next->onExpired = std::move(_state->onExpired);
    _state->finished = true;
    _state = std::move(next);
    // With zero or less no watch is started, so the deadline never expires.
    if (milliseconds > 0) Watch(_state, milliseconds).Forget();
}

// Takes the state by shared pointer and not the Deadline itself, which may be destroyed during the
// delay; its destructor marks the state finished and the watch then returns.
Task<void> Deadline::Watch(std::shared_ptr<State> state, int milliseconds) {
    Task<void> wait = Delay(milliseconds);
    co_await wait;
    if (state->finished || !state->onExpired) co_return;
    state->expired = true;
    // Moved out before the call, because the callback may itself lead to Finish, which clears
    // onExpired and would destroy the function while it runs.
    auto expired = std::move(state->onExpired);
    expired();
}

// Leaves status and code at 0 and sent at false; a caller that has already written part of a
// request has to set sent itself.
NakamaError TransportError(const boost::system::error_code& error, std::string what) {
    NakamaError e;
    e.kind = NakamaError::Kind::Transport;
    e.message = what + ": " + error.message();
    return e;
}

std::string UrlEncode(const std::string& text) { return Address::Encode(text); }
}  // namespace nakama_detail
