/*
 * Shows and hides a form by fading its group, with the form's id as the tween tag. Open and Close
 * change the open flag at once, complete what still runs under that tag, then start a new fade
 * whose completion runs the matching hook. InitForm must come first, because it finds the group
 * both of them use.
 */
#include "game/ui/Form.hpp"

#include <string>

#include "engine/core/Template.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/UiTweens.hpp"

void Form::InitForm(FormId id) {
    _id = id;
    _isOpen = false;
    _canvasGroup = &Element<FadeGroup>("Group");
    _canvasGroup->SetAlpha(0);
    _canvasGroup->SetInteractable(false);
    GetGameObject().SetActive(false);
}

void Form::Open() {
    _isOpen = true;
    // A form reopened during its fade-out finishes that fade first (deactivated, sequences
    // stopped), then comes back from opacity 0.
    Tweens::Complete(_id);
    if (!InteractableWhenShown()) _canvasGroup->SetInteractable(false);
    GetGameObject().SetActive(true);
    OnOpening();
    Ref<Form> self(this);
    FadeTo(1).OnComplete([self] {
        if (!self) return;
        if (self->InteractableWhenShown()) self->_canvasGroup->SetInteractable(true);
        self->OnOpened();
    });
}

void Form::Close() {
    _isOpen = false;
    // Must precede the next line: completing an unfinished fade-in runs its callback, which can
    // make the group interactable again.
    Tweens::Complete(_id);
    _canvasGroup->SetInteractable(false);
    Ref<Form> self(this);
    FadeTo(0).OnComplete([self] {
        if (!self) return;
        // Coroutines stop before OnClosed, and the object is deactivated last, so the hook still
        // runs on an active form.
        self->StopAllCoroutines();
        self->OnClosed();
        self->GetGameObject().SetActive(false);
    });
}

TweenHandle Form::FadeTo(float alpha) {
    return UiTweens::Fade(*_canvasGroup, alpha, FadeDuration).SetEase(Ease::InCubic).SetTag(_id);
}

GameObject& Form::Element(std::string_view path) const {
    GameObject* element = GetGameObject().Find(path);
    if (!element) throw AssetError(GetGameObject().Name() + ": no element \"" + std::string(path) + "\"");
    return *element;
}

void Form::MissingComponent(std::string_view path) const {
    throw AssetError(GetGameObject().Name() + ": the element \"" + std::string(path) +
                     "\" lacks the component the form needs");
}

Button& Form::BindButton(std::string_view path, std::function<void()> onClick) const {
    Button& button = Element<Button>(path);
    // Clearing first means that binding the same button again replaces its handler instead of
    // adding a second one.
    button.OnClick().RemoveAllListeners();
    button.OnClick().AddListener(std::move(onClick));
    return button;
}
