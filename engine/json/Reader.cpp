/*
 * Drives Boost.JSON's push parser over a text and writes each value straight into its typed
 * target. Parse sets up the parser with a Binder as its handler; the Binder keeps a stack of open
 * containers and asks the top frame's ops for the place of each next value. The type's own ops
 * then convert the value or record a reason in the shared ReadContext. A refused value stops the
 * parser, and the path in the message is rebuilt from the frames still open.
 */
#include "engine/json/Reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <vector>

#include "engine/json/Utf8.hpp"

namespace json::detail {
namespace {
// Keeps quoted input short in reasons: up to 40 bytes stay whole, longer text becomes at most 37
// bytes plus the dots. If a three-byte character fills bytes 36 to 38, byte 37 is a continuation
// byte, so the cut moves back to 36.
std::string Clipped(std::string_view text) {
    if (text.size() <= 40) return std::string(text);
    // Cut on a character boundary so the reason stays valid UTF-8.
    size_t end = 37;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
}

// Takes the push parser's events and hands each value to the place it belongs.
class Binder {
public:
    // The parser requires these four limits of its handler; the largest size_t leaves sizes
    // unrestricted, while depth is limited in Parse.
    static constexpr size_t max_object_size = size_t(-1);
    static constexpr size_t max_array_size = size_t(-1);
    static constexpr size_t max_key_size = size_t(-1);
    static constexpr size_t max_string_size = size_t(-1);

    Binder(Sink root, bool rootIsRecord) : _root(root), _rootIsRecord(rootIsRecord) { _stack.reserve(16); }

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }

    bool on_object_begin(boost::system::error_code& ec) {
        // Inside a dropped value only nesting is counted. For an unknown key holding {"a":[1]},
        // Take sets _skip to 1, the array makes it 2, and the two end events bring it back to 0,
        // where binding resumes.
        if (_skip > 0) return ++_skip, true;
        Sink sink;
        if (!Take(sink, Event::Object)) return true;
        Frame frame;
        // A refused container is never pushed, so the path in Reason ends at the place that was to
        // hold it.
        if (!sink.ops->object(sink.target, frame, _context)) return Stop(ec);
        _stack.push_back(std::move(frame));
        return true;
    }
    bool on_object_end(size_t, boost::system::error_code&) { return End(); }

    bool on_array_begin(boost::system::error_code& ec) {
        if (_skip > 0) return ++_skip, true;
        Sink sink;
        if (!Take(sink, Event::Array)) return true;
        Frame frame;
        if (!sink.ops->array(sink.target, frame, _context)) return Stop(ec);
        _stack.push_back(std::move(frame));
        return true;
    }
    bool on_array_end(size_t, boost::system::error_code&) { return End(); }

    bool on_key_part(boost::json::string_view s, size_t, boost::system::error_code&) {
        if (_skip == 0) _text.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, size_t, boost::system::error_code&) {
        if (_skip > 0) return true;
        std::string_view key = Whole(s);
        Frame& top = _stack.back();
        // An unknown key gives a sink without ops, which makes Take drop the value that follows.
        _pending = top.ops->key(top.target, key, top);
        _text.clear();
        return true;
    }

    bool on_string_part(boost::json::string_view s, size_t, boost::system::error_code&) {
        if (_skip == 0) _text.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, size_t, boost::system::error_code& ec) {
        if (_skip > 0) return true;
        std::string_view text = Whole(s);
        Sink sink;
        bool ok = !Take(sink, Event::Scalar) || sink.ops->string(sink.target, text, _context);
        // Cleared only after the op has run, because text may be a view into _text.
        _text.clear();
        return ok || Stop(ec);
    }

    bool on_number_part(boost::json::string_view s, boost::system::error_code&) {
        if (_skip == 0) _text.append(s.data(), s.size());
        return true;
    }
    bool on_int64(int64_t value, boost::json::string_view s, boost::system::error_code& ec) {
        return Number(s, ec, [&](Sink sink, std::string_view text) {
            return sink.ops->integer(sink.target, value, text, _context);
        });
    }
    // Receives integers above the int64_t maximum, such as 9223372036854775808. Still longer ones,
    // such as 18446744073709551616, arrive in on_double, where their text shows that they were
    // whole numbers.
    bool on_uint64(uint64_t value, boost::json::string_view s, boost::system::error_code& ec) {
        return Number(s, ec, [&](Sink sink, std::string_view text) {
            return sink.ops->bigInteger(sink.target, value, text, _context);
        });
    }
    bool on_double(double value, boost::json::string_view s, boost::system::error_code& ec) {
        return Number(s, ec, [&](Sink sink, std::string_view text) {
            return sink.ops->number(sink.target, value, text, _context);
        });
    }

    bool on_bool(bool value, boost::system::error_code& ec) {
        if (_skip > 0) return true;
        Sink sink;
        return !Take(sink, Event::Scalar) || sink.ops->boolean(sink.target, value, _context) || Stop(ec);
    }
    bool on_null(boost::system::error_code& ec) {
        if (_skip > 0) return true;
        Sink sink;
        return !Take(sink, Event::Null) || sink.ops->null(sink.target, _context) || Stop(ec);
    }

    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

    bool Failed() const { return _failed; }
    bool GaveNothing() const { return _nothing; }

    // "Shop[2].Resources[0].Id: unknown name \"Gold\"".
    std::string Reason() const {
        std::string path;
        for (const Frame& frame : _stack) {
            if (frame.kind == Frame::Array) {
                // count went up when the element's place was handed out, so the current index is
                // one less: a failure in the third element has count 3 and prints [2].
                path += "[" + std::to_string(frame.count - 1) + "]";
                continue;
            }
            if (!path.empty()) path += '.';
            if (frame.kind == Frame::Map)
                path += frame.key;
            else if (frame.field)
                path += frame.field;
        }
        return path.empty() ? _context.Why() : path + ": " + _context.Why();
    }

private:
    enum class Event { Null, Scalar, Object, Array };

