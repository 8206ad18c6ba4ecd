#include "engine/services/PurchaseSheet.hpp"

#include "base/Log.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"

namespace store {

void ScriptedSheet::Show(const Product&, std::function<void(SheetChoice)> answer) {
    ++_shown;
    _answer = std::move(answer);
}

void ScriptedSheet::Poll() {
    if (!_answer) return;
    SheetChoice choice = _fallback;
    if (!_choices.empty()) {
        choice = _choices.front();
        _choices.pop_front();
    }
    auto answer = std::move(_answer);
    _answer = nullptr;
    answer(choice);
}

void WindowSheet::Show(const Product& product, std::function<void(SheetChoice)> answer) {
    _answer = std::move(answer);
    // In the root scene, which outlives the content scenes; the template brings its own canvas.
    Scene* scene = SceneManager::GetSceneByBuildIndex(0);
    if (!scene) scene = SceneManager::GetActiveScene();
    GameObject* holder = scene ? GameObject::Create(ObjectName, *scene) : nullptr;
    GameObject* dialog = nullptr;
    try {
        if (holder) dialog = Instantiate(*Assets::Load(TemplateName), holder);
    } catch (const AssetError& error) {
        Log::Error("[IAP] the test store's purchase sheet: {}", error.what());
    }
    if (!dialog) {
        if (holder) GameObject::Destroy(holder);
        return Answer(SheetChoice::Cancel);
    }
    _dialog = holder;
    if (GameObject* title = dialog->Find("Panel/Product"))
        if (auto* label = title->GetComponent<Label>()) label->SetText(product.id);
    if (GameObject* price = dialog->Find("Panel/Price"))
        if (auto* label = price->GetComponent<Label>()) label->SetText(product.localizedPriceString);
    for (auto [path, choice] :
         {std::pair{"Panel/Buy", SheetChoice::Buy}, std::pair{"Panel/Cancel", SheetChoice::Cancel}}) {
        GameObject* element = dialog->Find(path);
        Button* button = element ? element->GetComponent<Button>() : nullptr;
        if (!button) continue;
        button->OnClick().RemoveAllListeners();
        const SheetChoice picked = choice;
        std::weak_ptr<WindowSheet*> alive = _alive;
        button->OnClick().AddListener([alive, picked] {
            if (auto sheet = alive.lock(); sheet && *sheet) (*sheet)->Answer(picked);
        });
    }
}

WindowSheet::~WindowSheet() {
    // Only at shutdown, with the world going too: the dialog is left to it.
    *_alive = nullptr;
}

void WindowSheet::Poll() {
    // Torn down with its scene, or by anyone else: the player did not buy.
    if (_answer && !_dialog) Answer(SheetChoice::Cancel);
}

void WindowSheet::Answer(SheetChoice choice) {
    if (GameObject* dialog = _dialog.Get()) GameObject::Destroy(dialog);
    _dialog = nullptr;
    if (!_answer) return;
    auto answer = std::move(_answer);
    _answer = nullptr;
    answer(choice);
}

}  // namespace store
