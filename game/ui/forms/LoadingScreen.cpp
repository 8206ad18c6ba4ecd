/*
 * Switches between an animated loading indicator and the start button. Each opening begins with
 * the indicator; UpdateButton then swaps the two and keeps the animations stopped while the button
 * is shown. The dots and the blinking eyes are separate coroutines, started and stopped together
 * through their handles. The notice is stored as a text key rather than as text, so that
 * UpdateStrings can fetch it again in another language.
 */
#include "game/ui/forms/LoadingScreen.hpp"

#include "engine/core/GameObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Label.hpp"
#include "game/ui/UI.hpp"

void LoadingScreen::Init() {
    InitForm(FormId::Loading);
    _loading = &Element("Group/SafeArea/Loading");
    _loadingEyesOpen = &Element("Group/SafeArea/Loading/EyesOpen");
    _loadingEyesClosed = &Element("Group/SafeArea/Loading/EyesClosed");
    _loadingText = &Element<Label>("Group/SafeArea/Loading/Text");
    _startButton = &Element<Button>("Group/SafeArea/Start");
    _startButtonText = &Element<Label>("Group/SafeArea/Start/Text");
    _noticeText = &Element<Label>("Group/SafeArea/Notice");
    _noticeText->GetGameObject().SetActive(!_noticeKey.empty());
    // Clearing the listeners first keeps a single handler on the button if Init runs again.
    _startButton->OnClick().RemoveAllListeners();
    _startButton->OnClick().AddListener([this] { OnStart(); });
}

void LoadingScreen::UpdateStrings() {
    _loadingText->SetText(UI::Instance->GetText("loading_loading"));
    _startButtonText->SetText(UI::Instance->GetText("loading_start_button"));
    _noticeText->SetText(_noticeKey.empty() ? std::string() : UI::Instance->GetText(_noticeKey));
}

void LoadingScreen::ShowNotice(const std::string& textKey) {
    // Repeating the current key costs nothing, so a caller may report the same state over and
    // over.
    if (textKey == _noticeKey) return;
    _noticeKey = textKey;
    _noticeText->SetText(textKey.empty() ? std::string() : UI::Instance->GetText(textKey));
    _noticeText->GetGameObject().SetActive(!textKey.empty());
}

void LoadingScreen::OnOpening() {
    _startButton->GetGameObject().SetActive(false);
    _loading->SetActive(true);
}

void LoadingScreen::OnOpened() { StartAnimations(); }

void LoadingScreen::UpdateButton(bool interactable) {
    StopAnimations();
    _startButton->GetGameObject().SetActive(interactable);
    _loading->SetActive(!interactable);
    // On a closed form the animations are left for OnOpened to start.
    if (!interactable && IsOpen()) StartAnimations();
}

void LoadingScreen::OnStart() { UI::Instance->CloseForm(FormId::Loading); }

void LoadingScreen::StartAnimations() {
    // Sequences belong to the form's object; a form whose tree is inactive runs none.
    // Restarting never doubles them (the fade-in may finish after UpdateButton started them).
    StopAnimations();
    if (!IsActiveAndEnabled()) return;
    _textAnimation = StartCoroutine(TextAnimation());
    _blinkAnimation = StartCoroutine(BlinkAnimation());
}

void LoadingScreen::StopAnimations() {
    StopCoroutine(_textAnimation);
    StopCoroutine(_blinkAnimation);
}

Coroutine LoadingScreen::TextAnimation() {
    // While the start button is shown, _loading is inactive and the loop ends at its next check.
    // An OnOpened that comes after UpdateButton(true) therefore leaves no animation running.
    while (_loading && _loading->ActiveInHierarchy()) {
        for (int dots = 0; dots < 4; ++dots) {
            // Built from the plain text each time, so the dots go from none to three and start
            // over, half a second per step.
            _loadingText->SetText(UI::Instance->GetText("loading_loading") + std::string(dots, '.'));
            co_await WaitForSeconds{0.5f};
        }
    }
}

void LoadingScreen::SetEyes(bool open) {
    _loadingEyesOpen->SetActive(open);
    _loadingEyesClosed->SetActive(!open);
}

Coroutine LoadingScreen::BlinkAnimation() {
    // One round is a double blink, shut for 0.1 s, open for 0.2 s and shut for 0.1 s, followed by
    // 5 s with open eyes: 5.4 s in all.
    while (_loading && _loading->ActiveInHierarchy()) {
        SetEyes(false);
        co_await WaitForSeconds{0.1f};
        SetEyes(true);
        co_await WaitForSeconds{0.2f};
        SetEyes(false);
        co_await WaitForSeconds{0.1f};
        SetEyes(true);
        co_await WaitForSeconds{5.0f};
    }
}
