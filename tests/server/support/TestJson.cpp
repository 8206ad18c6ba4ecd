// The test client's JSON and gzip helpers.
#include "tests/server/support/TestClient.hpp"

#include <zlib.h>

#include <boost/json.hpp>
#include <stdexcept>

namespace {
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
    if (v->is_int64()) return std::to_string(v->as_int64());
    if (v->is_uint64()) return std::to_string(v->as_uint64());
    if (v->is_bool()) return v->as_bool() ? "true" : "false";
    return boost::json::serialize(*v);
}

bool JsonHas(const std::string& text, std::initializer_list<const char*> path) {
    boost::system::error_code ec;
    boost::json::value root = boost::json::parse(text, ec);
    return !ec && Walk(root, path) != nullptr;
}

std::string RpcPayload(const std::string& body) { return JsonField(body, {"payload"}); }

std::string Gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("not a gzip stream");
    return out;
}
