/*
 * Judges a connection's first packet by a row of checks, each returning a denial as soon as it
 * fails. The hello is filled in only after the last check, so Admitted() is false on every earlier
 * path. Nothing is kept between calls: the key, the seat lookup and the time all come in as
 * arguments.
 */
#include "server/relay/Admission.hpp"

#include <fmt/format.h>

#include "engine/net/MessageCodec.hpp"
#include "server/nakama/SessionToken.hpp"

namespace {
Admission Refuse(net::DenyReason reason, std::string detail) {
    Admission admission;
    admission.denied = net::Denied{reason, detail.substr(0, decltype(net::Denied::Detail)::MaxBytes)};
    return admission;
}
}  // namespace

Admission Admit(std::span<const uint8_t> packet, const RelayAccess& access, int64_t nowSeconds) {
    if (auto protocol = net::HelloProtocol(packet); protocol && *protocol != net::ProtocolVersion)
        return Refuse(net::DenyReason::ProtocolVersion,
                      fmt::format("protocol {}, the relay speaks {}", *protocol, net::ProtocolVersion));
    auto decoded = net::Decode(packet);
    if (!decoded) return Refuse(net::DenyReason::Malformed, decoded.Error());
    const auto* hello = std::get_if<net::Hello>(&decoded.Value());
    if (!hello) return Refuse(net::DenyReason::Malformed, "the first message must be a hello");
    // Forged, foreign-keyed and expired tokens look alike on purpose, as they do to the HTTP API.
    auto claims = session_token::Verify(hello->Credential, access.sessionKey, nowSeconds);
    if (!claims || claims->userId.empty())
        return Refuse(net::DenyReason::Credential, "the session token is not valid or has expired");
    // The session's name doubles as the match id here. With no isSeated callback set, everyone is
    // refused rather than let in.
    if (!access.isSeated || !access.isSeated(hello->SessionName, claims->userId))
        return Refuse(net::DenyReason::NotInMatch, "the player holds no seat in this race");
    Admission admission;
    admission.hello = *hello;
    admission.userId = claims->userId;
    return admission;
}
