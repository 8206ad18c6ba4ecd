/*
 * Shows the state of a running race: progress pins, countdown, versus panel and the closing win or
 * lose panel. Init must have resolved the elements before anything else is called. Progress
 * arrives through an event while the form is enabled; the other updates are direct calls. The
 * countdown and the three panels exclude each other: showing a panel clears the countdown, and
 * UpdateCountdown draws nothing while a panel is active. Closing hides the pins and panels and
 * resets the countdown number, so that the next opening starts fresh.
 */
#include "game/ui/forms/HUD.hpp"

#include <fmt/format.h>

#include <string>

#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Sprite.hpp"
#include "engine/ui/UiTweens.hpp"
#include "game/services/Audio.hpp"
#include "game/ui/UI.hpp"

namespace {
// Whoever raises this event must use the same name and pass an int and a float, the runner's index
// and progress, as the subscription below expects.
constexpr const char* ProgressEvent = "hud:progress";
const std::string SafeArea = "Group/SafeArea/";

// Guards the array accesses below. It also sorts out -1, which the versus panel receives for a
// place nobody has taken yet.
bool IsPin(int index) { return index >= 0 && index < HUD::PinCount; }
std::string Text(const char* key) { return UI::Instance ? UI::Instance->GetText(key) : std::string(); }
}  // namespace

HUD* HUD::Find() {
    const UI* ui = UI::Instance.Get();
    return ui ? ui->GetForm<HUD>(FormId::HUD) : nullptr;
}

void HUD::Init() {
    InitForm(FormId::HUD);
    _topBar = &Element<Image>(SafeArea + "TopBar");
    // Indexes count from 0 but the elements are named from 1: index 2 is the pin Player_3.
    for (int i = 0; i < PinCount; ++i)
        _pins[i] = &Element<Image>(fmt::format("{0}TopBar/Player_{1}", SafeArea, i + 1));
    _winPanel = &Element(SafeArea + "WinPanel");
    _winRightBar = &Element<RectTransform>(SafeArea + "WinPanel/RightBar");
    _winLeftBar = &Element<RectTransform>(SafeArea + "WinPanel/LeftBar");
    _winBoard = &Element(SafeArea + "WinPanel/WinBoard");
    _winText = &Element<Label>(SafeArea + "WinPanel/WinBoard/Text");
    _losePanel = &Element(SafeArea + "LosePanel");
    _loseBoard = &Element(SafeArea + "LosePanel/LoseBoard");
    _loseText = &Element<Label>(SafeArea + "LosePanel/LoseBoard/Text");
    _countdown = &Element(SafeArea + "Countdown");
    _countdownText = &Element<Label>(SafeArea + "Countdown/Text");
    _countdownShadowText = &Element<Label>(SafeArea + "Countdown/Shadow");
    _startText = &Element<Label>(SafeArea + "Countdown/Start");
    _vsPanel = &Element(SafeArea + "VS");
    _vsFirstAvatar = &Element<Image>(SafeArea + "VS/FirstAvatar");
    _vsSecondAvatar = &Element<Image>(SafeArea + "VS/SecondAvatar");
    _vsFirstText = &Element<Label>(SafeArea + "VS/FirstText");
    _vsSecondText = &Element<Label>(SafeArea + "VS/SecondText");
}

void HUD::UpdateStrings() {
    _winText->SetText(Text("match_win"));
    _loseText->SetText(Text("match_lose"));
}

void HUD::OnEnable() {
    EventManager::Subscribe(ProgressEvent, Callback<int, float>(this, &HUD::UpdateProgress));
}

// The callback is built anew from the same object and method as in OnEnable, so the two must stay
// alike for the subscription to be found. Nothing is removed when the event no longer exists.
void HUD::OnDisable() {
    if (EventManager::Has(ProgressEvent))
        EventManager::Unsubscribe(ProgressEvent, Callback<int, float>(this, &HUD::UpdateProgress));
}

void HUD::OnOpening() {
    // The wait line stands until the countdown begins. Closing hid the countdown group, so it
    // is shown again here, or every race after the first would open without the line.
    _countdown->SetActive(true);
    _startText->SetText(Text("match_wait"));
    // The start line of the previous race faded this same label to 0, so without the reset the
    // wait line would be invisible.
    _startText->SetAlpha(1);
    if (Audio::Instance) Audio::Instance->PlayMusic(Music, MusicId, 1, true, MusicFadeSeconds);
}

// Music and MusicId must match those given to PlayMusic in OnOpening, since they name the track to
// stop.
void HUD::Close() {
    Form::Close();
    if (Audio::Instance) Audio::Instance->StopMusic(Music, MusicId, MusicFadeSeconds);
}

void HUD::OnClosed() {
    // The next race starts from a bare bar.
    for (const Ref<Image>& pin : _pins) pin->GetGameObject().SetActive(false);
    // UpdateCountdown stays blank while any of these panels is active, so one left on would
    // suppress the next race's countdown.
    _winPanel->SetActive(false);
    _losePanel->SetActive(false);
    _vsPanel->SetActive(false);
    ClearCountdown();
}

// ---- The bar ----

float HUD::BarScale() const {
    // Without a sprite, or with one of no width, there is nothing to divide by; a scale of 1 then
    // uses the authored limits as they are.
    const Sprite* sprite = _topBar->GetSprite();
    if (!sprite || sprite->width <= 0) return 1;
    return _topBar->GetRectTransform()->Size().x / static_cast<float>(sprite->width);
}

// Scales both limits and interpolates between them. With a 1000 pixel sprite drawn 500 units wide
// the scale is 0.5, so limits of 100 and 900 become 50 and 450, and progress 0.25 lands at 50 +
// 400 * 0.25 = 150.
float HUD::PinX(float percentage) const {
    const float s = BarScale();
    return s * _pinMinX + (s * _pinMaxX - s * _pinMinX) * percentage;
}

