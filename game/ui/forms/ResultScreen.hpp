#pragma once
#include <cstdint>

#include "engine/core/Ref.hpp"
#include "engine/json/Record.hpp"
#include "game/ui/Form.hpp"
#include "protocol/Profile.hpp"
#include "protocol/Resource.hpp"

class Button;
class Header;
class Image;
class Label;

// Shown after the player's last round: the place, the gems and coins won counting up, the
// experience bar moving (through a level-up, which opens the reward popup over it), then the
// buttons back to the menu and into the next race. It takes input only once that is all over;
// the winnings go into the cached profile when the player leaves.
class ResultScreen final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;

    // Fills the screen from this player's entry in the match controller; the controller calls
    // it before it opens the screen.
    void Prepare();
    // The same for a race that ended in this place (0: no place) with these rewards.
    void Prepare(int rank, const json::List<Resource>& rewards);
    // The header counts to the cached balance (over a second while the screen is open).
    void UpdateCurrencies();
    void OnReturn();
    void OnReplay();

    // The level record after winning xp more: experience is a running total and a level is
    // left at its entry's XpToNextLevel; levels never go down.
    static ProfileLevel CalculateNewLevel(const ProfileLevel& record, int xp);
    // How far the record is through its level, 0..1; full at a level that has no threshold.
    static float CalculateFillAmount(const ProfileLevel& record);

    Header& GetHeader() const { return *_header; }
    // What the screen holds from the last Prepare.
    int GemsWon() const { return _gemEndValue; }
    int CoinsWon() const { return _coinEndValue; }
    const ProfileLevel& LevelAfterRace() const { return _profileLevel; }

    static constexpr float CounterSeconds = 2;
    static constexpr float BarSeconds = 1;
    static constexpr float ButtonSeconds = 1;
    static constexpr float ButtonHiddenScale = 0.001f;

protected:
    bool InteractableWhenShown() const override { return false; }
    void OnOpened() override { StartSequence(); }

private:
    void StartSequence();
    void EndSequence(bool replay);
    // The profile's level record, or level 1 with no experience.
    static ProfileLevel CurrentLevel();

    Ref<Header> _header;
    Ref<Label> _winText;
    Ref<Label> _loseText;
    Ref<Label> _gemText;
    Ref<Label> _coinText;
    Ref<Label> _levelText;
    Ref<Image> _xpBar;
    Ref<Button> _returnButton;
    Ref<Label> _returnButtonText;
    Ref<Button> _replayButton;
    Ref<Label> _replayButtonText;
    int _gemValue = 0;
    int _gemEndValue = 0;
    int _coinValue = 0;
    int _coinEndValue = 0;
    int _xpValue = 0;
    ProfileLevel _profileLevel;
};
