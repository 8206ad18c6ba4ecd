#pragma once
#include <functional>
#include <string_view>

#include "engine/core/Component.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/tween/TweenHandle.hpp"
#include "game/ui/FormId.hpp"

class Button;
class FadeGroup;

// A screen or popup below the UI object. UI opens and closes it by id; it fades its "Group"
// child in and out over half a second, and counts as open from the first step of Open to the
// first step of Close, not from the end of a fade.
class Form : public Behaviour {
public:
    // Once, from UI::Init: sets the id, finds the elements, sets the form up closed.
    virtual void Init() = 0;
    // Sets every localized label; after Init and on every language change, open or not.
    virtual void UpdateStrings() = 0;
    // Shows the form; only through UI::OpenForm.
    virtual void Open();
    // Hides the form; only through UI::CloseForm and UI::CloseAllForms.
    virtual void Close();

    FormId GetId() const { return _id; }
    bool IsOpen() const { return _isOpen; }

    // Seconds a form takes to fade in or out.
    static constexpr float FadeDuration = 0.5f;

protected:
    // The common part of Init: the id, closed, the fade group found and set closed.
    void InitForm(FormId id);
    // Open's preparation step, after the tree is active and before the fade-in.
    virtual void OnOpening() {}
    // The fade-in completed and the group is interactable: start animations, follow-ups.
    virtual void OnOpened() {}
    // The fade-out completed, just before the tree is deactivated.
    virtual void OnClosed() {}
    // False for a form that takes input only once its own opening animation says so: Open then
    // makes the group not interactable before it shows the form and leaves it so after the fade.
    virtual bool InteractableWhenShown() const { return true; }

    // The element at a path below the form, or an error naming the form and the path: the
    // forms' trees are authored content, so a missing element is a broken asset.
    GameObject& Element(std::string_view path) const;
    template <class T>
    T& Element(std::string_view path) const {
        GameObject& element = Element(path);
        T* component = element.GetComponent<T>();
        if (!component) MissingComponent(path);
        return *component;
    }
    FadeGroup& Group() const { return *_canvasGroup; }
    // The button at the path, answering clicks with this handler alone.
    Button& BindButton(std::string_view path, std::function<void()> onClick) const;

private:
    TweenHandle FadeTo(float alpha);
    [[noreturn]] void MissingComponent(std::string_view path) const;

    FormId _id = FormId::None;
    bool _isOpen = false;
    Ref<FadeGroup> _canvasGroup;
};
