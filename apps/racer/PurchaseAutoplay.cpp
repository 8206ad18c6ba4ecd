/*
 * Takes a purchase on the test store from the shop button to the claimed reward, pressing the same
 * buttons a player would. Step is called repeatedly and tests the conditions of the current step
 * from top to bottom, so one call can pass through more than one step. Nothing blocks: a condition
 * not met yet is tried again in the next call, until the time limit. Every ending goes through
 * Finish, which records the outcome and quits the application.
 */
#include "apps/racer/PurchaseAutoplay.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/services/PurchaseSheet.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/core/GameManager.hpp"
#include "game/services/IAP.hpp"
#include "game/ui/FormId.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/components/ShopItems.hpp"
#include "game/ui/forms/MiniShop.hpp"
#include "game/ui/forms/RewardPopup.hpp"

namespace {
void Say(const std::string& line) {
    std::printf("autoplay: %s\n", line.c_str());
    // Flushed line by line, so the output is complete up to the last step even if the run is
    // killed.
    std::fflush(stdout);
}

// Open, faded in and taking input.
bool Ready(FormId id) {
    // Tolerates a missing UI or form, so it can be asked at any point of the start-up.
    const Form* form = UI::Instance ? UI::Instance->FindForm(id) : nullptr;
    GameObject* group = form ? form->GetGameObject().Find("Group") : nullptr;
    return form && form->IsOpen() && group && group->GetComponent<FadeGroup>()->Interactable() &&
           group->GetComponent<FadeGroup>()->Alpha() >= 1;
}

std::string Balance() {
    const PlayerProfile& p = *GameManager::Instance->Profile;
    return fmt::format("coins {}, gems {}", p.Coin, p.Gem);
}

ClickResult Click(FormId id, const std::string& path) {
    return UiQuery::Click(UI::Instance->FindForm(id)->GetGameObject(), path);
}

// The test store's dialog in the window, when it shows.
GameObject* Sheet() {
    // The dialog is the first child of a root object with a known name; a root without children
    // means no dialog is showing. The search runs on each call, as the dialog appears and
    // disappears by itself.
    for (Scene* scene : SceneManager::LoadedScenes())
        for (const auto& root : scene->Roots())
            if (root->Name() == store::WindowSheet::ObjectName && root->ChildCount() > 0)
                return root->Child(0);
    return nullptr;
}
}  // namespace

void PurchaseAutoplay::Step(Application& app) {
    if (_step == Done) return;
    // Falls through on purpose, so the checks for PressShop run in the same call.
    if (_step == WaitMenu && _atMenu()) _step = PressShop;
    // The main menu offers a purchase paid and never claimed (a run killed after paying) first.
    if (_step == PressShop && Ready(FormId::Reward)) {
        const auto* popup = UI::Instance->GetForm<RewardPopup>(FormId::Reward);
        if (popup->Mode() == RewardPopupMode::Purchase && ClaimOffered("a purchase still pending")) return;
    }
    // While the shop button is still to be pressed, an error popup is put down to the claim of an
    // older purchase.
    if (_step == PressShop && UI::Instance->IsFormOpen(FormId::Error)) {
        Say("stuck: the claim of a pending purchase failed (the error popup is open)");
        return Finish(app, true);
    }
    // One open form means that the main menu stands alone. After a claim on the way, this waits
    // until the reward popup has closed.
    if (_step == PressShop && Ready(FormId::Main) && UI::Instance->GetOpenFormCount() == 1) {
        Say("before the purchase: " + Balance());
        if (Click(FormId::Main, "Group/SafeArea/Shop") != ClickResult::Clicked) {
            Say("stuck: the main menu's shop button cannot be pressed");
            return Finish(app, true);
        }
        _step = WaitMiniShop;
        return;
    }
    if (_step == WaitMiniShop && Ready(FormId::MiniShop)) {
        auto* mini = UI::Instance->GetForm<MiniShop>(FormId::MiniShop);
        _productId = mini->BundleItem().ProductId();
        const ShopConfig* pack = GameManager::Instance->FindProduct(_productId);
        // The price is optional, and a product that is not found or has none is shown with a
        // question mark.
        Say(fmt::format("mini shop shown: {} for {}", _productId, pack && pack->Price ? *pack->Price : "?"));
        if (IAP::Instance && !IAP::Instance->Purchases().empty())
            Say("a pack paid earlier still waits for its claim: the shop offers it instead");
        if (_productId.empty() ||
            Click(FormId::MiniShop, "Group/SafeArea/Panel/Frame/ShopItemBundle") != ClickResult::Clicked) {
            Say("stuck: the mini shop's bundle cannot be bought");
            return Finish(app, true);
        }
        _step = WaitSheet;
        return;
    }
    if (_step == WaitSheet) {
        // No step is set after the press: the sheet is looked for in each call, so a press that
        // did not land is repeated while it shows.
        if (GameObject* sheet = Sheet()) {
            if (UiQuery::Click(*sheet, "Panel/Buy") == ClickResult::Clicked)
                Say("the test store's sheet: Buy");
        }
        // The popup is the sign that the payment went through. The step moves on here, and the
        // claim below can be pressed in the same call.
        if (Ready(FormId::Reward)) {
            Say("paid: the reward popup shows " + UiQuery::Text(*UI::Instance->FindForm(FormId::Reward)
                                                                     ->GetGameObject()
                                                                     .Find("Group/SafeArea/Frame/Reward")));
            _step = WaitReward;
        }
        if (UI::Instance->IsFormOpen(FormId::Error)) {
            Say("stuck: the store refused the purchase");
            return Finish(app, true);
        }
    }
    if (_step == WaitReward && ClaimOffered("the bought pack")) return;
    // The popup closes whether or not the claim worked, so the error popup is what tells the two
    // apart.
    if (_step == WaitClaimed && !UI::Instance->IsFormOpen(FormId::Reward)) {
        if (UI::Instance->IsFormOpen(FormId::Error)) {
            Say("stuck: the claim failed (the error popup is open)");
            return Finish(app, true);
        }
        Say("after the claim: " + Balance());
        return Finish(app, false);
    }
    // Measured from the start of the application, so loading and reaching the menu use up part of
    // the limit. Calls that returned earlier made progress and skip this test.
    if (Time::RealtimeSinceStartup() > _limit) {
        Say("stuck: " + Waiting());
        Finish(app, true);
    }
}

bool PurchaseAutoplay::ClaimOffered(const char* what) {
    if (!Ready(FormId::Reward)) return false;
    // A press that does not land is no failure here: the step stays as it is and the next call
    // tries again.
    if (Click(FormId::Reward, "Group/SafeArea/Frame/Claim") != ClickResult::Clicked) return false;
    Say(std::string("claim pressed for ") + what);
    // A pending purchase claimed on the way: then the shop as planned.
    if (_step != PressShop) _step = WaitClaimed;
    return true;
}

void PurchaseAutoplay::Finish(Application& app, bool stuck) {
    // Set together with Done, because Finished() counts only an end that was not stuck as success.
    _stuck = stuck;
    _step = Done;
    app.Quit();
}

// Gives the reason for the message at the time limit, by the step that was still open.
std::string PurchaseAutoplay::Waiting() const {
    switch (_step) {
        case WaitMenu:
            return "the main menu was never reached";
        case PressShop:
            return "the main menu never took a press of its shop button";
        case WaitMiniShop:
            return "the mini shop never opened";
        case WaitSheet:
            return "the store never reported the purchase paid";
        case WaitReward:
            return "the reward popup never took a claim";
        case WaitClaimed:
            return "the claim never finished";
        case Done:
            break;
    }
    return "";
}
