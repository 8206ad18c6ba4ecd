#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "game/editor/EditorScene.hpp"
#include "game/editor/LevelEditor.hpp"
#include "game/editor/ObstacleButton.hpp"
#include "game/race/CameraFollow.hpp"
#include "server/nakama/Rpc.hpp"
#include "server/storage/Database.hpp"
#include "server/storage/GameStore.hpp"
#include "tests/game/match/MatchFixture.hpp"

// The shipped client at the main menu against the bundled server, with the level editor one
// press away. A new player is level 1 with 60 gems and owns two 1001, two 1002 and one 1003.
class EditorTest : public MatchTest {
protected:
    static constexpr const char* Panel = "Group/SafeArea/Panel/";
    static constexpr const char* Content = "Group/SafeArea/Panel/Scroll View/Viewport/Content/";

    void SetUp() override {
        MatchTest::SetUp();
        ReachMainMenu();
    }

    // Changes the player's profile in the server's store and in the client's copy, as if it had
    // been so since the start, and lets the main menu show it.
    void ChangeProfile(const std::function<void(ProfileRecord&)>& change) {
        std::string error;
        auto database = Database::Open(data.Path() / "server" / ServerHost::DatabaseFile, error);
        ASSERT_TRUE(database) << error;
        GameStore store(*database);
        auto profile = store.FindProfile(NakamaHub::Instance->GetUserId());
        ASSERT_TRUE(profile);
        change(*profile);
        store.UpdateProfile(*profile);
        Game().Profile->Gem = static_cast<int32_t>(profile->gem);
        Game().Profile->Level->Level = static_cast<int32_t>(profile->level);
        if (Forms().IsFormOpen(FormId::Main)) {
            Forms().CloseForm(FormId::Main);
            app->RunFor(0.6);
            Forms().OpenForm(FormId::Main);
            app->RunFor(0.6);
        }
    }
    void SetLevel(int level) {
        ChangeProfile([level](ProfileRecord& p) { p.level = level; });
    }
    void SetGems(int gems) {
        ChangeProfile([gems](ProfileRecord& p) { p.gem = gems; });
    }

    LevelEditor& Editor() { return *Forms().GetForm<LevelEditor>(FormId::Editor); }
    EditorScene* Row() {
        GameObject* object = GameObject::FindByPath("/EditorScene");
        return object ? object->GetComponent<EditorScene>() : nullptr;
    }
    // The screen takes input: not waiting for the server, not fading.
    bool EditorReady() {
        return Forms().IsFormOpen(FormId::Editor) && !Forms().IsFormOpen(FormId::Loading) &&
               At(FormId::Editor, "Group").GetComponent<FadeGroup>()->Interactable() && !Editor().Busy();
    }
    // Presses the main menu's editor button and waits until the editor takes input.
    void OpenEditor() {
        ASSERT_EQ(Click(FormId::Main, "Group/SafeArea/Editor"), ClickResult::Clicked);
        ASSERT_TRUE(RunUntil([this] { return EditorReady() && Row(); }, 10)) << "the editor never opened";
    }
    bool WaitReady() {
        return RunUntil([this] { return EditorReady(); }, 10);
    }

    ObstacleButton& Button(int id) {
        return *At(FormId::Editor, Content + std::to_string(id)).GetComponent<ObstacleButton>();
    }
    std::string Count(int id) { return Text(FormId::Editor, Content + std::to_string(id) + "/Text"); }
    std::string Action(int id) { return Text(FormId::Editor, Content + std::to_string(id) + "/Button/Text"); }
    std::string Dialog() { return Text(FormId::Editor, "Group/SafeArea/DialogueBox/Text"); }
    std::string GemText() { return Text(FormId::Editor, "Group/SafeArea/Gem/Text"); }
    // Swipes the obstacle list until the button shows, then taps it as a player would.
    ClickResult Tap(int id) {
        GameObject& button = At(FormId::Editor, Content + std::to_string(id));
        auto* scroll = At(FormId::Editor, std::string(Panel) + "Scroll View").GetComponent<ScrollRect>();
        RectTransform* port = scroll->Viewport();
        auto span = [](const std::array<Vec3, 4>& corners) {
            float low = corners[0].x, high = corners[0].x;
            for (const Vec3& c : corners) low = std::min(low, c.x), high = std::max(high, c.x);
            return std::pair{low, high};
        };
        const auto [viewLow, viewHigh] = span(port->WorldCorners());
        const auto [low, high] = span(button.GetComponent<RectTransform>()->WorldCorners());
        const float scale = (viewHigh - viewLow) / port->GetRect().width;
        if (low < viewLow) scroll->ScrollBy(Vec2((viewLow - low) / scale, 0));
        if (high > viewHigh) scroll->ScrollBy(Vec2((viewHigh - high) / scale, 0));
        return UiQuery::Click(button);
    }
    ClickResult Press(const std::string& button) { return Click(FormId::Editor, Panel + button); }
    bool SaveEnabled() {
        return At(FormId::Editor, std::string(Panel) + "Save").GetComponent<::Button>()->Interactable();
    }

    // What the server keeps for the player.
    template <class T>
    std::shared_ptr<T> Ask(Task<CallResult<T>> call) {
        call.Start();
        app->RunUntil([&] { return call.IsDone(); }, 10);
        if (!call.IsDone()) return nullptr;
        CallResult<T> answer = call.Result();
        return answer && answer->StatusCode == ResponseCode::Ok ? answer->Data : nullptr;
    }
    int ServerOwned(int id) {
        auto owned = Ask(MetaHub::GetPlayerObstacles());
        return owned ? owned->Convert()->CountOf(id) : -100;
    }
    std::vector<int> ServerMap() {
        auto map = Ask(MetaHub::GetGameMap());
        if (!map || !map->Obstacles) return {};
        return std::vector<int>(map->Obstacles->begin(), map->Obstacles->end());
    }
    std::vector<int> StoredMap() {
        if (!Game().GameMap || !Game().GameMap->Obstacles) return {};
        return std::vector<int>(Game().GameMap->Obstacles->begin(), Game().GameMap->Obstacles->end());
    }

    // The server's own procedure behind a switch that makes it answer with the failure instead.
    void FailWith(const char* rpc, std::function<RpcResult()> failure) {
        RpcRegistry& rpcs = server->Nakama().Rpcs();
        auto original = std::make_shared<RpcRegistry>(rpcs);
        calls[rpc] = 0;
        rpcs.Register(rpc,
                      [this, original, failure, rpc](const RpcContext& context, const std::string& payload) {
                          ++calls[rpc];
                          if (failing) return failure();
                          return *original->Call(rpc, context, payload);
                      });
        failing = true;
    }

    bool failing = false;
    std::map<std::string, int> calls;
};
