/*
 * Runs the editor screen around one list, _sequence. Setup fills it from the stored map at each
 * opening, placing and removing work on its end, and UpdateUI redraws what depends on it. Each
 * placement or removal is also broadcast, so that the row of pieces follows. Saving and buying are
 * coroutines: they lock the screen, await the server, write the answer into GameManager and redraw
 * from there. UpdateUI clears the message line, so a message has to be shown after it.
 */
#include "game/editor/LevelEditor.hpp"

#include <memory>
#include <string>

#include "base/Log.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "game/backend/MetaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/editor/EditorScene.hpp"
#include "game/editor/ObstacleButton.hpp"
#include "game/ui/UI.hpp"

namespace {
constexpr const char* Full = "editor_full";
constexpr const char* Locked = "editor_locked";
constexpr const char* NotEnoughGem = "editor_not_enough_gem";
constexpr const char* BuyFailed = "editor_buy_failed";
constexpr const char* SaveFailed = "editor_save_failed";
constexpr const char* Saved = "editor_saved";

// Copies the stored map, so edits to the result leave it alone; no map gives an empty list.
std::vector<int> StoredMap() {
    const GameManager& game = *GameManager::Instance;
    if (!game.GameMap || !game.GameMap->Obstacles) return {};
    return std::vector<int>(game.GameMap->Obstacles->begin(), game.GameMap->Obstacles->end());
}

int Gems() {
    const GameManager& game = *GameManager::Instance;
    return game.Profile ? game.Profile->Gem : 0;
}
}  // namespace

// Looks up the elements once, by path, for the other methods to use. A scroll view without content
// or an unset button template throws here, because Setup dereferences both unchecked.
void LevelEditor::Init() {
    InitForm(FormId::Editor);
    for (int i = 0; i < MaxPlaced; ++i)
        _icons[i] = &Element<Image>("Group/SafeArea/PlacedItems/Item" + std::to_string(i) + "/Icon");
    _gemText = &Element<Label>("Group/SafeArea/Gem/Text");
    _dialog = &Element<Label>("Group/SafeArea/DialogueBox/Text");
    _returnButton = &BindButton("Group/SafeArea/Panel/Return", [this] { OnReturn(); });
    _returnButtonText = &Element<Label>("Group/SafeArea/Panel/Return/Text");
    _removeButton = &BindButton("Group/SafeArea/Panel/Remove", [this] { OnRemove(); });
    _removeButtonText = &Element<Label>("Group/SafeArea/Panel/Remove/Text");
    _saveButton = &BindButton("Group/SafeArea/Panel/Save", [this] { OnSave(); });
    _saveButtonText = &Element<Label>("Group/SafeArea/Panel/Save/Text");
    _scrollRect = &Element<ScrollRect>("Group/SafeArea/Panel/Scroll View");
    if (!_scrollRect->Content())
        throw AssetError(GetGameObject().Name() + ": the scroll view has no content to hold the obstacles");
    if (!_itemPrefab) throw AssetError(GetGameObject().Name() + ": no obstacle button template (itemPrefab)");
    _obstacleButtons.clear();
    _sequence.clear();
}

void LevelEditor::UpdateStrings() {
    UI& ui = *UI::Instance;
    _gemText->SetText(std::to_string(_gemValue));
    ShowDialog("");
    _returnButtonText->SetText(ui.GetText("editor_return"));
    _removeButtonText->SetText(ui.GetText("editor_remove"));
    _saveButtonText->SetText(ui.GetText("editor_save"));
    for (const Ref<ObstacleButton>& button : _obstacleButtons)
        if (button) button->UpdateInfo(_sequence);
}

// Starts over at each opening, so placements that were not saved are dropped. Nothing is
// broadcast: EditorScene builds its row from the same stored map.
void LevelEditor::Setup() {
    _busy = false;
    _sequence = StoredMap();
    _obstacleButtons.clear();
    GameObject& content = _scrollRect->Content()->GetGameObject();
    // Counts down to 0 with an unsigned index: the test comes before the decrement, so an empty
    // content skips the loop.
    for (size_t i = content.ChildCount(); i-- > 0;) {
        // Out of the layout at once; gone at the end of the frame.
        GameObject* child = content.Child(i);
        child->SetActive(false);
        GameObject::Destroy(child);
    }
    const GameManager& game = *GameManager::Instance;
    if (game.Config && game.Config->ObstacleShop) {
        for (const ObstacleShopConfig& entry : *game.Config->ObstacleShop) {
            if (!entry.Active) continue;
            GameObject* item = Instantiate(*_itemPrefab, &content);
            auto* button = item->GetComponent<ObstacleButton>();
            if (!button)
                throw AssetError(_itemPrefab->Name() +
                                 ": the obstacle button template has no ObstacleButton");
            button->Init(entry, *this);
            _obstacleButtons.emplace_back(button);
        }
    }
    _scrollRect->SetHorizontalNormalizedPosition(0);
    // Comes after the buttons are made, since it gives each of them its counts and label.
    UpdateUI();
}

