#include "engine/json/Reader.hpp"

#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>

#include "engine/json/Utf8.hpp"

namespace json::detail {
namespace {
const char* KindName(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "a boolean";
        case boost::json::kind::int64:
        case boost::json::kind::uint64: return "an integer";
        case boost::json::kind::double_: return "a number";
        case boost::json::kind::string: return "a string";
        case boost::json::kind::array: return "an array";
        case boost::json::kind::object: return "an object";
    }
    return "a value";
}

std::string Shown(const boost::json::value& v) {
    if (v.is_object() || v.is_array() || v.is_null()) return KindName(v);
    std::string text = boost::json::serialize(v);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return std::string(KindName(v)) + " " + text;
}
}  // namespace

bool ReadContext::Fail(std::string why) {
    _why = std::move(why);
    return false;
}

bool ReadContext::FailExpected(const char* expected, const boost::json::value& got) {
    return Fail(std::string("expected ") + expected + ", got " + Shown(got));
}

void ReadContext::InField(std::string_view name) {
    if (_path.empty() || _path.front() == '[')
        _path.insert(0, name);
    else
        _path.insert(0, std::string(name) + ".");
}

void ReadContext::InElement(size_t index) {
    std::string element = "[" + std::to_string(index) + "]";
    if (!_path.empty() && _path.front() != '[') element += ".";
    _path.insert(0, element);
}

std::string ReadContext::Reason() const { return _path.empty() ? _why : _path + ": " + _why; }

Document::Document() : _arena(_buffer, sizeof(_buffer)) {}

bool Document::Parse(std::string_view text, std::string& reason) {
    _blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (_blank) return true;
    boost::json::parse_options options;
    options.max_depth = MaxDepth;
    boost::json::parser parser(boost::json::storage_ptr(), options);
    parser.reset(&_arena);
    boost::system::error_code ec;
    size_t used = parser.write(text.data(), text.size(), ec);
    if (ec) {
        // The parser names invalid UTF-8 a syntax error; say what it is.
        size_t bad = InvalidUtf8At(text);
        if (bad != std::string_view::npos && bad <= used)
            reason = "invalid JSON: invalid UTF-8 at byte " + std::to_string(bad);
        else
            reason = "invalid JSON at byte " + std::to_string(used) + ": " + ec.message();
        return false;
    }
    _root = parser.release();
    return true;
}

bool ReadBool(bool& out, const boost::json::value& v, ReadContext& c) {
    if (!v.is_bool()) return c.FailExpected("true or false", v);
    out = v.get_bool();
    return true;
}

bool ReadInteger(int64_t& out, const boost::json::value& v, int64_t min, int64_t max, ReadContext& c) {
    int64_t number = 0;
    if (v.is_int64()) {
        number = v.get_int64();
    } else if (v.is_uint64()) {
        return c.Fail("the number " + std::to_string(v.get_uint64()) + " is out of range");
    } else if (v.is_double()) {
        // Boost.JSON keeps integers too long for 64 bits as doubles.
        double d = v.get_double();
        if (std::trunc(d) == d && std::fabs(d) >= 9.2e18) return c.Fail("the number " + boost::json::serialize(v) + " is out of range");
        return c.FailExpected("an integer", v);
    } else {
        return c.FailExpected("an integer", v);
    }
    if (number < min || number > max) return c.Fail("the number " + std::to_string(number) + " is out of range");
    out = number;
    return true;
}

bool ReadUnsigned(uint64_t& out, const boost::json::value& v, uint64_t max, ReadContext& c) {
    if (v.is_int64() && v.get_int64() >= 0) {
        out = static_cast<uint64_t>(v.get_int64());
    } else if (v.is_uint64()) {
        out = v.get_uint64();
    } else if (v.is_int64()) {
        return c.Fail("the number " + std::to_string(v.get_int64()) + " is out of range");
    } else {
        return c.FailExpected("an integer", v);
    }
    if (out > max) return c.Fail("the number " + std::to_string(out) + " is out of range");
    return true;
}

bool ReadDouble(double& out, const boost::json::value& v, ReadContext& c) {
    if (v.is_double())
        out = v.get_double();
    else if (v.is_int64())
        out = static_cast<double>(v.get_int64());
    else if (v.is_uint64())
        out = static_cast<double>(v.get_uint64());
    else
        return c.FailExpected("a number", v);
    return true;
}

bool ReadString(std::string& out, const boost::json::value& v, ReadContext& c) {
    if (v.is_null()) {
        out.clear();
        return true;
    }
    const boost::json::string* s = v.if_string();
    if (!s) return c.FailExpected("a string", v);
    out.assign(s->data(), s->size());
    return true;
}

bool ParseEnumNumber(std::string_view text, int64_t& out) {
    if (text.empty() || text == "-") return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // A run of digits too long for 64 bits still names no member; report it as out of range.
    if (ec == std::errc::result_out_of_range) {
        out = text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return true;
    }
    return ec == std::errc() && end == text.data() + text.size();
}

bool FailEnumName(std::string_view name, ReadContext& c) {
    std::string shown(name.substr(0, 40));
    return c.Fail("unknown name \"" + shown + "\"");
}

bool FailEnumRange(std::string_view number, ReadContext& c) {
    return c.Fail("the number " + std::string(number.substr(0, 40)) + " is out of range");
}
}  // namespace json::detail
