// The test client's JSON and gzip helpers.
#include <boost/json.hpp>
#include <cstdint>
#include <stdexcept>

#include "base/Zlib.hpp"
#include "tests/server/support/TestClient.hpp"

namespace {
// Follows the keys down from root and returns a pointer into it, so root must outlive the result.
// A missing key, or a step into something that is not an object, gives null; an empty path gives
// root itself.
const boost::json::value* Walk(const boost::json::value& root, std::initializer_list<const char*> path) {
    const boost::json::value* v = &root;
    for (const char* key : path) {
        if (!v->is_object()) return nullptr;
        auto it = v->as_object().find(key);
        if (it == v->as_object().end()) return nullptr;
        v = &it->value();
    }
    return v;
}
}  // namespace

std::string JsonField(const std::string& text, std::initializer_list<const char*> path) {
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(text, ec);
    if (ec) return {};
    const auto* v = Walk(root, path);
    if (!v) return {};
    if (v->is_string()) return std::string(v->as_string());
    // The parser stores an integer as int64 when it fits and as uint64 only above that range, so
    // both need a branch.
    if (v->is_int64()) return std::to_string(v->as_int64());
    if (v->is_uint64()) return std::to_string(v->as_uint64());
    if (v->is_bool()) return v->as_bool() ? "true" : "false";
    // Doubles, objects, arrays and null come back as JSON text, so a null member reads as "null"
    // and not as empty.
    return boost::json::serialize(*v);
}

bool JsonHas(const std::string& text, std::initializer_list<const char*> path) {
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(text, ec);
    // A member whose value is null still counts as present.
    return !ec && Walk(root, path) != nullptr;
}

std::string RpcPayload(const std::string& body) { return JsonField(body, {"payload"}); }

std::string Gzip(const std::string& data) { return Zlib::Compress(data, ZlibFormat::Gzip); }

std::string Gunzip(const std::string& data) {
    auto text = Zlib::Decompress(data, ZlibFormat::Gzip, SIZE_MAX);
    if (!text) throw std::runtime_error("not a gzip stream");
    return std::move(*text);
}
