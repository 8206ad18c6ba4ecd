/*
 * Drives the level editor through its real buttons, one small action for each call of Step. A step
 * waits until EditorReady holds, acts, says what it did and sets the step that follows, so a call
 * never blocks. A purchase spans several calls: _buyingId is set when the button is pressed, and
 * BuyAnswered clears it once the editor is ready again. The stored map is copied when the editor
 * opens, and PlaceNext uses that copy to build a map that differs from it. Failures go through
 * Stuck, which ends the sequence.
 */
#include "apps/racer/EditorAutoplay.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/core/GameManager.hpp"
#include "game/editor/EditorScene.hpp"
#include "game/editor/LevelEditor.hpp"
#include "game/editor/ObstacleButton.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"

namespace {
constexpr int EditorSceneIndex = 3;
constexpr int MenuSceneIndex = 1;
constexpr const char* ScrollView = "Group/SafeArea/Panel/Scroll View";

// Joins the indexes with single spaces, so 3, 1, 4 becomes "3 1 4". An empty list reads "none",
// which keeps an empty map visible in the output.
std::string List(const std::vector<int>& indexes) {
    std::string text;
    for (int index : indexes) text += (text.empty() ? "" : " ") + std::to_string(index);
    return text.empty() ? "none" : text;
}

int Gems() {
    const GameManager& game = *GameManager::Instance;
    return game.Profile ? game.Profile->Gem : 0;
}

// Gives 0 while the profile or its level is absent, so callers need no check of their own.
int Level() {
    const GameManager& game = *GameManager::Instance;
    return game.Profile && game.Profile->Level ? game.Profile->Level->Level : 0;
}

// Looked up afresh on each call and never kept, because the object belongs to a scene that comes
// and goes. Null while that scene is not there.
EditorScene* Row() {
    GameObject* object = GameObject::FindByPath("/EditorScene");
    return object ? object->GetComponent<EditorScene>() : nullptr;
}

// Returns a copy, so a map kept from before a save can still be compared after the game's own map
// has changed. No map and an empty map both give an empty list.
std::vector<int> StoredMap() {
    const GameManager& game = *GameManager::Instance;
    if (!game.GameMap || !game.GameMap->Obstacles) return {};
    return std::vector<int>(game.GameMap->Obstacles->begin(), game.GameMap->Obstacles->end());
}

// Scrolls the obstacle list until the button lies inside its viewport, as a player's swipe would.
void Reveal(LevelEditor& editor, GameObject& button) {
    GameObject* view = editor.GetGameObject().Find(ScrollView);
    ScrollRect* scroll = view ? view->GetComponent<ScrollRect>() : nullptr;
    RectTransform* port = scroll ? scroll->Viewport() : nullptr;
    RectTransform* rect = button.GetComponent<RectTransform>();
    // The width is a divisor below, so a viewport that has not been laid out yet is left alone.
    if (!port || !rect || port->GetRect().width <= 0) return;
    // Takes the lowest and highest x of all four corners, so the result does not depend on the
    // order of the corners.
    auto span = [](const std::array<Vec3, 4>& corners) {
        float low = corners[0].x, high = corners[0].x;
        for (const Vec3& c : corners) low = std::min(low, c.x), high = std::max(high, c.x);
        return std::pair{low, high};
    };
    const auto [viewLow, viewHigh] = span(port->WorldCorners());
    const auto [low, high] = span(rect->WorldCorners());
    // World units for each local unit of the viewport. The shift is measured in world space but
    // ScrollBy is given local units. With a viewport from 0 to 800 that is 400 wide locally, the
    // scale is 2; a button from 900 to 1000 needs a shift of 800 - 1000 = -200, which scrolls by
    // -100.
    const float scale = (viewHigh - viewLow) / port->GetRect().width;
    float shift = 0;
    if (low < viewLow) shift = viewLow - low;
    // Tested second, so for a button that sticks out on both sides the right edge decides.
    if (high > viewHigh) shift = viewHigh - high;
    if (shift != 0 && scale > 0) scroll->ScrollBy(Vec2(shift / scale, 0));
}
}  // namespace

