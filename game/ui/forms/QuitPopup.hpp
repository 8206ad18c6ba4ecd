#pragma once
#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Button;
class Label;

// Asks whether to leave the game; the back key opens and closes it over the main menu.
class QuitPopup final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;
    // Yes: quits at once.
    void OnConfirm();
    // No: closes the popup.
    void OnDecline();

private:
    Ref<Label> _dialogText;
    Ref<Button> _noButton;
    Ref<Label> _noText;
    Ref<Button> _yesButton;
    Ref<Label> _yesText;
};
