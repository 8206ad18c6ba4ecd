/*
 * Combines the fade groups that apply to an object by walking from it up through its parents. The
 * three queries share that walk and differ in what they gather; an object without groups is opaque
 * and open to input.
 */
#include "engine/ui/FadeGroup.hpp"

#include "engine/core/GameObject.hpp"

namespace {
// Walks the groups from the object up, stopping after one that ignores its parents.
template <class F>
void ForEachGroup(const GameObject& object, F&& f) {
    for (const GameObject* o = &object; o; o = o->Parent()) {
        bool stop = false;
        for (FadeGroup* group : o->GetComponents<FadeGroup>()) {
            if (!f(*group)) return;
            stop |= group->IgnoreParentGroups();
        }
        // Tested after the inner loop, so every group on the same object still counts.
        if (stop) return;
    }
}
}  // namespace

float FadeGroup::EffectiveAlpha(const GameObject& object) {
    float alpha = 1;
    ForEachGroup(object, [&](const FadeGroup& g) {
        alpha *= g.Alpha();
        return true;
    });
    return alpha;
}

bool FadeGroup::AllowsInteraction(const GameObject& object) {
    bool allowed = true;
    // The assigned value is also returned, so the first refusing group ends the walk.
    ForEachGroup(object, [&](const FadeGroup& g) { return allowed = g.Interactable(); });
    return allowed;
}

bool FadeGroup::AllowsRaycasts(const GameObject& object) {
    bool allowed = true;
    ForEachGroup(object,
                 [&](const FadeGroup& g) { return allowed = g.Interactable() && g.BlocksRaycasts(); });
    return allowed;
}
