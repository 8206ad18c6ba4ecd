/*
 * Checked access to a JSON asset: Parse makes the tree, and the other methods test a value's type
 * and range before handing it over. Failures end in an AssetError that starts with the asset's
 * file name; for faults after parsing it also gives the path the caller passed in. The caller
 * builds those paths while walking the tree, since a JSON value does not know its own place.
 */
#include "engine/core/AssetReader.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>

#include "engine/core/Template.hpp"

namespace json = boost::json;

namespace {
// The shortest text that reads back as the same number, so a bound shows as 0.001 or 48000 without
// trailing digits.
std::string Text(double n) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}
}  // namespace

AssetReader::AssetReader(std::string_view name) : _file("assets/" + std::string(name) + ".json") {}

json::value AssetReader::Parse(std::string_view text, int maxDepth) const {
    json::parse_options options;
    // Nesting deeper than this is reported through ec like a syntax error.
    options.max_depth = static_cast<size_t>(maxDepth);
    boost::system::error_code ec;
    json::value root = json::parse(text, ec, {}, options);
    if (ec) throw AssetError(_file + ": not valid JSON: " + ec.message());
    return root;
}

// Always throws. The checks below depend on it, as they go on to use the value without a return
// after the call.
void AssetReader::Fail(std::string_view path, std::string_view why) const {
    throw AssetError(_file + ": " + (path.empty() ? std::string("/") : std::string(path)) + ": " +
                     std::string(why));
}

// The reference points into the parsed tree, so the root from Parse must outlive it. The same
// holds for Array.
const json::object& AssetReader::Object(const json::value& v, std::string_view path) const {
    if (!v.is_object()) Fail(path, "expected an object");
    return v.get_object();
}

const json::array& AssetReader::Array(const json::value& v, std::string_view path, size_t min,
                                      size_t max) const {
    if (!v.is_array()) Fail(path, "expected a list");
    const json::array& a = v.get_array();
    if (a.size() < min) Fail(path, min == 1 ? "expected at least one entry" : "too few entries");
    if (a.size() > max) Fail(path, "too many entries (at most " + std::to_string(max) + ")");
    return a;
}

std::string AssetReader::String(const json::value& v, std::string_view path) const {
    if (!v.is_string() || v.get_string().empty()) Fail(path, "expected a name");
    return std::string(v.get_string());
}

bool AssetReader::Bool(const json::value& v, std::string_view path) const {
    if (!v.is_bool()) Fail(path, "expected true or false");
    return v.get_bool();
}

// The parser stores 60 as an integer and 60.5 as a double, so each numeric kind is accepted. Both
// bounds are inclusive.
double AssetReader::Number(const json::value& v, std::string_view path, double min, double max) const {
    double n = 0;
    if (v.is_double())
        n = v.get_double();
    else if (v.is_int64())
        n = static_cast<double>(v.get_int64());
    else if (v.is_uint64())
        n = static_cast<double>(v.get_uint64());
    else
        Fail(path, "expected a number");
    // Written as a negated "inside" test so that not-a-number fails too.
    if (!(n >= min && n <= max)) Fail(path, "expected a number from " + Text(min) + " to " + Text(max));
    return n;
}

Vec3 AssetReader::Vector(const json::value& v, std::string_view path) const {
    if (!v.is_array() || v.get_array().size() != 3) Fail(path, "expected [x, y, z]");
    const json::array& a = v.get_array();
    Vec3 out;
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(Number(a[i], path, -1e6, 1e6));
    return out;
}

// Refuses keys outside the list, so a misspelt optional key is reported instead of silently
// leaving its default. Under "/tracks/0", a key "wav" is reported as "/tracks/0/wav"; an empty
// path gives "/wav".
void AssetReader::OnlyKeys(const json::object& o, std::string_view path,
                           std::initializer_list<std::string_view> keys) const {
    for (const auto& kv : o) {
        std::string_view key(kv.key().data(), kv.key().size());
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            Fail(std::string(path) + "/" + std::string(key), "unknown key");
    }
}
