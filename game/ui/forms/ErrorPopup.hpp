#pragma once
#include <boost/describe/enum.hpp>

#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Button;
class Label;

enum class ErrorPopupMode { None = 0, Connection = 1, Purchase = 2, ClaimIncome = 3, ClaimPurchase = 4 };
BOOST_DESCRIBE_ENUM(ErrorPopupMode, None, Connection, Purchase, ClaimIncome, ClaimPurchase)

// Reports a lost connection (no buttons, dots counting up, until the connection returns) or a
// failed purchase or claim (with an OK button).
class ErrorPopup final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;
    // Sets the message and the buttons for the mode; None keeps the last ones.
    void Prepare(ErrorPopupMode mode);
    ErrorPopupMode Mode() const { return _mode; }

    void OnNo();
    void OnYes();
    void OnOk();

protected:
    void OnOpened() override;

private:
    Coroutine PlayAnimation();

    Ref<Label> _dialogText;
    Ref<Button> _noButton;
    Ref<Label> _noText;
    Ref<Button> _yesButton;
    Ref<Label> _yesText;
    Ref<Button> _okButton;
    Ref<Label> _okText;
    ErrorPopupMode _mode = ErrorPopupMode::None;
};
