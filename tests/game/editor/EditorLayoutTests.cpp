#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/ui/Button.hpp"
#include "engine/ui/RectTransform.hpp"
#include "game/editor/LevelEditor.hpp"
#include "game/editor/ObstacleButton.hpp"
#include "tests/game/ui/FormsFixture.hpp"
#include "tests/game/ui/LayoutChecks.hpp"

// The editor screen as authored for a portrait phone: closed at the start, and open on a 9:16
// phone, a tall phone with a notch and a gesture bar and a 3:4 tablet, its slots, balance, message
// line, obstacle list and three buttons all inside the safe area, none covering another, and the
// list's first buttons shown whole inside the list.
TEST_F(FormsTest, TheEditorFitsThePhonesSafeAreaWithNothingCoveringAnother) {
    auto& screen = static_cast<VirtualScreen&>(*game.app.Services().screen);
    UI& ui = game.CreateUI();
    Form* editor = ui.FindForm(FormId::Editor);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->IsOpen());
    EXPECT_FALSE(editor->GetGameObject().ActiveSelf());
    EXPECT_EQ(game.Opacity(FormId::Editor), 0);
    game.manager->OwnedObstacles = std::make_shared<ObstacleCountMap>(ObstacleCountMap{{1001, 2}, {1002, 1}});
    game.Open(FormId::Editor);
    const std::string root = "Group/SafeArea/";
    const std::vector<std::string> parts = {"Gem",
                                            "PlacedItems/Item0",
                                            "PlacedItems/Item1",
                                            "PlacedItems/Item2",
                                            "PlacedItems/Item3",
                                            "PlacedItems/Item4",
                                            "DialogueBox",
                                            "Panel/Scroll View",
                                            "Panel/Return",
                                            "Panel/Remove",
                                            "Panel/Save"};
    struct Screen {
        int width, height;
        Rect safe;
    };
    for (const Screen& s : {Screen{1080, 1920, {0, 0, 1080, 1920}}, Screen{1080, 2340, {0, 90, 1080, 2150}},
                            Screen{1536, 2048, {0, 0, 1536, 2048}}}) {
        screen.width = s.width;
        screen.height = s.height;
        screen.safeArea = s.safe;
        game.app.RunFor(0.6);
        const std::string on = " on " + std::to_string(s.width) + "x" + std::to_string(s.height);
        std::vector<Rect> rects;
        for (const std::string& part : parts) {
            rects.push_back(ScreenBounds(game.At(FormId::Editor, root + part)));
            EXPECT_TRUE(Inside(rects.back(), s.safe)) << part << on;
        }
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(Overlap(rects[i], rects[j])) << parts[i] << " and " << parts[j] << on;
        const Rect list = ScreenBounds(game.At(FormId::Editor, root + "Panel/Scroll View"));
        auto& form = *ui.GetForm<LevelEditor>(FormId::Editor);
        ASSERT_EQ(form.Buttons().size(), 11u);
        for (int i = 0; i < 3; ++i) {
            const Rect button = ScreenBounds(form.Buttons()[i]->GetGameObject());
            EXPECT_TRUE(Inside(button, list)) << "obstacle button " << i << on;
            EXPECT_GT(button.height, 100) << "big enough for a thumb" << on;
        }
        // The middle of the screen is left to the editor level's row.
        EXPECT_GT(rects[7].yMax() < rects[6].yMin() ? rects[6].yMin() - rects[7].yMax() : 0,
                  s.safe.height / 5)
            << "room for the row between the message line and the panel" << on;
    }
    EXPECT_EQ(game.Text(FormId::Editor, root + "Panel/Scroll View/Viewport/Content/1001/Text"), "2/2");
    EXPECT_EQ(game.Text(FormId::Editor, root + "Panel/Scroll View/Viewport/Content/1007/Button/Text"),
              "<sprite name=\"lock\"> Level 6")
        << "the profile is level 5";
}
