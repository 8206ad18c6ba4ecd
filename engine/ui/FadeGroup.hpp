#pragma once
#include <boost/describe/class.hpp>

#include "engine/core/Component.hpp"

class GameObject;

// Opacity and input over a whole subtree: every graphic below is drawn with the product of the
// opacities of the groups above it, and no button below reacts to the pointer while any group
// above it is not interactable. A group that blocks no raycasts lets the pointer through to
// whatever lies beneath.
class FadeGroup final : public Component {
public:
    float Alpha() const { return _alpha; }
    void SetAlpha(float alpha) { _alpha = alpha; }
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool interactable) { _interactable = interactable; }
    bool BlocksRaycasts() const { return _blocksRaycasts; }
    void SetBlocksRaycasts(bool blocks) { _blocksRaycasts = blocks; }
    bool IgnoreParentGroups() const { return _ignoreParentGroups; }

    // The product of the opacities of the groups on the object and above it.
    static float EffectiveAlpha(const GameObject& object);
    // True when every group on the object and above it is interactable.
    static bool AllowsInteraction(const GameObject& object);
    // True when every group on the object and above it is interactable and blocks raycasts:
    // only then can the pointer hit graphics below it.
    static bool AllowsRaycasts(const GameObject& object);

private:
    float _alpha = 1;
    bool _interactable = true;
    bool _blocksRaycasts = true;
    bool _ignoreParentGroups = false;

    BOOST_DESCRIBE_CLASS(FadeGroup, (), (), (), (_alpha, _interactable, _blocksRaycasts, _ignoreParentGroups))
};
