#pragma once
// Reading a hand-written JSON asset that has a format of its own (an animator controller, a
// synthesized sound): each fault throws the AssetError of any bad asset, naming the file and the
// key ("assets/anim/Runner.json: /layers/0/states: expected a list").
#include <boost/json/value.hpp>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/math/Math.hpp"

class AssetReader {
public:
    // The asset's name, without "assets/" or ".json".
    explicit AssetReader(std::string_view name);

    // The whole file; nested no deeper than maxDepth.
    boost::json::value Parse(std::string_view text, int maxDepth = 32) const;

    [[noreturn]] void Fail(std::string_view path, std::string_view why) const;
    const boost::json::object& Object(const boost::json::value& v, std::string_view path) const;
    const boost::json::array& Array(const boost::json::value& v, std::string_view path, size_t min,
                                    size_t max) const;
    // A name: a string that is not empty.
    std::string String(const boost::json::value& v, std::string_view path) const;
    bool Bool(const boost::json::value& v, std::string_view path) const;
    double Number(const boost::json::value& v, std::string_view path, double min, double max) const;
    // [x, y, z], each within ±1e6.
    Vec3 Vector(const boost::json::value& v, std::string_view path) const;
    // Fails at the first key of the object that is not one of these.
    void OnlyKeys(const boost::json::object& o, std::string_view path,
                  std::initializer_list<std::string_view> keys) const;
    const std::string& File() const { return _file; }

private:
    std::string _file;
};
