#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Wire records hold their strings, lists, maps and nested records so that any of them may be
// absent (JSON null, or a key the text left out). Lists, maps and nested records are shared:
// a record kept by one owner and changed through another is the same object, as the game's
// data model expects (an obstacle map handed to GameManager is taken over, not copied).
namespace json {
using String = std::optional<std::string>;
template <class T>
using List = std::shared_ptr<std::vector<T>>;
template <class T>
using Dictionary = std::shared_ptr<std::map<std::string, T>>;
template <class T>
using Record = std::shared_ptr<T>;

template <class T>
List<T> MakeList(std::vector<T> items = {}) {
    return std::make_shared<std::vector<T>>(std::move(items));
}
template <class T>
Dictionary<T> MakeDictionary(std::map<std::string, T> entries = {}) {
    return std::make_shared<std::map<std::string, T>>(std::move(entries));
}
}  // namespace json
