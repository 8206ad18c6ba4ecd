/*
 * Rasterises sprites from JSON recipes and checks their pixels, their error messages and the
 * recipes on disk. RasterizeSprite paints the shapes in order onto a transparent image and throws
 * AssetError for a bad recipe. SpriteRegistry finds recipes by name, makes each sprite once and
 * returns null for names it does not know. The registry is shared between tests, so those that
 * check its contents clear it first. The last test walks the UI and scene files and looks up each
 * sprite name it collects.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/core/Template.hpp"
#include "engine/ui/Sprite.hpp"

namespace {
TEST(SpriteRecipe, ShapesPaintAndEraseWithSmoothEdges) {
    Sprite s = RasterizeSprite("test", R"({"size": [40, 20], "border": [4, 4, 4, 4], "shapes": [
        {"shape": "rect", "rect": [0, 0, 40, 20], "color": "#FF0000FF"},
        {"shape": "circle", "center": [10, 10], "radius": 5, "erase": true},
        {"shape": "line", "from": [25, 10], "to": [35, 10], "width": 4, "color": [0, 0, 1, 1]},
        {"shape": "rect", "rect": [0, 0, 40, 20], "outline": 1, "color": "#00FF00FF",
         "topColor": "#0000FFFF"}]})");
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.height, 20);
    EXPECT_EQ(s.border, Vec4(4, 4, 4, 4));
    struct Case {
        int x, y;
        Color color;
    };
    // Later shapes cover earlier ones, and y counts up from the bottom, so row 0 shows the
    // outline's "color" and row 19 its "topColor". The centre of row 19 is 19.5 / 20 of the way
    // up, hence almost pure blue. Reading outside the image gives transparent black.
    for (const Case& c : {Case{5, 15, {1, 0, 0, 1}},           // the painted rectangle
                          Case{10, 10, {1, 0, 0, 0}},          // erased by the circle
                          Case{30, 10, {0, 0, 1, 1}},          // the line over it
                          Case{20, 0, {0, 1, 0, 1}},           // the outline's bottom edge, green
                          Case{20, 19, {0, 0.05f, 0.95f, 1}},  // its top edge, nearly blue
                          Case{-1, 0, {0, 0, 0, 0}}}) {
        Color p = s.PixelAt(c.x, c.y);
        EXPECT_NEAR(p.a, c.color.a, 0.02) << c.x << "," << c.y;
        // Where the expected pixel is transparent its colour does not show, so only alpha is
        // compared.
        if (c.color.a > 0) {
            EXPECT_NEAR(p.r, c.color.r, 0.03) << c.x << "," << c.y;
            EXPECT_NEAR(p.g, c.color.g, 0.03) << c.x << "," << c.y;
            EXPECT_NEAR(p.b, c.color.b, 0.03) << c.x << "," << c.y;
        }
    }
    // Half a pixel off a circle's edge is half covered.
    Sprite dot = RasterizeSprite(
        "dot", R"({"size": [3, 1], "shapes": [{"shape": "circle", "center": [0.5, 0.5], "radius": 1}]})");
    // The centre of pixel 1 is at x 1.5, exactly the radius of 1 away from the circle's centre at
    // 0.5, so the edge runs through it and covers half.
    EXPECT_NEAR(dot.PixelAt(1, 0).a, 0.5f, 0.01);
}

TEST(SpriteRecipe, BadRecipesNameTheFileAndTheKey) {
    struct Case {
        const char* json;
        const char* message;
    };
    for (const Case& c :
         {Case{R"({"size": [0, 10]})", "assets/sprites/bad.json: /size: a sprite is 1 to 1024"},
          Case{R"({"size": [8, 8], "shapes": [{"shape": "star"}]})", "/shapes/0: unknown shape \"star\""},
          Case{R"({"size": [8, 8], "shapes": [{"shape": "polygon", "points": [[0, 0]]}]})",
               "/shapes/0: a polygon needs"},
          Case{R"({"size": [8, 8], "shapes": [{"shape": "circle", "radius": "big"}]})",
               "/shapes/0/radius: expected a number"},
          Case{R"({"size": [8, 8], "colour": "#FFF"})", "/colour: unknown field"},
          Case{"{", "not valid JSON"}}) {
        try {
            RasterizeSprite("bad", c.json);
            // Reached only if the bad recipe was accepted. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << c.json;
        } catch (const AssetError& e) {
            // Looks for a part of the message, so a case can check the file, the path of the key
            // inside the JSON or just the reason.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(SpriteRegistry, HoldsEverySpriteTheGameNames) {
    // Empties the registry so that the sprites found below are made from their recipes in this
    // test.
    SpriteRegistry::Clear();
    std::vector<std::string> names = {"gem", "coin", "lock", "missing"};
    for (const char* pack :
         {"coin_1", "coin_2", "coin_3", "gem_1", "gem_2", "gem_3", "bundle_0", "bundle_1", "bundle_2"})
        names.push_back(std::string("shop_") + pack);
    for (int id = 1001; id <= 1011; ++id) names.push_back("obstacle_" + std::to_string(id));
    for (const std::string& name : names) {
        const Sprite* s = SpriteRegistry::Find(name);
        ASSERT_NE(s, nullptr) << name;
        // Both lookups must return the same address, not just equal sprites.
        EXPECT_EQ(s, SpriteRegistry::Find(name)) << name << " is made once";
    }
    EXPECT_EQ(SpriteRegistry::Find("no_such_sprite"), nullptr);
    // A name that leads out of the folder like a path gets null, the same as an unknown one.
    EXPECT_EQ(SpriteRegistry::Find("../resources/Localization"), nullptr);
}

TEST(SpriteRegistry, EveryRecipeDrawsSomething) {
    SpriteRegistry::Clear();
    auto names = SpriteRegistry::Names();
    // Matches the list in the test above: 4 icons, 9 shop packs and 11 obstacles make 24.
    EXPECT_GE(names.size(), 24u);
    for (const std::string& name : names) {
        const Sprite* s = SpriteRegistry::Find(name);
        ASSERT_NE(s, nullptr) << name;
        size_t seen = 0;
        // Pixels are four bytes each with alpha last, so starting at 3 and stepping by 4 reads
        // alpha alone.
        for (size_t i = 3; i < s->pixels.size(); i += 4) seen += s->pixels[i] > 24;
        // More than a twentieth of the pixels must be visible: a 40 x 20 sprite has 800, so over
        // 40 of them.
        EXPECT_GT(seen, s->pixels.size() / 4 / 20) << name << " is almost empty";
        // A sliced sprite's borders leave a middle to stretch.
        EXPECT_LT(s->border.x + s->border.z, s->width) << name;
        EXPECT_LT(s->border.y + s->border.w, s->height) << name;
    }
}
}  // namespace

namespace {
// Every sprite a UI component names: "sprite" and "missingIcon" strings anywhere, and a raw
// image's "texture" (other components' textures are the renderer's, not sprites).
void CollectSpriteNames(const boost::json::value& v, std::set<std::string>& out) {
    // Walks the whole tree by recursion and does nothing for plain values. The set drops repeated
    // names.
    if (v.is_object()) {
        const auto& o = v.get_object();
        const auto* type = o.if_contains("type");
        // The type is read from the same object as the texture key: {"type": "RawImage",
        // "texture": "gem"} adds gem, while the same texture under another type is skipped.
        const bool rawImage = type && type->is_string() && type->get_string() == "RawImage";
        for (const auto& kv : o) {
            bool names =
                kv.key() == "sprite" || kv.key() == "missingIcon" || (rawImage && kv.key() == "texture");
            if (names && kv.value().is_string()) out.insert(std::string(kv.value().get_string()));
            // Descends into each value whatever its key, since components sit inside nested
            // objects and arrays.
            CollectSpriteNames(kv.value(), out);
        }
    } else if (v.is_array()) {
        for (const auto& e : v.get_array()) CollectSpriteNames(e, out);
    }
}

TEST(SpriteRegistry, EverySpriteTheScreensNameExists) {
    std::set<std::string> named;
    for (const char* folder : {"ui", "scenes"}) {
        std::error_code ec;
        // With the error code passed in, a folder that cannot be opened gives an empty walk
        // instead of an exception.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Assets::Root() / folder, ec)) {
            if (entry.path().extension() != ".json") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            boost::system::error_code parseError;
            boost::json::value root = boost::json::parse(text.str(), parseError);
            if (parseError) continue;  // the template loader reports broken files
            // Names are gathered per file first, so a failure can say which file uses the sprite.
            std::set<std::string> here;
            CollectSpriteNames(root, here);
            for (const std::string& name : here)
                if (!name.empty() && !SpriteRegistry::Find(name))
                    ADD_FAILURE() << entry.path().filename() << " names the sprite \"" << name
                                  << "\", which has no recipe";
            named.insert(here.begin(), here.end());
        }
    }
    SUCCEED() << named.size() << " sprites named";
}
}  // namespace
