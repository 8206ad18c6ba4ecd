/*
 * Connects a yes/no dialog to its two outcomes: Yes ends the application through Platform, No
 * closes the form. Init has to run before UpdateStrings, which writes to the labels it looks up.
 */
#include "game/ui/forms/QuitPopup.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "game/ui/UI.hpp"

void QuitPopup::Init() {
    InitForm(FormId::Quit);
    _dialogText = &Element<Label>("Group/SafeArea/DialogBox/Text");
    _noButton = &BindButton("Group/SafeArea/DialogBox/Button_No", [this] { OnDecline(); });
    _noText = &Element<Label>("Group/SafeArea/DialogBox/Button_No/Text");
    _yesButton = &BindButton("Group/SafeArea/DialogBox/Button_Yes", [this] { OnConfirm(); });
    _yesText = &Element<Label>("Group/SafeArea/DialogBox/Button_Yes/Text");
}

void QuitPopup::UpdateStrings() {
    _dialogText->SetText(UI::Instance->GetText("exit_popup_text"));
    _noText->SetText(UI::Instance->GetText("button_no"));
    _yesText->SetText(UI::Instance->GetText("button_yes"));
}

// Does not close the form or ask anything further before quitting.
void QuitPopup::OnConfirm() { Platform::Quit(); }
void QuitPopup::OnDecline() { UI::Instance->CloseForm(FormId::Quit); }