bool EditorAutoplay::Unlocked() {
    const GameManager& game = *GameManager::Instance;
    // The level that unlocks the editor is itself enough. Without a loaded configuration the
    // answer is no.
    return game.Config && game.Config->General && Level() >= game.Config->General->LevelEditorUnlocksAt;
}

bool EditorAutoplay::EditorReady(const LevelEditor& editor) {
    GameObject* group = editor.GetGameObject().Find("Group");
    // An open form is not enough: a request may still be running, or the fade may still block
    // input, and a press made then would not count as a player's.
    if (!editor.IsOpen() || editor.Busy() || !group || !group->GetComponent<FadeGroup>()->Interactable())
        return false;
    const EditorScene* row = Row();
    const size_t placed = editor.Placed().size();
    // The row must have caught up with the screen before the next action. With two obstacles
    // placed it has to show 2 + 1 = 3 pieces; a full map of MaxPlaced needs one more on top, so
    // MaxPlaced + 2.
    return row && row->Sequence().size() == placed + 1 + (placed == LevelEditor::MaxPlaced ? 1 : 0);
}

EditorAutoplay::Status EditorAutoplay::Stuck(const std::string& why) {
    _say("stuck: " + why);
    // From Finished a further Step returns Done, so Stuck is reported once and the caller has to
    // act on it then.
    _step = Finished;
    return Status::Stuck;
}

EditorAutoplay::Status EditorAutoplay::Step() {
    UI& ui = *UI::Instance;
    // Fetched again on each call, so no pointer to the form is kept between frames.
    auto* editor = ui.GetForm<LevelEditor>(FormId::Editor);
    if (!editor) return Stuck("the game has no editor screen");
    GameObject& form = editor->GetGameObject();
    switch (_step) {
        case PressEditor: {
            const ClickResult clicked =
                UiQuery::Click(ui.FindForm(FormId::Main)->GetGameObject(), "Group/SafeArea/Editor");
            if (clicked != ClickResult::Clicked)
                return Stuck(std::string("the editor button cannot be pressed (") + ToString(clicked) + ")");
            _say(fmt::format("editor pressed at level {}", Level()));
            _step = WaitEditor;
            return Status::Running;
        }
        case WaitEditor: {
            Scene* active = SceneManager::GetActiveScene();
            // EditorReady comes last and includes finding the row, which is why Row() can be used
            // without a check in the message below.
            if (!active || active->BuildIndex() != EditorSceneIndex || ui.IsFormOpen(FormId::Loading) ||
                !EditorReady(*editor))
                return Status::Running;
            // Has to be taken before anything is cleared or placed: it is the map that PlaceNext
            // must not build again.
            _stored = StoredMap();
            _say(fmt::format("editor opened: map {}, gems {}, {} obstacles on sale, the row shows {} pieces",
                             List(_stored), Gems(), editor->Buttons().size(), Row()->Sequence().size()));
            _step = Buy;
            return Status::Running;
        }
        case Buy:
            if (!EditorReady(*editor)) return Status::Running;
            // A set id means the press was made in an earlier call, and the editor being ready
            // again means the answer has come. With no id yet, the purchase starts below. Either
            // way only one obstacle is bought in this step.
            if (_buyingId != 0) {
                if (BuyAnswered(*editor) == Status::Stuck) return Status::Stuck;
                _step = Clear;
                return Status::Running;
            }
            return BuyCheapest(*editor);
        case Clear: {
            if (!EditorReady(*editor)) return Status::Running;
            if (editor->Placed().empty()) {
                _step = Place;
                return Status::Running;
            }
            // Read before the press, because the removal may shorten the list. One obstacle goes
            // in each call, and the step repeats until the list is empty.
            const int last = editor->Placed().back();
            const ClickResult clicked = UiQuery::Click(form, "Group/SafeArea/Panel/Remove");
            if (clicked != ClickResult::Clicked)
                return Stuck(std::string("the remove button cannot be pressed (") + ToString(clicked) + ")");
            _say(fmt::format("removed {}: map {}", last, List(editor->Placed())));
            return Status::Running;
        }
        case Place:
            if (!EditorReady(*editor)) return Status::Running;
            // Settles a purchase that PlaceNext started in an earlier call. The search then runs
            // again from the top of the list and can place the new copy.
            if (_buyingId != 0 && BuyAnswered(*editor) == Status::Stuck) return Status::Stuck;
            if (editor->Placed().size() == static_cast<size_t>(LevelEditor::MaxPlaced)) {
                _step = Save;
                return Status::Running;
            }
            return PlaceNext(*editor);
        case Save: {
            if (!EditorReady(*editor)) return Status::Running;
            // Nothing to save is a normal end and not a failure, so it skips the wait for the
            // server and goes straight to the back button.
            if (!editor->IsSequenceReadyToSave()) {
                _say("the map is the one already saved: nothing to save");
                _step = Return;
                return Status::Running;
            }
            const ClickResult clicked = UiQuery::Click(form, "Group/SafeArea/Panel/Save");
            if (clicked != ClickResult::Clicked)
                return Stuck(std::string("the save button cannot be pressed (") + ToString(clicked) + ")");
            _say(fmt::format("save pressed: map {}", List(editor->Placed())));
            _step = WaitSaved;
            return Status::Running;
        }
        case WaitSaved: {
            if (!EditorReady(*editor)) return Status::Running;
            // Once the editor is no longer busy, the game's map must equal the placed one, in
            // order as well as content. If it does not, the text of the editor's dialogue box is
            // passed on as the reason.
            if (StoredMap() != editor->Placed())
                return Stuck("the server did not save the map (the editor says: " +
                             UiQuery::Text(*form.Find("Group/SafeArea/DialogueBox/Text")) + ")");
            _say(fmt::format("map saved: {}", List(StoredMap())));
            _step = Return;
            return Status::Running;
        }
        case Return: {
            if (!EditorReady(*editor)) return Status::Running;
            const ClickResult clicked = UiQuery::Click(form, "Group/SafeArea/Panel/Return");
            if (clicked != ClickResult::Clicked)
                return Stuck(std::string("the back button cannot be pressed (") + ToString(clicked) + ")");
            _say("back pressed");
            _step = WaitMenu;
            return Status::Running;
        }
        case WaitMenu: {
            Scene* active = SceneManager::GetActiveScene();
            // All the conditions must hold together, since the scene and the forms need not change
            // in the same frame.
            if (!active || active->BuildIndex() != MenuSceneIndex || ui.IsFormOpen(FormId::Loading) ||
                ui.IsFormOpen(FormId::Editor) || !ui.IsFormOpen(FormId::Main))
                return Status::Running;
            const PlayerProfile& p = *GameManager::Instance->Profile;
            _say(fmt::format("back at the main menu from the editor: coins {}, gems {}, level {}", p.Coin,
                             p.Gem, p.Level ? p.Level->Level : 0));
            _step = Finished;
            return Status::Done;
        }
        case Finished:
            break;
    }
    return Status::Done;
}

