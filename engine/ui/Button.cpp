#include "engine/ui/Button.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/ui/FadeGroup.hpp"

void Button::Awake() {
    if (!_targetGraphic) _targetGraphic = GetGameObject().GetComponent<Graphic>();
}

bool Button::IsInteractable() const {
    const GameObject& o = GetGameObject();
    return _interactable && o.ActiveInHierarchy() && !o.IsDestroying() && FadeGroup::AllowsInteraction(o);
}

bool Button::Click() {
    if (!IsInteractable()) return false;
    _onClick.Invoke();
    return true;
}

Color Button::Tint() const {
    // Only the button's own flag greys it: a form fading in (its group not yet interactable)
    // should not flash its buttons grey.
    if (!_interactable) return _disabledColor;
    return _pressed ? _pressedColor : _normalColor;
}
