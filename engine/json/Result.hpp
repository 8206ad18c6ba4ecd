#pragma once
#include <cassert>
#include <optional>
#include <string>
#include <utility>

// What reading outside input gives: the value, or the reason it could not be had. The caller
// logs the reason once where it handles it.
template <class T>
class Result {
public:
    Result(T value) : _value(std::move(value)) {}
    static Result Failure(std::string reason) {
        Result r;
        r._error = std::move(reason);
        return r;
    }

    bool Ok() const { return _value.has_value(); }
    explicit operator bool() const { return Ok(); }
    T& Value() & {
        assert(Ok());
        return *_value;
    }
    const T& Value() const& {
        assert(Ok());
        return *_value;
    }
    T&& Value() && {
        assert(Ok());
        return std::move(*_value);
    }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    // Empty when Ok.
    const std::string& Error() const { return _error; }

private:
    Result() = default;
    std::optional<T> _value;
    std::string _error;
};
