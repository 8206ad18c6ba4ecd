#pragma once
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Reading the protocol's JSON the way Nakama does: keys in snake_case or lowerCamelCase, null
// as absent, 64-bit integers as numbers or strings.
namespace wire {
// "matchId" → "match_id"; snake_case stays as it is.
std::string SnakeCase(std::string_view key);
// The value under a key in either spelling, or null when absent or null.
const boost::json::value* Find(const boost::json::object& o, std::string_view snakeKey);

// Each gives false when the value has the wrong type.
bool ReadString(const boost::json::value& v, std::string& out);
bool ReadBool(const boost::json::value& v, bool& out);
bool ReadInt64(const boost::json::value& v, int64_t& out);
bool ReadStringMap(const boost::json::value& v, std::map<std::string, std::string>& out);
// The text of a boolean query value as Go's strconv.ParseBool reads it.
std::optional<bool> ParseBool(std::string_view text);
}  // namespace wire
