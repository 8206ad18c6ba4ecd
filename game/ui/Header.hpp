#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/tween/TweenHandle.hpp"
#include "game/ui/FormId.hpp"

class Button;
class Label;

// The strip of gem and coin counters with the settings button that several forms carry. The
// counters count to a new balance with a tween tagged with the hosting form's id, so opening
// or closing the host makes them jump to their end values.
class Header final : public Behaviour {
public:
    // Called by the hosting form's Init.
    void Init(FormId parentId);
    // Called by the hosting form's UpdateStrings.
    void UpdateStrings();
    // Counts to the value over the duration, or shows it at once when the duration is 0 or the
    // header is not in an active tree.
    void UpdateGem(int value, float duration);
    void UpdateCoin(int value, float duration);
    void OnSettings();

    int GemValue() const { return _gem.value; }
    int CoinValue() const { return _coin.value; }

private:
    struct Counter {
        Ref<Label> text;
        int value = 0;
        int endValue = 0;
        TweenHandle tweener;
    };
    void UpdateCounter(Counter& counter, int value, float duration);

    FormId _parentId = FormId::None;
    Counter _gem;
    Counter _coin;
    Ref<Button> _settingsButton;
};
