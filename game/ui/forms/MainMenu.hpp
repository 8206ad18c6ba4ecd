#pragma once
#include <string>

#include "engine/core/Ref.hpp"
#include "engine/tween/TweenHandle.hpp"
#include "game/ui/Form.hpp"

class Button;
class Header;
class Label;

// The hub: starts a match for its entry price, opens the mini shop and the level editor,
// shows and claims the idle coin income, and offers the update dialog and an unfinished
// purchase when it becomes the only open form.
class MainMenu final : public Form {
public:
    void Init() override;
    void UpdateStrings() override;

    // Counts the header to the cached balance (over a second while the menu is open).
    void UpdateCurrencies();
    // The income button's amount, countdown or lock, and a new countdown.
    void UpdateIncomeButton();
    // The update dialog or a pending purchase, when the menu is the only open form.
    void ShowPopups();
    // Charges the match price, then after a second of real time hands over to matchmaking; a
    // player who cannot pay is told so instead.
    void OnPlay();
    // A line over the buttons that says why a race did not go on (a text key); it goes after
    // NoticeSeconds of real time, or when the menu closes or opens again.
    void ShowNotice(const std::string& textKey);
    // The notice that the match price cannot be paid, with the price.
    void ShowCannotPay();
    static constexpr float NoticeSeconds = 4;

    Header& GetHeader() const { return *_header; }
    // "04:59" below an hour, "01:02:03" from an hour up (hours within the day).
    static std::string FormatIncomeTime(int seconds, bool withHours);

    // The position the main camera takes while the menu is up.
    static constexpr Vec3 CameraPosition{0, 0.7f, -5};

protected:
    void OnOpening() override { Setup(); }
    void OnOpened() override { ShowPopups(); }

private:
    void Setup();
    Coroutine UpdateIncomeTimer(int coin, int time);
    void OnShop();
    void OnEditor();
    void OnIncome();
    bool CheckUpdate();
    bool CheckPendingPurchase();
    std::string NoticeText() const;
    void HideNotice();

    Ref<Header> _header;
    Ref<Button> _playButton;
    Ref<Button> _shopButton;
    Ref<Button> _editorButton;
    Ref<Button> _incomeButton;
    Ref<Label> _playButtonText;
    Ref<Label> _shopButtonText;
    Ref<Label> _editorButtonText;
    Ref<Label> _incomeButtonText;
    Ref<GameObject> _notice;
    Ref<Label> _noticeText;
    // The notice's text key; empty while none shows.
    std::string _noticeKey;
    TweenHandle _noticeTimer;
    CoroutineHandle _incomeCountdown;
};