    // The place of the value that starts now; false when the value is dropped.
    bool Take(Sink& sink, Event event) {
        if (_stack.empty()) {
            // The root: null gives nothing, and so does anything but an object where a record
            // is expected (still parsed to the end, so bad JSON is reported).
            if (event == Event::Null || (_rootIsRecord && event != Event::Object)) {
                _nothing = true;
                if (event == Event::Object || event == Event::Array) _skip = 1;
                return false;
            }
            sink = _root;
            return true;
        }
        Frame& top = _stack.back();
        sink = top.kind == Frame::Array ? top.ops->element(top.target, top) : _pending;
        // A place is good for one value; the next key sets a new one.
        _pending = Sink{};
        if (sink.ops) return true;
        if (event == Event::Object || event == Event::Array) _skip = 1;
        return false;
    }

    template <class Apply>
    bool Number(boost::json::string_view s, boost::system::error_code& ec, Apply apply) {
        if (_skip > 0) return true;
        std::string_view text = Whole(s);
        Sink sink;
        bool ok = !Take(sink, Event::Scalar) || apply(sink, text);
        _text.clear();
        return ok || Stop(ec);
    }

    bool End() {
        if (_skip > 0) {
            --_skip;
            return true;
        }
        if (!_stack.empty()) _stack.pop_back();
        return true;
    }

    // A key, string or number that came in parts is whole in _text.
    std::string_view Whole(boost::json::string_view last) {
        // A value that came in one piece is viewed in place without a copy. Callers clear _text
        // after use, or the next value would start with old characters.
        if (_text.empty()) return std::string_view(last.data(), last.size());
        _text.append(last.data(), last.size());
        return _text;
    }

    bool Stop(boost::system::error_code& ec) {
        _failed = true;
        // The parser needs an error code set when a handler returns false. This one only marks the
        // stop; Parse checks Failed first and reports the reason from the context instead.
        ec = boost::json::error::exception;
        return false;
    }

    Sink _root;
    bool _rootIsRecord;
    std::vector<Frame> _stack;
    Sink _pending;
    size_t _skip = 0;
    std::string _text;
    ReadContext _context;
    bool _failed = false;
    bool _nothing = false;
};
}  // namespace

// Gives for example "expected an integer, got a number 2.5"; without text it ends after the kind,
// as in "got null".
bool ReadContext::Mismatch(const char* expected, const char* what, std::string_view text) {
    std::string why = std::string("expected ") + expected + ", got " + what;
    if (!text.empty()) why += " " + Clipped(text);
    return Fail(std::move(why));
}

bool ReadContext::MismatchString(const char* expected, std::string_view text) {
    return Fail(std::string("expected ") + expected + ", got a string \"" + Clipped(text) + "\"");
}

bool ReadContext::OutOfRange(std::string_view number) {
    return Fail("the number " + Clipped(number) + " is out of range");
}

// Goes by spelling, not value: "1e3" is not whole number text, so an integer field reports a wrong
// type for it rather than a number out of range.
bool IsWholeNumberText(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

bool ParseEnumNumber(std::string_view text, int64_t& out) {
    if (text.empty() || text == "-") return false;
    // Allows digits with one leading minus, so "+5", " 5" and "1.5" are refused and reported as
    // unknown names.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // A run of digits too long for 64 bits still names no member: out of range, not unknown.
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves out unchanged on overflow, so the nearest limit is stored. With a
        // 32-bit underlying type, that limit then fails the range check in Ops::Integer.
        out = text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return true;
    }
    return ec == std::errc() && end == text.data() + text.size();
}

bool FailEnumName(std::string_view name, ReadContext& c) {
    return c.Fail("unknown name \"" + Clipped(name) + "\"");
}

ParseOutcome Parse(std::string_view text, Sink root, bool rootIsRecord) {
    ParseOutcome outcome;
    // Blank text would be an incomplete document to the parser, so it is settled here as null.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        outcome.state = ParseOutcome::Null;
        return outcome;
    }
    boost::json::parse_options options;
    options.max_depth = MaxDepth;
    boost::json::basic_parser<Binder> parser(options, root, rootIsRecord);
    boost::system::error_code ec;
    // false says that no more text follows, so a document cut short is an error. Values are bound
    // as they are read, so after a failure the root may be partly filled.
    size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // The parser stops after one complete value; leftover text, as in "{} x", has to be turned
    // into an error here.
    if (!ec && used < text.size()) ec = boost::json::error::extra_data;
    if (ec) {
        outcome.state = ParseOutcome::Failed;
        if (parser.handler().Failed()) {
            outcome.reason = parser.handler().Reason();
            return outcome;
        }
        // The parser calls invalid UTF-8 a syntax error; say what it is.
        size_t bad = InvalidUtf8At(text);
        // Only invalid bytes up to where the parser stopped can explain the error; those further
        // on were not reached.
        if (bad != std::string_view::npos && bad <= used)
            outcome.reason = "invalid JSON: invalid UTF-8 at byte " + std::to_string(bad);
        else
            outcome.reason = "invalid JSON at byte " + std::to_string(used) + ": " + ec.message();
        return outcome;
    }
    // Checked after the errors, so a wrong kind of root gives null only if its JSON is valid to
    // the end.
    if (parser.handler().GaveNothing()) outcome.state = ParseOutcome::Null;
    return outcome;
}
}  // namespace json::detail
