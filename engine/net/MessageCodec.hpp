#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/json/Result.hpp"
#include "engine/net/Messages.hpp"

namespace net {
// No message is longer; a longer packet is refused unread.
inline constexpr size_t MaxMessageBytes = 1200;

// The message's type byte, then its fields in declaration order: bool 1 bit, unsigned integers
// their width, int32 as 32 bits of two's complement, enumerations their width (a value without
// a name is refused), texts and lists a varint count and their items, ids and object fields
// their own way; zero bits pad the last byte.
std::vector<uint8_t> Encode(const Message& message);

// The message, or why the bytes are none: oversized, truncated, trailing bytes, an unknown
// type, a value out of range, a text too long or not UTF-8, a hello of another protocol
// version. The reason names the message and the field ("Hello.Credential: ..."). Never reads
// outside bytes, whatever they hold.
Result<Message> Decode(std::span<const uint8_t> bytes);

// The protocol version a hello claims, read before anything else, so a peer of another version
// can be told so even when the rest of its hello means something else to us.
std::optional<uint16_t> HelloProtocol(std::span<const uint8_t> bytes);

MessageType TypeOf(const Message& message);
}  // namespace net