EditorAutoplay::Status EditorAutoplay::PlaceNext(LevelEditor& editor) {
    // The first kind on the list that can go in the next slot: one with a copy left, or one to buy
    // that the gems pay for; never the one that would make the map the saved one again.
    std::vector<int> wouldBe = editor.Placed();
    // A spare last slot that the loop overwrites with each candidate, so the whole map can be
    // compared without copying it again.
    wouldBe.push_back(0);
    for (const Ref<ObstacleButton>& ref : editor.Buttons()) {
        ObstacleButton* button = ref.Get();
        if (!button || button->Locked()) continue;
        wouldBe.back() = button->ObstacleIndex();
        // Lists of different length are never equal, so this matters only for the piece that would
        // complete the stored map. If that is 3 1 1 2 4 and 3 1 1 2 is already placed, index 4 is
        // passed over and the next kind is tried.
        if (wouldBe == _stored) continue;
        // With no copy left, a press on the same button buys instead of placing, so the price has
        // to be affordable first.
        const bool buy = button->AvailableNum() <= 0;
        if (buy && !GameManager::Instance->HasEnoughCurrency(button->Cost())) continue;
        Reveal(editor, button->GetGameObject());
        // Read before the press, so the later message can compare the amounts on both sides of the
        // purchase.
        const int gems = Gems();
        const ClickResult clicked = UiQuery::Click(button->GetGameObject());
        if (clicked != ClickResult::Clicked)
            return Stuck(fmt::format("the button of obstacle {} cannot be pressed ({})", button->Id(),
                                     ToString(clicked)));
        if (buy) {
            // The id marks the purchase as pending. The step stays at Place, and nothing has been
            // added to the map yet. Purchases go by id, while the map holds indexes.
            _buyingId = button->Id();
            _gemsBefore = gems;
            _say(fmt::format("buying obstacle {} for {} gems", button->Id(), button->Cost().Amount));
        } else {
            _say(fmt::format("placed obstacle {} (index {}): map {}", button->Id(), button->ObstacleIndex(),
                             List(editor.Placed())));
        }
        return Status::Running;
    }
    // Reached when every button is gone, locked, unaffordable or would restore the stored map. The
    // slot is counted from 1, so with two placed it names slot 3.
    return Stuck(fmt::format("no obstacle can go in slot {}: none left to place and {} gems buy none",
                             editor.Placed().size() + 1, Gems()));
}

