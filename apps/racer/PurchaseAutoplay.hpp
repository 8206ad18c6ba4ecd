#pragma once
#include <functional>
#include <string>

class Application;

// After the main autoplay has reached the main menu: buys the mini shop's bundle on the local
// test store and claims it, printing the coins and gems before and after (a purchase still
// pending from an earlier run, which the main menu offers first, is claimed on the way); then
// quits. Reports being stuck after the time limit, or when a claim fails.
class PurchaseAutoplay {
public:
    // `atMenu` says when the main autoplay is done with the start-up.
    PurchaseAutoplay(double limitSeconds, std::function<bool()> atMenu)
        : _limit(limitSeconds), _atMenu(std::move(atMenu)) {}

    void Step(Application& app);
    bool Finished() const { return _step == Done && !_stuck; }
    bool Stuck() const { return _stuck; }

private:
    enum StepId { WaitMenu, PressShop, WaitMiniShop, WaitSheet, WaitReward, WaitClaimed, Done };
    void Finish(Application& app, bool stuck);
    bool ClaimOffered(const char* what);
    std::string Waiting() const;

    double _limit;
    std::function<bool()> _atMenu;
    StepId _step = WaitMenu;
    std::string _productId;
    bool _stuck = false;
};
