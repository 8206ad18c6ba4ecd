#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/Graphics.hpp"
#include "engine/ui/RectTransform.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/editor/EditorFixture.hpp"

namespace {
// Pixels that differ between the frames inside the element's rectangle (all of it for none).
int Changed(const Bitmap& a, const Bitmap& b, GameObject* inside = nullptr) {
    int x0 = 0, y0 = 0, x1 = a.width, y1 = a.height;
    if (inside) {
        auto corners = inside->GetComponent<RectTransform>()->WorldCorners();
        x0 = std::max(0, int(corners[0].x)), x1 = std::min(a.width, int(corners[2].x));
        y0 = std::max(0, a.height - int(corners[2].y)), y1 = std::min(a.height, a.height - int(corners[0].y));
    }
    int changed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) changed += !Near(a.Get(x, y), b.Get(x, y), 0.05f);
    return changed;
}
}  // namespace

// The editor as a player at level 3 sees it with three obstacles placed: the screen over the
// editor level's row of four pieces, the three slots showing their obstacles.
TEST_F(EditorTest, TheEditorWithThreeObstaclesPlacedIsDrawnOverItsRow) {
    std::string error;
    Window* window = SharedWindow(error);
    ASSERT_TRUE(window) << error;
    SetLevel(3);
    OpenEditor();
    for (int id : {1001, 1003, 1002}) ASSERT_EQ(Tap(id), ClickResult::Clicked) << id;
    app->RunFor(0.5);
    ASSERT_EQ(Row()->Sequence(), (std::vector<int>{0, 2, 4, 3}));

    auto backend = CreateGlRenderBackend(&error);
    ASSERT_TRUE(backend) << error;
    Graphics::Install(std::move(backend), window);
    app->RunFrame(0);
    const Bitmap frame = Graphics::Capture();
    if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
        frame.WritePng(std::filesystem::path(dir) / "editor.png");
    EXPECT_GT(Graphics::LastFrame().meshes, 40) << "the start piece and three obstacles of many parts";

    // The row is in the picture: hiding it changes the middle of the screen.
    GameObject& row = Row()->GetGameObject();
    row.SetActive(false);
    app->RunFrame(0);
    const Bitmap withoutRow = Graphics::Capture();
    row.SetActive(true);
    EXPECT_GT(Changed(frame, withoutRow), 2000) << "the pieces are drawn";

    // Each placed slot shows its obstacle's icon; the last two are empty.
    for (int slot = 0; slot < LevelEditor::MaxPlaced; ++slot) {
        GameObject& icon =
            At(FormId::Editor, "Group/SafeArea/PlacedItems/Item" + std::to_string(slot) + "/Icon");
        EXPECT_EQ(icon.ActiveInHierarchy(), slot < 3) << slot;
        if (slot >= 3) continue;
        icon.SetActive(false);
        app->RunFrame(0);
        const Bitmap without = Graphics::Capture();
        icon.SetActive(true);
        EXPECT_GT(Changed(frame, without,
                          &At(FormId::Editor, "Group/SafeArea/PlacedItems/Item" + std::to_string(slot))),
                  200)
            << "the icon of slot " << slot << " is drawn";
    }
    // The gem balance and the buttons' labels are written.
    for (const char* label : {"Group/SafeArea/Gem/Text", "Group/SafeArea/Panel/Save/Text"}) {
        GameObject& text = At(FormId::Editor, label);
        text.SetActive(false);
        app->RunFrame(0);
        const Bitmap without = Graphics::Capture();
        text.SetActive(true);
        EXPECT_GT(Changed(frame, without, &text), 30) << label;
    }
}
