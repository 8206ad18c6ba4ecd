/*
 * Shows two balances as labels that either count to a new value or jump to it, and opens the
 * settings form from a button. Init must run before the other calls, because it finds the labels
 * they write to and stores the id that tags the tweens. Each counter's `value` is the number on
 * display, which a running tween updates at every step.
 */
#include "game/ui/Header.hpp"

#include <cmath>
#include <string>

#include "engine/core/GameObject.hpp"
#include "engine/core/Template.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "game/ui/UI.hpp"

namespace {
template <class T>
T& Find(GameObject& root, const char* path) {
    GameObject* element = root.Find(path);
    T* component = element ? element->GetComponent<T>() : nullptr;
    // A missing element and an element without the component give the same error.
    if (!component) throw AssetError(root.Name() + ": the header needs \"" + path + "\"");
    return *component;
}
}  // namespace

void Header::Init(FormId parentId) {
    _parentId = parentId;
    _gem.text = &Find<Label>(GetGameObject(), "Gem/Text");
    _coin.text = &Find<Label>(GetGameObject(), "Coin/Text");
    _settingsButton = &Find<Button>(GetGameObject(), "Settings");
    // Keeps a repeated Init from opening the settings twice per click.
    _settingsButton->OnClick().RemoveAllListeners();
    _settingsButton->OnClick().AddListener([this] { OnSettings(); });
}

void Header::UpdateStrings() {
    // Writes the number currently displayed, so a call in the middle of a count does not jump to
    // the end.
    _gem.text->SetText(std::to_string(_gem.value));
    _coin.text->SetText(std::to_string(_coin.value));
}

void Header::UpdateGem(int value, float duration) { UpdateCounter(_gem, value, duration); }
void Header::UpdateCoin(int value, float duration) { UpdateCounter(_coin, value, duration); }

void Header::UpdateCounter(Counter& counter, int value, float duration) {
    if (duration > 0 && GetGameObject().ActiveInHierarchy()) {
        counter.endValue = value;
        if (counter.tweener.IsActive()) {
            // The running counter keeps its start value, ease and tag and runs again.
            counter.tweener.ChangeEndValue<int>(value, duration);
            return;
        }
        // The tween's functions keep a pointer to a member of this header, so they are valid only
        // while the header lives.
        Counter* target = &counter;
        counter.tweener = Tweens::To<int>(
                              *this, [target] { return target->value; },
                              [target](int shown) {
                                  target->value = shown;
                                  target->text->SetText(std::to_string(shown));
                              },
                              value, duration)
                              .SetEase(Ease::OutCubic)
                              .SetTag(_parentId);
        return;
    }
    // A counter still running would otherwise overwrite the value shown now.
    if (counter.tweener.IsActive()) counter.tweener.Kill();
    counter.tweener = {};
    // `value` must be set as well as the label, because the next count reads its start from it:
    // after a jump to 250, a count to 300 starts at 250.
    counter.value = counter.endValue = value;
    counter.text->SetText(std::to_string(value));
}

void Header::OnSettings() { UI::Instance->OpenForm(FormId::Settings); }
