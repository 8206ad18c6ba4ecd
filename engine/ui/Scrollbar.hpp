#pragma once
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/math/Math.hpp"
#include "engine/ui/UiEvent.hpp"

class RectTransform;

enum class ScrollbarDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
BOOST_DESCRIBE_ENUM(ScrollbarDirection, LeftToRight, RightToLeft, BottomToTop, TopToBottom)

// A value from 0 to 1 shown by the place of a handle along a track; dragging the handle (or
// pressing the track) sets the value. The value is always kept within 0..1.
class Scrollbar final : public Component {
public:
    float Value() const { return _value; }
    // Sets the value and, when it changed, runs the change handlers.
    void SetValue(float value);
    // Sets the value without running the change handlers (a screen showing a stored setting).
    void SetValueWithoutNotify(float value);
    UiEvent<float>& OnValueChanged() { return _onValueChanged; }

    // The handle's length as a fraction of the track.
    float Size() const { return _size; }
    void SetSize(float size);
    ScrollbarDirection Direction() const { return _direction; }
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool interactable) { _interactable = interactable; }
    bool IsInteractable() const;
    RectTransform* Handle() const { return _handleRect.Get(); }

    // The value a pointer at this world point asks for: the handle's centre under the pointer.
    float ValueAt(const Vec2& worldPoint) const;

private:
    void Awake() override;
    void Set(float value, bool notify);
    void UpdateHandle();

    float _value = 0;
    float _size = 0.2f;
    ScrollbarDirection _direction = ScrollbarDirection::LeftToRight;
    Ref<RectTransform> _handleRect;
    bool _interactable = true;
    UiEvent<float> _onValueChanged;

    BOOST_DESCRIBE_CLASS(Scrollbar, (), (), (), (_value, _size, _direction, _handleRect, _interactable))
};
