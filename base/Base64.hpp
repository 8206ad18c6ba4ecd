#pragma once
#include <optional>
#include <string>
#include <string_view>

// Base64 as the game server speaks it: it writes the standard alphabet with padding and
// accepts either alphabet with or without padding; tokens use the URL-safe form unpadded.
class Base64 {
public:
    static std::string Encode(std::string_view bytes);
    static std::string EncodeUrl(std::string_view bytes);  // URL-safe, no padding
    // Either alphabet, padding optional; none for anything else.
    static std::optional<std::string> Decode(std::string_view text);
};
