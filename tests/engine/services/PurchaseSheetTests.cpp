#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/Log.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/services/PurchaseSheet.hpp"
#include "engine/ui/UiQuery.hpp"
#include "tests/support/TempDir.hpp"

using namespace store;

namespace {
GameObject* Dialog() {
    for (const auto& root : SceneManager::GetSceneByBuildIndex(0)->Roots())
        if (root->Name() == WindowSheet::ObjectName && !root->IsDestroying()) return root.get();
    return nullptr;
}
}  // namespace

// The window's dialog names the product and its price, answers once with the button pressed
// and goes; torn down by anything else, it answers as a cancel.
TEST(WindowSheet, AnswersWithTheButtonPressedOrCancelsWhenTornDown) {
    TempDir dir;
    Application app(PlatformServices::Headless(dir.Path()));
    SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
    SceneManager::LoadScene(0);
    WindowSheet sheet;
    Product product{"pack.gems", "US$4.99", true, {}, {}, false};
    struct Case {
        const char* what;
        std::function<void(GameObject&)> act;
        SheetChoice expected;
    };
    for (const Case& c :
         {Case{"buy", [](GameObject& d) { UiQuery::Click(*d.Find("TestStoreSheet/Panel/Buy")); },
               SheetChoice::Buy},
          Case{"cancel", [](GameObject& d) { UiQuery::Click(*d.Find("TestStoreSheet/Panel/Cancel")); },
               SheetChoice::Cancel},
          Case{"torn down", [](GameObject& d) { GameObject::Destroy(&d); }, SheetChoice::Cancel}}) {
        std::optional<SheetChoice> answer;
        int answers = 0;
        sheet.Show(product, [&](SheetChoice choice) {
            answer = choice;
            ++answers;
        });
        app.RunFrames(1);
        GameObject* dialog = Dialog();
        ASSERT_TRUE(dialog) << c.what;
        EXPECT_EQ(UiQuery::Text(*dialog->Find("TestStoreSheet/Panel/Product")), "pack.gems");
        EXPECT_EQ(UiQuery::Text(*dialog->Find("TestStoreSheet/Panel/Price")), "US$4.99");
        c.act(*dialog);
        app.RunFrames(1);
        sheet.Poll();
        app.RunFrames(1);
        EXPECT_EQ(answer, c.expected) << c.what;
        EXPECT_EQ(answers, 1) << c.what;
        EXPECT_EQ(Dialog(), nullptr) << c.what;
    }
}