void HUD::SetPinX(int index, float x) {
    RectTransform& pin = *_pins[index]->GetRectTransform();
    pin.SetAnchoredPosition({x, pin.AnchoredPosition().y});
}

void HUD::AddPlayer(int index) {
    if (!IsPin(index)) return;
    // Placed before it is shown, so the pin does not appear where the last race left it.
    SetPinX(index, PinX(0));
    _pins[index]->GetGameObject().SetActive(true);
}

void HUD::RemovePlayer(int index) {
    if (IsPin(index)) _pins[index]->GetGameObject().SetActive(false);
}

// Only moves the pin; showing and hiding it is left to AddPlayer and RemovePlayer.
void HUD::UpdateProgress(int index, float percentage) {
    if (IsPin(index)) SetPinX(index, PinX(percentage));
}

// ---- Between the rounds ----

void HUD::ShowRunner(const Ref<Image>& avatar, const Ref<Label>& text, int index) {
    if (!IsPin(index)) {
        avatar->GetGameObject().SetActive(false);
        text->SetText(Text("match_wait"));
        return;
    }
    // The runner's picture is taken from its pin, so bar and panel show the same one.
    avatar->SetSprite(_pins[index]->SpriteName());
    avatar->GetGameObject().SetActive(true);
    text->SetText("");
}

// Both halves are rewritten on every call, so it can be called again as places fill: (2, -1) shows
// the third pin's picture and a wait text, and a later (2, 0) replaces that text with the first
// pin's picture.
void HUD::ShowVersusPanel(int first, int second) {
    _vsPanel->SetActive(true);
    HideCountdownUnderPanel();
    ShowRunner(_vsFirstAvatar, _vsFirstText, first);
    ShowRunner(_vsSecondAvatar, _vsSecondText, second);
}

void HUD::HideVersusPanel() { _vsPanel->SetActive(false); }

// ---- The countdown ----

void HUD::UpdateCountdown(int num) {
    // Repeats of the same number end here, so 0 does not restart the fade while it runs. The
    // resting value is -1, so a -1 that arrives while the wait line stands leaves that line up.
    if (num == _countdownNumber) return;
    _countdownNumber = num;
    // ClearCountdown puts the number back to -1, so once the panel is gone even the same number
    // counts as new and is drawn.
    if (_winPanel->ActiveSelf() || _losePanel->ActiveSelf() || _vsPanel->ActiveSelf()) {
        ClearCountdown();
        return;
    }
    if (num > 0) {
        _countdown->SetActive(true);
        _countdownText->SetText(std::to_string(num));
        _countdownShadowText->SetText(std::to_string(num));
        _startText->SetText("");
        return;
    }
    if (num < 0) {
        ClearCountdown();
        return;
    }
    _countdown->SetActive(true);
    _countdownText->SetText("");
    _countdownShadowText->SetText("");
    _startText->SetText(Text("match_start"));
    _startText->SetAlpha(1);
    // The fade ends after this method has returned, so the callback holds a reference it can test
    // instead of relying on the HUD still being there.
    Ref<HUD> self(this);
    UiTweens::Fade(*_startText, 0, StartLineFadeSeconds)
        .SetEase(Ease::InCubic)
        .SetTag(FormId::HUD)
        .OnComplete([self] {
            if (self) self->ClearCountdown();
        });
}

void HUD::HideCountdownUnderPanel() {
    // A panel on screen keeps the countdown clear, and that holds for what stood before it too
    // (the wait line of a race that never started).
    if (_countdown->ActiveSelf()) ClearCountdown();
}

void HUD::ClearCountdown() {
    _countdownText->SetText("");
    _countdownShadowText->SetText("");
    _startText->SetText("");
    _countdown->SetActive(false);
    _countdownNumber = -1;
}

// ---- The end of the match ----

void HUD::ShowWinPanel() {
    // The starting pose is set before the panel becomes active, so it never shows with the board
    // at full size or the bars where an earlier win left them.
    _winBoard->GetTransform().SetLocalScale(Vec3(0.001f));
    const float r = _winRightBar->Size().x / 2;
    const float l = _winLeftBar->Size().x / 2;
    _winRightBar->SetAnchoredPosition({r, _winRightBar->AnchoredPosition().y});
    _winLeftBar->SetAnchoredPosition({-l, _winLeftBar->AnchoredPosition().y});
    _winPanel->SetActive(true);
    HideCountdownUnderPanel();
    // The board grows while the two bars cross each other.
    Tweens::Scale(_winBoard->GetTransform(), 1, PanelSeconds).SetEase(Ease::InCubic).SetTag(FormId::HUD);
    // Each bar travels its own full width: a 300 wide right bar goes from 150 to -150. InCubic
    // starts slowly, so after half the time only an eighth of the way is done and the bar stands
    // at 112.5.
    UiTweens::AnchorPosX(*_winRightBar, -r, PanelSeconds).SetEase(Ease::InCubic).SetTag(FormId::HUD);
    UiTweens::AnchorPosX(*_winLeftBar, l, PanelSeconds).SetEase(Ease::InCubic).SetTag(FormId::HUD);
}

void HUD::ShowLosePanel() {
    _loseBoard->GetTransform().SetLocalScale(Vec3(0.001f));
    _losePanel->SetActive(true);
    // Runs after the panel is active, so a countdown update that follows finds the panel and stays
    // blank.
    HideCountdownUnderPanel();
    Tweens::Scale(_loseBoard->GetTransform(), 1, PanelSeconds).SetEase(Ease::InCubic).SetTag(FormId::HUD);
}
