#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/ui/Graphic.hpp"
#include "engine/ui/UiEvent.hpp"

// A clickable element. The pointer presses it when it is the topmost thing hit (see
// PointerEvents) and clicks it when released over it again. Its target graphic (by default
// the graphic on its own element) is tinted by its state: normal, pressed, or disabled when its
// own interactable flag is off.
class Button final : public Component {
public:
    UiEvent<>& OnClick() { return _onClick; }

    bool Interactable() const { return _interactable; }
    void SetInteractable(bool interactable) { _interactable = interactable; }
    // Its own flag, its element active, and every fade group above it interactable.
    bool IsInteractable() const;
    // Runs the click handlers when the button is interactable; false when it is not.
    bool Click();

    Graphic* TargetGraphic() const { return _targetGraphic.Get(); }
    bool IsPressed() const { return _pressed; }
    // The colour its target graphic is multiplied by now.
    Color Tint() const;

private:
    friend class PointerEvents;
    void Awake() override;

    bool _interactable = true;
    Ref<Graphic> _targetGraphic;
    Color _normalColor = Color::White();
    Color _pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color _disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    bool _pressed = false;
    UiEvent<> _onClick;

    BOOST_DESCRIBE_CLASS(Button, (), (), (),
                         (_interactable, _targetGraphic, _normalColor, _pressedColor, _disabledColor))
};