EditorAutoplay::Status EditorAutoplay::BuyAnswered(LevelEditor& editor) {
    const int id = _buyingId;
    // Cleared before the outcome is known, so a refused purchase is not taken for a pending one
    // either.
    _buyingId = 0;
    // A dialog key that is set is taken as a refusal, and the text on the screen is given as the
    // reason.
    if (!editor.DialogKey().empty())
        return Stuck(
            fmt::format("obstacle {} was not bought (the editor says: {})", id,
                        UiQuery::Text(*editor.GetGameObject().Find("Group/SafeArea/DialogueBox/Text"))));
    const ObstacleCounts& owned = GameManager::Instance->OwnedObstacles;
    _say(fmt::format("bought obstacle {}: gems {} -> {}, owns {}", id, _gemsBefore, Gems(),
                     owned ? owned->CountOf(id) : 0));
    return Status::Running;
}

EditorAutoplay::Status EditorAutoplay::BuyCheapest(LevelEditor& editor) {
    ObstacleButton* cheapest = nullptr;
    // Remembers that something was on sale even if it cost too much, so the message below can tell
    // too few gems from nothing to buy.
    bool priced = false;
    for (const Ref<ObstacleButton>& ref : editor.Buttons()) {
        ObstacleButton* button = ref.Get();
        // Kinds with a copy at hand are left out, because pressing their button would place the
        // copy.
        if (!button || button->Locked() || button->AvailableNum() > 0) continue;
        priced = true;
        if (!GameManager::Instance->HasEnoughCurrency(button->Cost())) continue;
        // Only a strictly lower price replaces the choice, so the first of equals wins: of 30, 20
        // and 20 it is the second button.
        if (!cheapest || button->Cost().Amount < cheapest->Cost().Amount) cheapest = button;
    }
    if (!cheapest) {
        _say(priced ? fmt::format("nothing to buy first: {} gems pay for no obstacle on sale", Gems())
                    : std::string("nothing to buy first: every obstacle it can have has a copy to place"));
        // Buying nothing is not a failure, as the map can still be built from owned copies.
        _step = Clear;
        return Status::Running;
    }
    // The button may lie outside the visible part of the list, where a press would not reach it.
    Reveal(editor, cheapest->GetGameObject());
    const ClickResult clicked = UiQuery::Click(cheapest->GetGameObject());
    if (clicked != ClickResult::Clicked)
        return Stuck(fmt::format("the button of obstacle {} cannot be pressed ({})", cheapest->Id(),
                                 ToString(clicked)));
    _buyingId = cheapest->Id();
    _gemsBefore = Gems();
    _say(fmt::format("buying obstacle {} for {} gems", cheapest->Id(), cheapest->Cost().Amount));
    return Status::Running;
}

// Names the step that did not finish. It changes nothing, so it can be asked at any time; after
// the end it gives an empty text.
std::string EditorAutoplay::Waiting() const {
    switch (_step) {
        case PressEditor:
            return "the editor button was never pressed";
        case WaitEditor:
            return "the editor never opened";
        case Buy:
            return "the editor never answered the purchase";
        case Clear:
            return "the editor never took the removal of its obstacles";
        case Place:
            return "the editor never took the obstacles placed or bought";
        case Save:
        case WaitSaved:
            return "the map was never saved";
        case Return:
        case WaitMenu:
            return "the main menu never came back from the editor";
        case Finished:
            break;
    }
    return "";
}
