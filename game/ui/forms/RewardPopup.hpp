#pragma once
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Coroutine.hpp"
#include "engine/core/Ref.hpp"
#include "engine/core/Task.hpp"
#include "engine/json/Record.hpp"
#include "game/ui/Form.hpp"
#include "protocol/ObstacleCounts.hpp"
#include "protocol/Profile.hpp"
#include "protocol/Resource.hpp"

class Button;
class Image;
class Label;

enum class RewardPopupMode : int32_t { None = 0, Income = 1, Purchase = 2, Levelup = 3 };
BOOST_DESCRIBE_ENUM(RewardPopupMode, None, Income, Purchase, Levelup)

// One popup for three rewards: the idle coin income (shown and claimed from the server), a
// bought pack (what it holds, claimed once the purchase is validated) and the levels just
// reached (their rewards, claimed locally). Whoever opens it sets the mode first; the claim
// button works once per opening and the popup closes when the claim is done.
class RewardPopup final : public Form {
public:
    void Init() override;
    // Nothing: every text is set by the mode setters and the income setup.
    void UpdateStrings() override {}

    // The main menu's income button.
    void SetIncomeMode();
    // A bought pack: its contents, or "Unknown product!" for a product the shop lacks.
    void SetPurchaseMode(const std::string& productId);
    // The result screen, after a race that reached a new level: the rewards of every level left.
    void SetLevelupMode(const ProfileLevel& record);
    void OnClaim();

    RewardPopupMode Mode() const { return _mode; }
    // The gems and coins as the reward line shows them; empty for neither.
    static std::string RewardLine(int gem, int coin);

    static constexpr const char* IncomeTitle = "Income";
    static constexpr const char* PurchaseTitle = "Purchase";
    static constexpr const char* LevelupTitle = "Level Up";
    static constexpr const char* ClaimLabel = "CLAIM";
    static constexpr const char* NoIncomeText = "about idle coin...";
    static constexpr const char* RemainingTimePrefix = "remaining time: ";
    static constexpr const char* UnknownProductText = "Unknown product!";

protected:
    void OnOpening() override { Setup(); }

private:
    // The income now and the countdown to the next; only in income mode.
    void Setup();
    Coroutine UpdateTimer(int time);
    Task<void> Claim();
    Task<void> ClaimIncome();
    Task<void> ClaimPurchase();
    void AddRewards(const std::vector<Resource>& rewards);
    void ClaimLevelup();
    // Sums the rewards of every level from the cached profile's up to, not including, the
    // record's: the configuration's entry of a level holds what leaving it pays.
    void SumLevels(ObstacleCountMap& obstacles, int32_t& gem, int32_t& coin) const;
    void ShowRewards(const ObstacleCountMap& obstacles, int32_t gem, int32_t coin);
    void ShowObstacleLine(const ObstacleCountMap& obstacles);
    void ShowDescription(const std::string& text);

    Ref<Image> _image;
    Ref<Label> _titleText;
    Ref<Label> _descText;
    Ref<Label> _rewardText;
    Ref<Image> _obstacleIcon;
    Ref<Label> _obstacleText;
    Ref<Button> _claimButton;
    Ref<Label> _claimText;
    RewardPopupMode _mode = RewardPopupMode::None;
    int32_t _coin = 0;
    std::string _productId;
    ProfileLevel _profileLevel;
    CoroutineHandle _timer;
};
