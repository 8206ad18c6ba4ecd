#pragma once
#include <deque>
#include <functional>
#include <memory>

#include "engine/core/Ref.hpp"
#include "engine/services/Store.hpp"

class GameObject;

namespace store {

enum class SheetChoice { Buy, Cancel };

// The store's own purchase interface: shows the product and its price and answers once, later,
// on the main thread, with the player's choice.
class PurchaseSheet {
public:
    virtual ~PurchaseSheet() = default;
    virtual void Show(const Product& product, std::function<void(SheetChoice)> answer) = 0;
    virtual void Poll() {}
};

// Headless: each sheet takes the next scripted choice, or the fallback, at the next poll.
class ScriptedSheet final : public PurchaseSheet {
public:
    explicit ScriptedSheet(SheetChoice fallback = SheetChoice::Buy) : _fallback(fallback) {}
    void Show(const Product& product, std::function<void(SheetChoice)> answer) override;
    void Poll() override;
    void Script(SheetChoice choice) { _choices.push_back(choice); }
    int Shown() const { return _shown; }

private:
    SheetChoice _fallback;
    std::deque<SheetChoice> _choices;
    std::function<void(SheetChoice)> _answer;
    int _shown = 0;
};

// In the window: a dialog over everything (the template "ui/TestStoreSheet", on a canvas of its
// own in the root scene) with the product, its price and Buy and Cancel buttons. A dialog torn
// down by anything else counts as cancelled.
class WindowSheet final : public PurchaseSheet {
public:
    WindowSheet() : _alive(std::make_shared<WindowSheet*>(this)) {}
    // A dialog still up answers nobody once the sheet is gone.
    ~WindowSheet() override;
    void Show(const Product& product, std::function<void(SheetChoice)> answer) override;
    void Poll() override;
    static constexpr const char* TemplateName = "ui/TestStoreSheet";
    static constexpr const char* ObjectName = "TestStoreSheet";

private:
    void Answer(SheetChoice choice);
    Ref<GameObject> _dialog;
    std::function<void(SheetChoice)> _answer;
    // What the dialog's buttons reach the sheet through: cleared when the sheet goes.
    std::shared_ptr<WindowSheet*> _alive;
};

}  // namespace store
