#pragma once
#include <string>

#include "engine/core/Ref.hpp"
#include "game/ui/Form.hpp"

class Button;
class Image;
class Label;
class RectTransform;
class Scrollbar;

// Music and sound volume and mute, the reminder notification switch, the player's user name
// and the game's version. Opened from the header's settings button.
class Settings final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;

    void OnMusicMute();
    void OnMusicVolumeChanged(float value);
    void OnSoundMute();
    void OnSoundVolumeChanged(float value);
    void OnNotificationToggle();
    void OnClose();

    // 1: reminder notifications on, 0: off; absent means on.
    static constexpr const char* NotificationPreference = "notification";

protected:
    void OnOpening() override { Setup(); }

private:
    struct Channel {
        explicit Channel(const char* name) : group(name) {}
        const char* group;
        Ref<Button> mute;
        Ref<GameObject> on;
        Ref<Image> meter;
        Ref<Scrollbar> scroll;
    };
    void Setup();
    void InitChannel(Channel& channel, const std::string& prefix);
    // Reads the group's state into its icon, meter and scrollbar.
    void ShowChannel(Channel& channel);
    void ToggleMute(Channel& channel);
    void ChangeVolume(Channel& channel, float value);
    void MoveHandle(bool on);

    Channel _music{"music"};
    Channel _sound{"sound"};
    Ref<Button> _notifToggle;
    Ref<RectTransform> _notifHandle;
    Ref<Button> _closeButton;
    Ref<Label> _notifText;
    Ref<Label> _notifToggleOnText;
    Ref<Label> _notifToggleOffText;
    Ref<Label> _infoText;
    Ref<Label> _closeButtonText;
};
