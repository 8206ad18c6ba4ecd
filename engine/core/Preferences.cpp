/*
 * Keeps typed settings in a map by key and, for the file store, mirrors that map to a JSON file.
 * The constructor fills the map once; after that, reads and changes touch memory alone. A change
 * sets the shared dirty flag, and Save writes the whole map and clears the flag once the write has
 * succeeded.
 */
#include "engine/core/Preferences.hpp"

#include <boost/json.hpp>

#include "base/Files.hpp"
#include "base/Log.hpp"

namespace json = boost::json;

int MemoryPreferences::GetInt(const std::string& key, int defaultValue) const {
    auto it = _values.find(key);
    // Types are not converted: after SetInt("a", 1), GetFloat("a", 0.5) returns 0.5.
    return it != _values.end() && std::holds_alternative<int>(it->second) ? std::get<int>(it->second)
                                                                          : defaultValue;
}
float MemoryPreferences::GetFloat(const std::string& key, float defaultValue) const {
    auto it = _values.find(key);
    return it != _values.end() && std::holds_alternative<float>(it->second) ? std::get<float>(it->second)
                                                                            : defaultValue;
}
std::string MemoryPreferences::GetString(const std::string& key, const std::string& defaultValue) const {
    auto it = _values.find(key);
    return it != _values.end() && std::holds_alternative<std::string>(it->second)
               ? std::get<std::string>(it->second)
               : defaultValue;
}
void MemoryPreferences::SetInt(const std::string& key, int value) {
    _values[key] = value;
    _dirty = true;
}
void MemoryPreferences::SetFloat(const std::string& key, float value) {
    _values[key] = value;
    _dirty = true;
}
void MemoryPreferences::SetString(const std::string& key, const std::string& value) {
    _values[key] = value;
    _dirty = true;
}
bool MemoryPreferences::HasKey(const std::string& key) const { return _values.count(key) != 0; }
// The |= keeps an earlier unsaved change pending when this key was absent and nothing was erased.
void MemoryPreferences::DeleteKey(const std::string& key) { _dirty |= _values.erase(key) != 0; }

FilePreferences::FilePreferences(std::filesystem::path file) : _file(std::move(file)) {
    std::optional<std::string> text = ReadFile(_file);
    if (!text) return;
    boost::system::error_code ec;
    json::value root = json::parse(*text, ec);
    // _dirty stays false here, so the unreadable file remains on disk until a later change is
    // saved over it.
    if (ec || !root.is_object()) {
        Log::Warning("preferences: {} is corrupt and is read as empty", _file.filename().string());
        return;
    }
    // {"key": {"int": 1}} and so on: the type travels with the value.
    for (const auto& kv : root.get_object()) {
        // Skipped entries do not reach the map, so the next successful write drops them from the
        // file.
        if (!kv.value().is_object() || kv.value().get_object().size() != 1) continue;
        const auto& typed = *kv.value().get_object().begin();
        std::string key(kv.key());
        if (typed.key() == "int" && typed.value().is_int64()) {
            _values[key] = static_cast<int>(typed.value().get_int64());
        } else if (typed.key() == "float" && (typed.value().is_double() || typed.value().is_int64())) {
            // {"float": 3} parses as an integer, so both kinds of number are converted.
            _values[key] = static_cast<float>(typed.value().to_number<double>());
        } else if (typed.key() == "string" && typed.value().is_string()) {
            _values[key] = std::string(typed.value().get_string());
        }
    }
}

FilePreferences::~FilePreferences() { Save(); }

void FilePreferences::Save() {
    if (!_dirty) return;
    json::object root;
    for (const auto& [key, value] : _values) {
        json::object typed;
        // The variant holds one alternative, so typed gets the single member the constructor
        // insists on.
        if (auto* i = std::get_if<int>(&value)) typed["int"] = *i;
        if (auto* f = std::get_if<float>(&value)) typed["float"] = static_cast<double>(*f);
        if (auto* s = std::get_if<std::string>(&value)) typed["string"] = *s;
        root[key] = std::move(typed);
    }
    // The preferences hold the session's tokens: owner-only, like the rest of the data folder.
    if (!WriteFileAtomic(_file, json::serialize(root), {.ownerOnly = true, .createFolders = true})) {
        Log::Error("preferences: cannot write {}", _file.string());
        return;
    }
    // Reached only after a successful write; after a failure the flag stays set and the next Save
    // tries again.
    _dirty = false;
}
