#include <filesystem>
#include <set>

#include "engine/render/Graphics.hpp"
#include "engine/ui/RectTransform.hpp"
#include "tests/engine/render/GlFrame.hpp"
#include "tests/game/match/MatchFixture.hpp"

namespace {
// A preparation with two humans and no bots, so that exactly two players stand in the line-up.
std::string TwoPlayerPreparation(const std::string& self, const std::string& other) {
    MatchStartMessage message;
    message.Map = std::make_shared<MatchMap>();
    message.Map->Obstacles = json::MakeList<int32_t>({2, 5, 8, 11, 12});
    message.Players = json::MakeList<MatchPresenceProfile>();
    for (const std::string& id : {self, other}) {
        MatchPresenceProfile seat;
        seat.Profile = std::make_shared<MatchUserProfile>();
        seat.Profile->UserId = id;
        seat.State = "joined";
        message.Players->push_back(seat);
    }
    return json::Write(message);
}

Rect ScreenRect(GameObject& element) {
    auto corners = element.GetComponent<RectTransform>()->WorldCorners();
    return {corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
}

// Pixels inside the rectangle (the whole frame when it is empty) that differ between the frames.
int Changed(const Bitmap& a, const Bitmap& b, Rect r = {}) {
    if (r.width <= 0) r = {0, 0, float(a.width), float(a.height)};
    int changed = 0;
    for (int y = std::max(0, int(r.yMin())); y < std::min(a.height, int(r.yMax())); ++y)
        for (int x = std::max(0, int(r.xMin())); x < std::min(a.width, int(r.xMax())); ++x)
            changed += !Near(a.Get(x, a.height - 1 - y), b.Get(x, b.height - 1 - y), 0.05f);
    return changed;
}
}  // namespace

// The matchmaking screen as the renderer draws it over the menu level's line-up: the search is
// played headless against the bundled server, then the frame is drawn in the shared window.
TEST_F(MatchTest, TheMatchmakingScreenShowsTwoJoinedPlayersAndTheCoursesObstacles) {
    std::string error;
    Window* window = SharedWindow(error);
    ASSERT_TRUE(window) << error;
    ReachMainMenu();
    ScriptTheMatches();
    PlayAndJoin();
    const std::string self = NakamaHub::Instance->GetUserId();
    Presence({"the-other-player"}, {});
    ServerSends(MatchOpCode::MatchPreparationOpCode, TwoPlayerPreparation(self, "the-other-player"));
    app->RunFor(4.5);
    ASSERT_EQ(Match().Players().size(), 2u);
    ASSERT_TRUE(Shown(FormId::Matchmaking, "Group/SafeArea/Obstacles"));

    auto backend = CreateGlRenderBackend(&error);
    ASSERT_TRUE(backend) << error;
    Graphics::Install(std::move(backend), window);
    auto still = [&] {
        app->RunFrame(0);
        return Graphics::Capture();
    };
    Bitmap frame = still();
    if (const char* dir = std::getenv("RACER_TEST_SHOTS"))
        frame.WritePng(std::filesystem::path(dir) / "matchmaking.png");
    std::set<uint32_t> colours;
    for (int y = 0; y < frame.height; y += 8)
        for (int x = 0; x < frame.width; x += 8) {
            const uint8_t* p = frame.At(x, y);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 20u) << "the frame is not blank";

    // Each part shows: what is drawn with it differs from what is drawn without it.
    struct Part {
        const char* what;
        GameObject* object;
        Rect area;  // empty: anywhere in the frame
        int least;
    };
    GameObject& counter = At(FormId::Matchmaking, Counter);
    GameObject& description = At(FormId::Matchmaking, Description);
    GameObject& row = At(FormId::Matchmaking, "Group/SafeArea/Obstacles");
    const std::vector<Part> parts = {
        {"the counter", &counter, ScreenRect(counter), 30},
        {"the description", &description, ScreenRect(description), 30},
        {"the obstacle row", &row, ScreenRect(row), 2000},
        {"the first player", &LineUp(0), {}, 500},
        {"the second player", &LineUp(1), {}, 500},
    };
    for (const Part& part : parts) {
        part.object->SetActive(false);
        Bitmap without = still();
        part.object->SetActive(true);
        EXPECT_GT(Changed(frame, without, part.area), part.least) << part.what;
    }
    EXPECT_FALSE(LineUp(2).ActiveSelf());
    EXPECT_FALSE(LineUp(3).ActiveSelf());
    EXPECT_EQ(Text(FormId::Matchmaking, Counter), "2 / 4");
    for (int i = 0; i < 5; ++i) {
        GameObject& icon = At(FormId::Matchmaking, fmt::format("Group/SafeArea/Obstacles/{0}/Icon", i));
        icon.SetActive(false);
        Bitmap without = still();
        icon.SetActive(true);
        EXPECT_GT(Changed(frame, without, ScreenRect(icon)), 200) << "icon " << i << " is drawn";
    }
}