void LevelEditor::UpdateUI() {
    UI& ui = *UI::Instance;
    for (int i = 0; i < MaxPlaced; ++i) {
        Image& icon = *_icons[i];
        const bool placed = i < static_cast<int>(_sequence.size());
        if (placed) icon.SetSprite(ui.GetObstacleIcon(GameManager::ObstacleIndexToId(_sequence[i])));
        icon.GetGameObject().SetActive(placed);
    }
    // Sets the shown balance straight to the profile's, without counting. BuyObstacle relies on
    // this for the number its count starts from.
    _gemValue = _gemEndValue = Gems();
    _gemText->SetText(std::to_string(_gemValue));
    ShowDialog("");
    _saveButton->SetInteractable(IsSequenceReadyToSave());
    for (const Ref<ObstacleButton>& button : _obstacleButtons)
        if (button) button->UpdateInfo(_sequence);
}

// The order counts: the same five obstacles rearranged make a different map. With nothing stored,
// any full list is ready.
bool LevelEditor::IsSequenceReadyToSave() const {
    if (_sequence.size() != static_cast<size_t>(MaxPlaced)) return false;
    return _sequence != StoredMap();
}

void LevelEditor::OnPlaceObstacle(int obstacleIndex) {
    if (_sequence.size() >= static_cast<size_t>(MaxPlaced)) return ShowDialog(Full);
    _sequence.push_back(obstacleIndex);
    EventManager::Broadcast(EditorScene::PushEvent, obstacleIndex);
    UpdateUI();
}

void LevelEditor::OnRemove() {
    // Nothing is broadcast for an empty list, so the row keeps its start piece.
    if (_sequence.empty()) return;
    _sequence.pop_back();
    UpdateUI();
    EventManager::Broadcast(EditorScene::PopEvent);
}

void LevelEditor::OnReturn() {
    // The menu's loading closes the editor.
    Group().SetInteractable(false);
    GameManager::Instance->LoadMainMenu(false);
}

void LevelEditor::OnSave() { Save().Forget(); }

void LevelEditor::OnLockedObstacle(int unlockLevel) { ShowDialog(Locked, std::to_string(unlockLevel)); }

void LevelEditor::OnBuyObstacle(int obstacleId, const Resource& cost) {
    // Checks the balance known here to spare a call; the server may still answer NotEnoughGem,
    // which BuyObstacle handles.
    if (!GameManager::Instance->HasEnoughCurrency(cost))
        return ShowDialog(NotEnoughGem, std::to_string(cost.Amount));
    BuyObstacle(obstacleId, cost).Forget();
}

// While the group is off the player cannot place or remove, so _sequence stays what Save sent
// until the answer is in.
void LevelEditor::SetBusy(bool busy) {
    _busy = busy;
    Group().SetInteractable(!busy);
}

Task<void> LevelEditor::Save() {
    SetBusy(true);
    // Stays null when the list is not full: nothing is sent, and the screen is only redrawn and
    // unlocked.
    const char* outcome = nullptr;
    if (_sequence.size() == static_cast<size_t>(MaxPlaced)) {
        UpdateGameMapRequest request;
        request.Obstacles = json::MakeList<int32_t>(std::vector<int32_t>(_sequence.begin(), _sequence.end()));
        Task<CallResult<UpdateGameMapResponse>> call = MetaHub::UpdateGameMap(std::move(request));
        CallResult<UpdateGameMapResponse> answer = co_await call;
        // An empty answer means the call itself failed; a status other than Ok means the server
        // refused. Both leave the stored map as it was.
        if (answer && answer->StatusCode == ResponseCode::Ok) {
            GameManager& game = *GameManager::Instance;
            if (!game.GameMap) game.GameMap = std::make_shared<PlayerGameMap>();
            // The map as the server stored it; an answer without it stored what was sent.
            game.GameMap->Obstacles =
                answer->Data && answer->Data->Obstacles
                    ? answer->Data->Obstacles
                    : json::MakeList<int32_t>(std::vector<int32_t>(_sequence.begin(), _sequence.end()));
            outcome = Saved;
        } else {
            if (!answer)
                Log::Warning("upsert_game_map: {}", answer.Error().message);
            else
                Log::Warning("upsert_game_map: refused ({})", static_cast<int>(answer->StatusCode));
            outcome = SaveFailed;
        }
    }
    // Redraws after the stored map has changed, so the save button goes off when that map now
    // equals the placed list. The message follows because the redraw clears it.
    UpdateUI();
    if (outcome) ShowDialog(outcome);
    SetBusy(false);
}

