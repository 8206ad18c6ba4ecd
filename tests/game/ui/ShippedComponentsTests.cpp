#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <set>
#include <string>

#include "apps/racer/Components.hpp"
#include "base/Files.hpp"
#include "engine/core/Authoring.hpp"

namespace {
// The "type" of every component entry in a template or scene, wherever it nests.
void CollectTypes(const boost::json::value& v, std::set<std::string>& types) {
    if (const auto* object = v.if_object()) {
        if (const auto* components = object->if_contains("components");
            components && components->is_array()) {
            for (const auto& entry : components->get_array()) {
                if (const auto* e = entry.if_object()) {
                    if (const auto* type = e->if_contains("type"); type && type->is_string())
                        types.insert(std::string(type->get_string()));
                }
            }
        }
        for (const auto& kv : *object) CollectTypes(kv.value(), types);
    } else if (const auto* array = v.if_array()) {
        for (const auto& item : *array) CollectTypes(item, types);
    }
}
}  // namespace

// Nothing registers itself, so a component the game's own registration leaves out would only show
// as an asset error when its scene loads: every type the shipped assets name must be known to
// a registry filled the way racer fills it.
TEST(ShippedComponents, EveryTypeTheAssetsNameIsRegisteredByTheGame) {
    ComponentRegistry registry;
    EXPECT_EQ(registry.Find("Canvas"), nullptr) << "a fresh registry knows no types";
    RegisterRacerComponents(registry);

    std::set<std::string> named;
    for (const auto& file : std::filesystem::recursive_directory_iterator(RACER_SOURCE_ASSETS_DIR)) {
        if (file.path().extension() != ".json") continue;
        boost::system::error_code error;
        boost::json::value root = boost::json::parse(ReadFile(file.path()).value_or(""), error);
        ASSERT_FALSE(error) << file.path();
        std::set<std::string> types;
        CollectTypes(root, types);
        for (const auto& type : types) {
            named.insert(type);
            EXPECT_NE(registry.Find(type), nullptr) << file.path() << " names " << type;
        }
    }
    for (const char* type :
         {"GameManager", "NakamaHub", "UI", "Canvas", "MeshRenderer", "Audio", "AudioPlayer"})
        EXPECT_TRUE(named.count(type)) << "the shipped assets name " << type;
}
