#pragma once
#include <array>
#include <boost/describe/class.hpp>

#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Image;
class Label;
class RectTransform;

// The race's heads-up display: a bar along the top with one pin per runner colour that slides
// with that runner's progress, the start countdown, the versus panel of the two qualifiers
// between the rounds, and the win or lose panel at the end of the player's match. The race
// object drives the countdown and the versus panel, the runners their pins, the match
// controller the last panel.
class HUD final : public Form {
public:
    // The HUD of the form manager, or null when there is none (races without a UI).
    static HUD* Find();

    void Init() override;
    void UpdateStrings() override;
    void Close() override;

    // A runner of that colour index (0..3) is on the course: its pin stands at the start.
    void AddPlayer(int index);
    void RemovePlayer(int index);
    // Moves the colour's pin to the progress (0..1) along the bar; "hud:progress" calls it.
    void UpdateProgress(int index, float percentage);
    // The colour indexes of round 1's first and second, -1 while that place is not taken.
    void ShowVersusPanel(int first, int second);
    void HideVersusPanel();
    // The countdown's whole seconds: the number, or at 0 the start line, which fades out.
    void UpdateCountdown(int num);
    void ClearCountdown();
    void ShowWinPanel();
    void ShowLosePanel();

    int CountdownNumber() const { return _countdownNumber; }
    // The pin's X on the bar for a progress, in the bar's own units: the template's sprite-pixel
    // limits scaled by the bar's width on this screen over its sprite's.
    float PinX(float percentage) const;

    static constexpr int PinCount = 4;
    // The race music, and the id the HUD plays it with.
    static constexpr const char* Music = "ingame";
    static constexpr int MusicId = 1;
    static constexpr float MusicFadeSeconds = 1;
    static constexpr float PanelSeconds = 0.5f;
    static constexpr float StartLineFadeSeconds = 1;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnOpening() override;
    void OnClosed() override;

private:
    // Scale of the bar's layout against its sprite's pixels.
    float BarScale() const;
    void SetPinX(int index, float x);
    void HideCountdownUnderPanel();
    void ShowRunner(const Ref<Image>& avatar, const Ref<Label>& text, int index);

    // Authored: the pin's X at progress 0 and 1, in pixels of the bar's sprite.
    float _pinMinX = 0;
    float _pinMaxX = 0;

    Ref<Image> _topBar;
    std::array<Ref<Image>, PinCount> _pins;
    Ref<GameObject> _winPanel;
    Ref<RectTransform> _winRightBar;
    Ref<RectTransform> _winLeftBar;
    Ref<GameObject> _winBoard;
    Ref<Label> _winText;
    Ref<GameObject> _losePanel;
    Ref<GameObject> _loseBoard;
    Ref<Label> _loseText;
    Ref<GameObject> _countdown;
    Ref<Label> _countdownText;
    Ref<Label> _countdownShadowText;
    Ref<Label> _startText;
    int _countdownNumber = -1;
    Ref<GameObject> _vsPanel;
    Ref<Image> _vsFirstAvatar;
    Ref<Image> _vsSecondAvatar;
    Ref<Label> _vsFirstText;
    Ref<Label> _vsSecondText;

    BOOST_DESCRIBE_CLASS(HUD, (), (), (), (_pinMinX, _pinMaxX))
};
