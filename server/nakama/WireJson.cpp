/*
 * Reads JSON fields and text flags into C++ values. Keys match in camel case or snake case, and a
 * reader returns false or nothing for a value it does not accept, so the caller must check the
 * result before using the output.
 */
#include "server/nakama/WireJson.hpp"

#include <charconv>

namespace wire {
// Puts an underscore before each ASCII capital and lowers it: "matchId" gives "match_id", "userID"
// gives "user_i_d", and a snake-case key stays as it is.
std::string SnakeCase(std::string_view key) {
    std::string out;
    out.reserve(key.size() + 4);
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

const boost::json::value* Find(const boost::json::object& o, std::string_view snakeKey) {
    const boost::json::value* found = nullptr;
    for (const auto& [key, value] : o) {
        // The loop runs on, so with both spellings present the last one counts; if that one is
        // null, the field reads as absent.
        if (SnakeCase(key) == snakeKey) found = &value;
    }
    return found && !found->is_null() ? found : nullptr;
}

bool ReadString(const boost::json::value& v, std::string& out) {
    if (!v.is_string()) return false;
    out = std::string(v.as_string());
    return true;
}

bool ReadBool(const boost::json::value& v, bool& out) {
    if (!v.is_bool()) return false;
    out = v.as_bool();
    return true;
}

bool ReadInt64(const boost::json::value& v, int64_t& out) {
    if (v.is_int64()) {
        out = v.as_int64();
        return true;
    }
    if (v.is_uint64()) return false;  // beyond int64
    if (v.is_double()) {
        double d = v.as_double();
        if (d != static_cast<double>(static_cast<int64_t>(d)) || d > 9.2e18 || d < -9.2e18) return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    if (v.is_string()) {
        auto s = v.as_string();
        if (s.empty()) return false;
        const char* end = s.data() + s.size();
        // The whole text must be a number: "42" gives 42, while "42x" is refused although out
        // already holds 42.
        auto [ptr, ec] = std::from_chars(s.data(), end, out);
        return ec == std::errc() && ptr == end;
    }
    return false;
}

bool ReadStringMap(const boost::json::value& v, std::map<std::string, std::string>& out) {
    if (!v.is_object()) return false;
    for (const auto& [key, value] : v.as_object()) {
        // Entries read before a refused one stay in out.
        if (!value.is_string()) return false;
        out[std::string(key)] = std::string(value.as_string());
    }
    return true;
}

// Spellings outside these lists, such as "yes" or "tRUE", give nothing rather than false.
std::optional<bool> ParseBool(std::string_view text) {
    if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True")
        return true;
    if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False")
        return false;
    return std::nullopt;
}
}  // namespace wire