// The cost is taken by value because the caller's reference leads to the button's own _cost, which
// UpdateInfo may reprice while this waits.
Task<void> LevelEditor::BuyObstacle(int obstacleId, Resource cost) {
    SetBusy(true);
    BuyObstacleRequest request;
    request.ObstacleId = obstacleId;
    Task<CallResult<PlayerObstacles>> call = MetaHub::BuyObstacle(request);
    CallResult<PlayerObstacles> answer = co_await call;
    if (!answer || answer->StatusCode != ResponseCode::Ok || !answer->Data) {
        if (!answer)
            Log::Warning("buy_obstacle: {}", answer.Error().message);
        else
            Log::Warning("buy_obstacle: refused ({})", static_cast<int>(answer->StatusCode));
        UpdateUI();
        // The server can find too few gems even though the check before the call passed; the
        // player then sees the price instead of the general failure text.
        if (answer && answer->StatusCode == ResponseCode::NotEnoughGem)
            ShowDialog(NotEnoughGem, std::to_string(cost.Amount));
        else
            ShowDialog(BuyFailed);
        SetBusy(false);
        co_return;
    }
    GameManager& game = *GameManager::Instance;
    // The new counts go in before the balance is asked for, so the copy can be placed even if the
    // second call fails.
    game.OwnedObstacles = answer->Data->Convert();
    UpdateUI();
    // UpdateUI has just set this from the profile, whose gems are not charged yet, so it is the
    // balance before the purchase.
    const int before = _gemValue;
    // The server charged the price it reckons; its balance is what the screen shows, and the
    // local charge stands in only when it cannot be asked.
    Task<CallResult<PlayerProfile>> profileCall = MetaHub::GetPlayerProfile();
    CallResult<PlayerProfile> profile = co_await profileCall;
    if (profile && profile->StatusCode == ResponseCode::Ok && profile->Data && game.Profile) {
        game.Profile->Gem = profile->Data->Gem;
    } else {
        if (!profile) Log::Warning("get_player_profile: {}", profile.Error().message);
        game.SubtractCurrency(cost);
    }
    _gemEndValue = Gems();
    // No change means no count to run, and so no completion to unlock the screen; it is unlocked
    // here.
    if (_gemEndValue == before) {
        SetBusy(false);
        co_return;
    }
    // Counts the label from the old balance to the new, say 100 down to 70, over GemCountSeconds.
    // The screen stays locked until the count ends. The callbacks hold a Ref, as the form may be
    // gone by then.
    Ref<LevelEditor> self(this);
    Tweens::To<int>(
        *this, [self] { return self ? self->_gemValue : 0; },
        [self](int shown) {
            if (!self) return;
            self->_gemValue = shown;
            self->_gemText->SetText(std::to_string(shown));
        },
        _gemEndValue, GemCountSeconds)
        .SetEase(Ease::OutCubic)
        .SetTag(FormId::Editor)
        .OnComplete([self] {
            if (self) self->SetBusy(false);
        });
}

// The search goes on behind the inserted value, so a value that itself holds {0} is not filled
// again. "Level {0}" with 12 is replaced at 6 and searched on from 8.
void LevelEditor::ShowDialog(const std::string& key, const std::string& value) {
    _dialogKey = key;
    if (key.empty()) return _dialog->SetText("");
    std::string text = UI::Instance->GetText(key);
    for (size_t at = text.find("{0}"); at != std::string::npos; at = text.find("{0}", at + value.size()))
        text.replace(at, 3, value);
    _dialog->SetText(text);
}
