#include "engine/anim/AnimComponents.hpp"

#include "engine/anim/Animator.hpp"
#include "engine/core/Authoring.hpp"

// A controller is authored by name and read while the template is, so a typo or a bad controller
// file fails at load with the template's file and key and the controller's own fault.
void BindValue(Animator::ControllerRef& out, const boost::json::value& v, BindContext& c) {
    if (v.is_null()) {
        out.controller.reset();
        return;
    }
    try {
        out.controller = anim::AnimatorController::Load(BindString(v, c));
    } catch (const AssetError& e) {
        c.Fail(std::string("the controller it names failed: ") + e.what());
    }
}

void RegisterAnimComponents(ComponentRegistry& registry) { registry.Add<Animator>("Animator"); }
