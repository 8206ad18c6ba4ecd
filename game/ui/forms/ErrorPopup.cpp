/*
 * Shows one of several error messages in a shared dialog. Init binds the labels and buttons,
 * Prepare sets text, alignment and buttons for a mode, and opening the form starts a coroutine
 * that animates the connection message. Prepare belongs before the opening, because the coroutine
 * checks the mode only once, as it begins. Every button does no more than close the form.
 */
#include "game/ui/forms/ErrorPopup.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "game/match/MatchController.hpp"
#include "game/ui/UI.hpp"

namespace {
constexpr const char* ConnectionText = "error_popup_connection_text";
}

void ErrorPopup::Init() {
    InitForm(FormId::Error);
    _dialogText = &Element<Label>("Group/SafeArea/DialogBox/Text");
    _noButton = &BindButton("Group/SafeArea/DialogBox/Button_No", [this] { OnNo(); });
    _noText = &Element<Label>("Group/SafeArea/DialogBox/Button_No/Text");
    _yesButton = &BindButton("Group/SafeArea/DialogBox/Button_Yes", [this] { OnYes(); });
    _yesText = &Element<Label>("Group/SafeArea/DialogBox/Button_Yes/Text");
    _okButton = &BindButton("Group/SafeArea/DialogBox/Button_Ok", [this] { OnOk(); });
    _okText = &Element<Label>("Group/SafeArea/DialogBox/Button_Ok/Text");
}

void ErrorPopup::UpdateStrings() {
    _noText->SetText(UI::Instance->GetText("button_no"));
    _yesText->SetText(UI::Instance->GetText("button_yes"));
    _okText->SetText(UI::Instance->GetText("button_ok"));
}

void ErrorPopup::Prepare(ErrorPopupMode mode) {
    _mode = mode;
    const char* key = nullptr;
    switch (mode) {
        case ErrorPopupMode::Connection:
            key = ConnectionText;
            break;
        case ErrorPopupMode::Purchase:
            key = "error_popup_purchase_text";
            break;
        case ErrorPopupMode::ClaimIncome:
            key = "error_popup_claim_income_text";
            break;
        case ErrorPopupMode::ClaimPurchase:
            key = "error_popup_claim_purchase_text";
            break;
        case ErrorPopupMode::None:
            // The text and buttons stay, but _mode is already None, so a popup opened now gets no
            // dots.
            return;
    }
    bool connection = mode == ErrorPopupMode::Connection;
    _dialogText->SetText(UI::Instance->GetText(key));
    // Left alignment keeps the connection message in place while dots are added; centred text
    // would shift with each dot.
    if (connection)
        _dialogText->SetAlignment(HorizontalAlignment::Left, VerticalAlignment::Midline);
    else
        _dialogText->SetAlignment(HorizontalAlignment::Center, VerticalAlignment::Middle);
    _noButton->GetGameObject().SetActive(false);
    _yesButton->GetGameObject().SetActive(false);
    // The connection message has no button at all, so the player cannot dismiss it; the other
    // modes offer only OK.
    _okButton->GetGameObject().SetActive(!connection);
    // Without a connection the match cannot go on: it is left, and the player waits in the menu.
    if (connection && MatchController::Instance) MatchController::Instance->LeaveMatch();
}

void ErrorPopup::OnOpened() { StartCoroutine(PlayAnimation()); }

Coroutine ErrorPopup::PlayAnimation() {
    if (_mode != ErrorPopupMode::Connection) co_return;
    // Checked once per round of four steps, so after closing the text may still change for up to
    // two seconds.
    while (IsOpen()) {
        for (int dots = 0; dots < 4; ++dots) {
            // The text is fetched again at each step, since UpdateStrings does not touch this
            // label; a change of language shows at the next dot.
            _dialogText->SetText(UI::Instance->GetText(ConnectionText) + std::string(dots, '.'));
            co_await WaitForSeconds{0.5f};
        }
    }
}

void ErrorPopup::OnNo() { UI::Instance->CloseForm(FormId::Error); }
void ErrorPopup::OnYes() { UI::Instance->CloseForm(FormId::Error); }
void ErrorPopup::OnOk() { UI::Instance->CloseForm(FormId::Error); }
