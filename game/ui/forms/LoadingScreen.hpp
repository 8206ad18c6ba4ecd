#pragma once
#include <string>

#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Button;
class Label;

// Covers the screen during start-up and scene changes with blinking eyes and a loading text
// whose dots count up, and offers the start button once the game is connected.
class LoadingScreen final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;
    // Start button (true) or loading indicator (false); called by the start-up and scene changes.
    void UpdateButton(bool interactable);
    void OnStart();
    // A line under the indicator that tells the player why loading is not getting on, as the
    // key of its localized text; an empty key removes it.
    void ShowNotice(const std::string& textKey);
    const std::string& NoticeKey() const { return _noticeKey; }

protected:
    void OnOpening() override;
    void OnOpened() override;

private:
    void StartAnimations();
    void StopAnimations();
    Coroutine TextAnimation();
    Coroutine BlinkAnimation();
    void SetEyes(bool open);

    Ref<GameObject> _loading;
    Ref<GameObject> _loadingEyesOpen;
    Ref<GameObject> _loadingEyesClosed;
    Ref<Label> _loadingText;
    Ref<Button> _startButton;
    Ref<Label> _startButtonText;
    Ref<Label> _noticeText;
    std::string _noticeKey;
    CoroutineHandle _textAnimation;
    CoroutineHandle _blinkAnimation;
};
