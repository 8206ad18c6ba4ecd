/*
 * Offers a download through one of two button sets, chosen by Prepare according to whether the
 * update is forced. Yes and OK share OnDownload, which opens the store page and leaves the form as
 * it is; No closes the form.
 */
#include "game/ui/forms/UpdatePopup.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "game/ui/UI.hpp"

void UpdatePopup::Init() {
    InitForm(FormId::Update);
    _dialogText = &Element<Label>("Group/SafeArea/DialogBox/Text");
    _noButton = &BindButton("Group/SafeArea/DialogBox/Button_No", [this] { OnLater(); });
    _noText = &Element<Label>("Group/SafeArea/DialogBox/Button_No/Text");
    _yesButton = &BindButton("Group/SafeArea/DialogBox/Button_Yes", [this] { OnDownload(); });
    _yesText = &Element<Label>("Group/SafeArea/DialogBox/Button_Yes/Text");
    _okButton = &BindButton("Group/SafeArea/DialogBox/Button_Ok", [this] { OnDownload(); });
    _okText = &Element<Label>("Group/SafeArea/DialogBox/Button_Ok/Text");
}

void UpdatePopup::UpdateStrings() {
    _dialogText->SetText(UI::Instance->GetText("update_popup_text"));
    _noText->SetText(UI::Instance->GetText("update_popup_button_later"));
    // One text serves both buttons, since they do the same and are not shown together.
    std::string download = UI::Instance->GetText("update_popup_button_download");
    _yesText->SetText(download);
    _okText->SetText(download);
}

// The choice stays until the next call, so it has to be made for each opening, as
// MainMenu::CheckUpdate does.
void UpdatePopup::Prepare(bool force) {
    _noButton->GetGameObject().SetActive(!force);
    _yesButton->GetGameObject().SetActive(!force);
    _okButton->GetGameObject().SetActive(force);
}

void UpdatePopup::OnLater() { UI::Instance->CloseForm(FormId::Update); }
void UpdatePopup::OnDownload() { Platform::OpenURL(_storeUrl); }
