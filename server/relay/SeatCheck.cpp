/*
 * Asks the game server over HTTP whether a user has a seat, and treats any failure as a no.
 * IsSeated writes the question as JSON, Call carries it over a connection of its own, and IsSeated
 * then reads the answer field by field. FromUrl stands apart and turns an address into settings,
 * leaving the key and timeout at their defaults for the caller to fill in.
 */
#include "server/relay/SeatCheck.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <charconv>

#include "base/Address.hpp"
#include "base/Log.hpp"

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {
// A timeval holds whole seconds and the remaining microseconds: 1500 ms becomes 1 s and 500000 us.
void SetTimeouts(tcp::socket& socket, int millis) {
    timeval tv{millis / 1000, (millis % 1000) * 1000};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
}  // namespace

std::optional<SeatCheckSettings> SeatCheck::FromUrl(const std::string& url) {
    const std::string scheme = "http://";
    // Searching back from position 0 can match only at the very start, so this is a prefix test.
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    // One closing slash is forgiven; any other slash left in the host is refused at the end.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    size_t colon = rest.rfind(':');
    SeatCheckSettings settings;
    if (colon == std::string::npos) {
        settings.host = rest;
        // Without a port the HTTP default applies, not the default of SeatCheckSettings.
        settings.port = 80;
    } else {
        settings.host = rest.substr(0, colon);
        unsigned port = 0;
        std::string digits = rest.substr(colon + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The parser stops at the first character that is not a digit, so "80x" is caught by the
        // end check and an empty port by the error code. The range check keeps the cast below from
        // cutting: 65536 would become 0.
        if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
            return std::nullopt;
        settings.port = static_cast<uint16_t>(port);
    }
    if (settings.host.empty() || settings.host.find('/') != std::string::npos) return std::nullopt;
    return settings;
}

// Resolving, connecting, writing and reading all throw on failure, and the catch turns that into
// the error text. On success the error is left untouched.
std::optional<std::string> SeatCheck::Call(const std::string& body, std::string& error) const {
    try {
        boost::asio::io_context io;
        tcp::resolver resolver(io);
        tcp::socket socket(io);
        boost::asio::connect(socket, resolver.resolve(_settings.host, std::to_string(_settings.port)));
        SetTimeouts(socket, _settings.timeoutMillis);
        // The key rides in the query, as the game server takes it; it never reaches the log.
        http::request<http::string_body> request(
            http::verb::post, "/v2/rpc/relay_seat?unwrap=true&http_key=" + Address::Encode(_settings.httpKey),
            11);
        request.set(http::field::host, _settings.host);
        request.set(http::field::content_type, "application/json");
        request.body() = body;
        // Sets the content length from the body, so it has to follow the body's assignment.
        request.prepare_payload();
        http::write(socket, request);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        // Anything but 200 is a failure, other success codes and redirects included.
        if (response.result() != http::status::ok) {
            error = "the game server answered HTTP " + std::to_string(response.result_int());
            return std::nullopt;
        }
        return response.body();
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

bool SeatCheck::IsSeated(const std::string& matchId, const std::string& userId) const {
    boost::json::object request{{"MatchId", matchId}, {"UserId", userId}};
    std::string error;
    auto answer = Call(boost::json::serialize(request), error);
    if (!answer) {
        Log::Warning("relay: cannot ask the game server about a seat: {}", error);
        return false;
    }
    boost::system::error_code ec;
    // Taking an error code keeps a malformed answer from throwing, as no try block surrounds this.
    boost::json::value v = boost::json::parse(*answer, ec);
    if (ec || !v.is_object()) return false;
    const auto* data = v.as_object().if_contains("Data");
    if (!data || !data->is_object()) return false;
    const auto* seated = data->as_object().if_contains("Seated");
    // The type is tested first because as_bool throws on anything else; a 1 or the text "true" is
    // not a seat.
    return seated && seated->is_bool() && seated->as_bool();
}
