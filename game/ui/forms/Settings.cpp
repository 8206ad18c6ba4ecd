/*
 * Connects the settings panel to the audio groups and the stored notification preference. Music
 * and sound share their code: each has a Channel holding its group name and widgets, and the
 * handlers pass the right one to ToggleMute or ChangeVolume. Changes are applied at once, so
 * closing the form has nothing to save. Every opening runs Setup, which reads the current values
 * back into the widgets.
 */
#include "game/ui/forms/Settings.hpp"

#include <algorithm>

#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/Scrollbar.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/services/Audio.hpp"
#include "game/ui/UI.hpp"

namespace {
// AudioPanel is built from Panel, so Panel must stay defined first; constants in one file are
// initialised in order of definition.
const std::string Panel = "Group/SafeArea/Panel/";
const std::string AudioPanel = Panel + "AudioPanel/";
}  // namespace

void Settings::Init() {
    InitForm(FormId::Settings);
    _music.mute = &Element<Button>(AudioPanel + "MusicIcon");
    _music.on = &Element(AudioPanel + "MusicIcon/MusicOn");
    _music.meter = &Element<Image>(AudioPanel + "MusicVolumeMeter/Fill");
    _music.scroll = &Element<Scrollbar>(AudioPanel + "MusicScroll");
    _sound.mute = &Element<Button>(AudioPanel + "SoundIcon");
    _sound.on = &Element(AudioPanel + "SoundIcon/SoundOn");
    _sound.meter = &Element<Image>(AudioPanel + "SoundVolumeMeter/Fill");
    _sound.scroll = &Element<Scrollbar>(AudioPanel + "SoundScroll");
    _notifToggle = &Element<Button>(Panel + "NotificationsToggle");
    _notifHandle = &Element<RectTransform>(Panel + "NotificationsToggle/Handle");
    _closeButton = &Element<Button>(Panel + "Close");
    _notifText = &Element<Label>(Panel + "NotificationsText");
    _notifToggleOnText = &Element<Label>(Panel + "NotificationsToggle/On");
    _notifToggleOffText = &Element<Label>(Panel + "NotificationsToggle/Off");
    _infoText = &Element<Label>(Panel + "Info");
    _closeButtonText = &Element<Label>(Panel + "Close/Text");

    // Clearing before adding matters most for the mute and notification toggles: if Init ran twice
    // without it, one tap would toggle twice and change nothing.
    _music.mute->OnClick().RemoveAllListeners();
    _music.mute->OnClick().AddListener([this] { OnMusicMute(); });
    _music.scroll->OnValueChanged().RemoveAllListeners();
    _music.scroll->OnValueChanged().AddListener([this](float value) { OnMusicVolumeChanged(value); });
    _sound.mute->OnClick().RemoveAllListeners();
    _sound.mute->OnClick().AddListener([this] { OnSoundMute(); });
    _sound.scroll->OnValueChanged().RemoveAllListeners();
    _sound.scroll->OnValueChanged().AddListener([this](float value) { OnSoundVolumeChanged(value); });
    _notifToggle->OnClick().RemoveAllListeners();
    _notifToggle->OnClick().AddListener([this] { OnNotificationToggle(); });
    _closeButton->OnClick().RemoveAllListeners();
    _closeButton->OnClick().AddListener([this] { OnClose(); });
}

void Settings::UpdateStrings() {
    UI& ui = *UI::Instance;
    _notifText->SetText(ui.GetText("setting_notification") + ":");
    _notifToggleOnText->SetText(ui.GetText("button_on"));
    _notifToggleOffText->SetText(ui.GetText("button_off"));
    // Without a hub the name is empty and its line ends after the colon.
    const std::string username = NakamaHub::Instance ? NakamaHub::Instance->GetUsername() : std::string();
    _infoText->SetText(ui.GetText("setting_username") + ": " + username + "\n" +
                       ui.GetText("setting_version") + ": " + Platform::Version());
    _closeButtonText->SetText(ui.GetText("button_close"));
}

void Settings::Setup() {
    ShowChannel(_music);
    ShowChannel(_sound);
    // The default of 1 must match the one in OnNotificationToggle, or the handle and the first tap
    // would disagree while nothing is stored.
    MoveHandle(Platform::Preferences().GetInt(NotificationPreference, 1) == 1);
    // Repeated at each opening so that the user name is the hub's current one.
    UpdateStrings();
}

void Settings::ShowChannel(Channel& channel) {
    Audio& audio = *Audio::Instance;
    channel.on->SetActive(!audio.GetMute(channel.group));
    float volume = audio.GetVolume(channel.group);
    // Set without notifying; otherwise the scrollbar's listener would call ChangeVolume and write
    // the value just read back to the audio group.
    channel.scroll->SetValueWithoutNotify(volume);
    channel.meter->SetFillAmount(volume);
}

void Settings::ToggleMute(Channel& channel) {
    Audio& audio = *Audio::Instance;
    bool wasMuted = audio.GetMute(channel.group);
    audio.SetMute(channel.group, !wasMuted);
    // The icon shows the state after the toggle: a group that was muted is now audible, so its
    // "on" picture appears.
    channel.on->SetActive(wasMuted);
    // Read after SetMute, so the meter and scrollbar show what the group reports in its new state.
    float volume = audio.GetVolume(channel.group);
    channel.meter->SetFillAmount(volume);
    channel.scroll->SetValueWithoutNotify(volume);
}

void Settings::ChangeVolume(Channel& channel, float value) {
    // Keeps the meter and the group within 0 to 1: a value of 1.2 becomes 1. The scrollbar is left
    // alone, as the value comes from it.
    value = std::clamp(value, 0.0f, 1.0f);
    channel.meter->SetFillAmount(value);
    Audio::Instance->SetVolume(channel.group, value);
}

void Settings::OnMusicMute() { ToggleMute(_music); }
void Settings::OnSoundMute() { ToggleMute(_sound); }
void Settings::OnMusicVolumeChanged(float value) { ChangeVolume(_music, value); }
void Settings::OnSoundVolumeChanged(float value) { ChangeVolume(_sound, value); }

void Settings::MoveHandle(bool on) {
    Vec2 position = _notifHandle->AnchoredPosition();
    // The handle travels by its own width: one 40 wide sits at x = 40 when on and at 0 when off.
    // Its y is kept.
    position.x = on ? _notifHandle->GetRect().width : 0;
    _notifHandle->SetAnchoredPosition(position);
}

void Settings::OnNotificationToggle() {
    // Anything but 1 counts as off, so the toggle from an odd value turns reminders on.
    bool wasOn = Platform::Preferences().GetInt(NotificationPreference, 1) == 1;
    Platform::Preferences().SetInt(NotificationPreference, wasOn ? 0 : 1);
    MoveHandle(!wasOn);
}

void Settings::OnClose() { UI::Instance->CloseForm(FormId::Settings); }
