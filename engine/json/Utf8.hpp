#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Game texts are UTF-8. The reader rejects a text that is not; the writer replaces each byte
// that does not start or continue a valid sequence with U+FFFD, so what it writes is always
// valid JSON for the peer.
namespace json {
// The offset of the first byte that is not part of a valid UTF-8 sequence, or npos.
size_t InvalidUtf8At(std::string_view text);
// The length of the valid sequence that starts at text[at], or 0 when the byte there starts none.
size_t Utf8SequenceLength(std::string_view text, size_t at);
}  // namespace json
