#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "engine/json/Record.hpp"

// All texts of all languages: language code -> text key -> text. Texts may hold rich-text
// tags; they are shown as they are.
struct Localization {
    int32_t Version = 0;
    json::Dictionary<std::map<std::string, std::string>> Content;
};
BOOST_DESCRIBE_STRUCT(Localization, (), (Version, Content))
