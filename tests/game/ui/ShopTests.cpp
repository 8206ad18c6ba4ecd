/*
 * Checks the shop and the mini shop by what a player would see: item order, texts, sprites, tab
 * borders, scroll positions and which forms are open. Four of the tests write a pack list into the
 * manager's configuration, open a form and read the result back from its object tree; the last
 * keeps the configuration it finds and walks from menu to shop and back. The forms take the list
 * in when they open, so packs have to be set before the opening that should show them. Clicks and
 * store events start fades, and the tests run the app's clock past these before they look at the
 * next form.
 */
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/EventManager.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "game/ui/components/ShopItems.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/MiniShop.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "game/ui/forms/Shop.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// Both shop forms use the same upper levels, so one prefix serves the two. It ends in a slash,
// which lets child names be appended as they are.
const std::string Panel = "Group/SafeArea/Panel/";

// One row of a test's configuration, holding just the fields that differ between packs. SetPacks
// derives the price from the id and gives the packs a common icon.
struct Pack {
    // Also ends up in the price text: the id "gems" is sold for "$gems", which ties a shown price
    // to its pack.
    const char* id;
    // Picks the item kind and the tab: "SC" for coins, "HC" for gems, "Bundle" for bundles.
    // Another value, such as "Other" below, gets no item in the list.
    const char* type;
    bool active;
    // "most_popular" makes an active pack a candidate for the mini shop; the full shop lists packs
    // with and without it.
    const char* flag;
    // One resource may appear more than once; a coin pack then shows the sum of its amounts.
    std::vector<Resource> contents;
};

// Gives the tests a built UI, a way to replace the packs on sale, and readers that turn the shop's
// object tree into plain values which can be compared and printed.
class ShopTest : public FormsTest {
protected:
    // The UI has to exist before shop() and mini() are called, because both dereference the form
    // they look up.
    void SetUp() override { game.CreateUI(); }
    // Replaces the whole pack list rather than adding to it, so packs from an earlier call are
    // gone from the configuration. A later opening shows the new list.
    void SetPacks(const std::vector<Pack>& packs) {
        auto list = json::MakeList<ShopConfig>();
        for (const Pack& p : packs) {
            ShopConfig entry;
            entry.ProductId = p.id;
            entry.Type = p.type;
            entry.Active = p.active;
            entry.Flag = p.flag;
            // Different ids give different prices, so a price text taken from the wrong pack would
            // fail the comparison.
            entry.Price = std::string("$") + p.id;
            entry.Icon = "gem_1";
            entry.Resources = json::MakeList<Resource>(p.contents);
            list->push_back(entry);
        }
        // Swaps in a new list object once it is complete; the list set before is not edited in
        // place.
        game.manager->Config->Shop = list;
    }
    Shop& shop() { return *game.ui->GetForm<Shop>(FormId::Shop); }
    MiniShop& mini() { return *game.ui->GetForm<MiniShop>(FormId::MiniShop); }
    // The product ids of the shop's list, in order.
    std::vector<std::string> Listed() {
        std::vector<std::string> ids;
        // Reads the built objects, not the configuration, so the result is what the form really
        // made of the packs. Child order is list order.
        RectTransform& content = *shop().ScrollView().Content();
        for (size_t i = 0; i < content.GetGameObject().ChildCount(); ++i) {
            GameObject& item = *content.GetGameObject().Child(i);
            // An item carries either the simple or the bundle component, and the matching one
            // supplies the id. A child with neither would add nothing to the result.
            if (auto* simple = item.GetComponent<ShopItemSimple>()) ids.push_back(simple->ProductId());
            if (auto* bundle = item.GetComponent<ShopItemBundle>()) ids.push_back(bundle->ProductId());
        }
        return ids;
    }
    // Turns an item into its pack's id for comparison. A null item gives "none", so a tab without
    // a target fails with a readable message; a non-null item must carry one of the two item
    // components.
    static std::string IdOf(RectTransform* item) {
        if (!item) return "none";
        if (auto* simple = item->GetGameObject().GetComponent<ShopItemSimple>()) return simple->ProductId();
        return item->GetGameObject().GetComponent<ShopItemBundle>()->ProductId();
    }
    // Tells which tab is marked, in the fixed order coin, gem, bundle: {false, true, false} means
    // the gem tab.
    std::vector<bool> Borders() {
        return {game.Shown(FormId::Shop, Panel + "CoinTab/SelectedBorder"),
                game.Shown(FormId::Shop, Panel + "GemTab/SelectedBorder"),
                game.Shown(FormId::Shop, Panel + "BundleTab/SelectedBorder")};
    }
    // How far the item's upper edge lies below the viewport's upper edge.
    float BelowTop(RectTransform& item) {
        // Both edges are measured in the viewport's own space, where y grows upward. A viewport
        // top at 0 and an item top at -25 give 0 - (-25) = 25; a negative result means the item's
        // edge has scrolled past the top.
        RectTransform& viewport = *shop().ScrollView().Viewport();
        return viewport.GetRect().yMax() - Shop::TransformBoundsTo(item, viewport).yMax();
    }
};

Resource R(ResourceId id, int amount) { return Resource{id, amount}; }
}  // namespace

// The list keeps the configuration's order and leaves the inactive pack out; each tab aims at
// the first pack of its kind.
TEST_F(ShopTest, TheListAndItsTabsFollowTheConfiguration) {
    // Pack "d" is inactive and "x" has a type without an item, so six packs give four items. "e"
    // is a second gem pack and shows that the gem tab keeps the first one, "b".
    SetPacks({{"a", "SC", true, "", {R(ResourceId::Coin, 100)}},
              {"b", "HC", true, "", {R(ResourceId::Gem, 10)}},
              {"c", "Bundle", true, "", {R(ResourceId::Gem, 5), R(ResourceId::Coin, 50)}},
              {"d", "SC", false, "", {R(ResourceId::Coin, 900)}},
              {"x", "Other", true, "", {}},
              {"e", "HC", true, "", {R(ResourceId::Gem, 20)}}});
    game.Open(FormId::Shop);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a", "b", "c", "e"}));
    EXPECT_EQ(IdOf(shop().FirstCoinItem()), "a");
    EXPECT_EQ(IdOf(shop().FirstGemItem()), "b");
    EXPECT_EQ(IdOf(shop().FirstBundleItem()), "c");
    // The coin tab is marked straight after opening, before a tab has been clicked.
    EXPECT_EQ(Borders(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(game.Text(FormId::Shop, Panel + "ShopHeader/Text"), "Shop");
    EXPECT_EQ(game.Text(FormId::Shop, "Group/SafeArea/Close/Text"), "Close");

    // Rebuilt at every opening, from the configuration as it is then.
    game.Close(FormId::Shop);
    // The new list has a single gem pack, which leaves the coin and bundle tabs without a target.
    SetPacks({{"z", "HC", true, "", {R(ResourceId::Gem, 1)}}});
    game.Open(FormId::Shop);
    EXPECT_EQ(Listed(), std::vector<std::string>{"z"});
    EXPECT_EQ(shop().FirstCoinItem(), nullptr);
    // Clicked says that the pointer reached the button, not that the tab found a pack; the borders
    // tell the two apart.
    ASSERT_EQ(game.Click(FormId::Shop, Panel + "CoinTab"), ClickResult::Clicked);
    EXPECT_EQ(Borders(), (std::vector<bool>{true, false, false})) << "no coin pack: the tab does nothing";
    ASSERT_EQ(game.Click(FormId::Shop, Panel + "GemTab"), ClickResult::Clicked);
    EXPECT_EQ(Borders(), (std::vector<bool>{false, true, false}));
    ASSERT_EQ(game.Click(FormId::Shop, Panel + "BundleTab"), ClickResult::Clicked);
    EXPECT_EQ(Borders(), (std::vector<bool>{false, true, false})) << "no bundle: the border stays";
}

// Follows one pack of each kind from its configured resources to the texts and sprites on its
// item, first in the full shop and then in the mini shop. The packs are all flagged as popular so
// that the same three fill the mini shop's slots.
TEST_F(ShopTest, WhatEachItemShows) {
    SetPacks({{"gems", "HC", true, "most_popular", {R(ResourceId::Gem, 80)}},
              {"coins", "SC", true, "most_popular", {R(ResourceId::Coin, 300), R(ResourceId::Coin, 200)}},
              {"bundle",
               "Bundle",
               true,
               "most_popular",
               {R(ResourceId::Gem, 0), R(ResourceId::Coin, 500), R(ResourceId::Obstacle_4, 2)}}});
    game.Open(FormId::Shop);
    GameObject& content = shop().ScrollView().Content()->GetGameObject();
    // Stops the test on a wrong count, since the lines below dereference children 0 to 2.
    ASSERT_EQ(content.ChildCount(), 3u);
    EXPECT_EQ(UiQuery::Text(*content.Child(0)->Find("Value")), "80  <sprite name=\"gem\">");
    EXPECT_EQ(UiQuery::Text(*content.Child(0)->Find("Cost/Text")), "$gems");
    // The configured icon "gem_1" is looked up as a shop icon, which gives the sprite
    // "shop_gem_1".
    EXPECT_EQ(content.Child(0)->Find("Icon")->GetComponent<Image>()->SpriteName(), "shop_gem_1");
    // The two coin entries are added up: 300 + 200 = 500.
    EXPECT_EQ(UiQuery::Text(*content.Child(1)->Find("Value")), "500  <sprite name=\"coin\">");
    GameObject& bundle = *content.Child(2);
    // The bundle lists gems with amount 0, and a zero amount hides the gem part instead of showing
    // "0".
    EXPECT_FALSE(bundle.Find("InnerFrameLeft/Gem")->ActiveSelf());
    EXPECT_TRUE(bundle.Find("InnerFrameLeft/Coin")->ActiveSelf());
    EXPECT_EQ(UiQuery::Text(*bundle.Find("InnerFrameLeft/Coin/Text")), "500");
    EXPECT_TRUE(bundle.Find("InnerFrameLeft/Obstacle")->ActiveSelf());
    // The picture follows the resource id: Obstacle_4 leads to the sprite "obstacle_1004", and the
    // amount 2 goes into the text beside it.
    EXPECT_EQ(bundle.Find("InnerFrameLeft/Obstacle")->GetComponent<Image>()->SpriteName(), "obstacle_1004");
    EXPECT_EQ(UiQuery::Text(*bundle.Find("InnerFrameLeft/Obstacle/Text")), "2");
    game.Close(FormId::Shop);

    // The same gem pack in the mini shop shows its amount alone.
    game.Open(FormId::MiniShop);
    const std::string frame = Panel + "Frame/";
    EXPECT_EQ(game.Text(FormId::MiniShop, frame + "ShopItemHorizontal/GemButton/Value/Text"), "80");
    EXPECT_EQ(game.Text(FormId::MiniShop, frame + "ShopItemHorizontal/CoinButton/Value/Text"), "500");
    EXPECT_EQ(game.Text(FormId::MiniShop, frame + "ShopItemBundle/InnerFrameLeft/Coin/Text"), "500");
    EXPECT_EQ(game.Text(FormId::MiniShop, Panel + "Title/Text"), "Special offers");
    EXPECT_EQ(game.Text(FormId::MiniShop, Panel + "More/Text"), "More offers");
}

// The last popular pack of a kind wins its slot; a slot none fills keeps what it showed, and
// packs without the flag or inactive ones never show.
TEST_F(ShopTest, TheMiniShopShowsTheLastPopularPackOfEachKind) {
    // Of the three coin packs "coins.3" comes last but is inactive, so "coins.2" wins over
    // "coins.1". "gems.1" is active but not marked as popular and leaves the gem slot unfilled.
    SetPacks({{"coins.1", "SC", true, "most_popular", {R(ResourceId::Coin, 1)}},
              {"coins.2", "SC", true, "most_popular", {R(ResourceId::Coin, 2)}},
              {"coins.3", "SC", false, "most_popular", {R(ResourceId::Coin, 3)}},
              {"gems.1", "HC", true, "", {R(ResourceId::Gem, 1)}},
              {"bundle.1", "Bundle", true, "most_popular", {R(ResourceId::Gem, 1)}}});
    game.Open(FormId::MiniShop);
    EXPECT_EQ(mini().HorizontalItem().CoinProductId(), "coins.2");
    EXPECT_EQ(mini().HorizontalItem().GemProductId(), "");
    EXPECT_EQ(mini().BundleItem().ProductId(), "bundle.1");
    game.Close(FormId::MiniShop);
    // Offers a gem pack alone, so the second opening has a candidate for the gem slot and none for
    // the other two.
    SetPacks({{"gems.2", "HC", true, "most_popular", {R(ResourceId::Gem, 2)}}});
    game.Open(FormId::MiniShop);
    EXPECT_EQ(mini().HorizontalItem().GemProductId(), "gems.2");
    EXPECT_EQ(mini().HorizontalItem().CoinProductId(), "coins.2") << "kept from before";
    EXPECT_EQ(mini().BundleItem().ProductId(), "bundle.1");
}

// A tab brings its pack's upper edge to 25 units below the viewport's top, or as far as the list
// goes: from an edge 10 below the top the view moves 15 units toward the top of the list.
TEST_F(ShopTest, ATabScrollsItsPackTo25UnitsBelowTheTop) {
    // Six coin packs above and six gem packs plus a bundle below leave room to scroll the first
    // gem pack both ways. The ids repeat on purpose of length alone: the tabs find their packs by
    // type, not by id.
    std::vector<Pack> packs;
    for (int i = 0; i < 6; ++i) packs.push_back({"c", "SC", true, "", {R(ResourceId::Coin, 1)}});
    for (int i = 0; i < 6; ++i) packs.push_back({"g", "HC", true, "", {R(ResourceId::Gem, 1)}});
    packs.push_back({"b", "Bundle", true, "", {R(ResourceId::Gem, 1)}});
    SetPacks(packs);
    game.Open(FormId::Shop);
    ScrollRect& view = shop().ScrollView();
    // The reference stays usable through the clicks below because the list is rebuilt on opening,
    // and the shop is not opened again here.
    RectTransform& gem = *shop().FirstGemItem();
    struct Case {
        const char* what;
        float startBelowTop;  // where the gem pack's edge starts
        // Where the edge must be after the click; the same 25 for the three starting points.
        float endBelowTop;
    };
    for (const Case& c :
         {Case{"below the mark", 600, 25}, Case{"above the mark", 10, 25}, Case{"on it", 25, 25}}) {
        // Moves by the present distance minus the wanted one. An edge 700 below the top that
        // should start at 600 needs 100, which raises the content by 100.
        view.ScrollBy({0, BelowTop(gem) - c.startBelowTop});
        // Confirms that the starting position was reached and not cut short by an end of the list;
        // otherwise the case would test another distance than it names.
        ASSERT_NEAR(BelowTop(gem), c.startBelowTop, 0.5) << c.what;
        ASSERT_EQ(game.Click(FormId::Shop, Panel + "GemTab"), ClickResult::Clicked);
        EXPECT_NEAR(BelowTop(gem), c.endBelowTop, 0.5) << c.what;
    }
    // The first coin pack heads the list: the view stops at the top.
    ASSERT_EQ(game.Click(FormId::Shop, Panel + "CoinTab"), ClickResult::Clicked);
    // The normalized position is 1 at the top of the list and 0 at its bottom.
    EXPECT_FLOAT_EQ(view.VerticalNormalizedPosition(), 1);
    EXPECT_LT(BelowTop(*shop().FirstCoinItem()), 25);
    // The bundle is last: the view stops at the bottom, its edge further down than the mark.
    ASSERT_EQ(game.Click(FormId::Shop, Panel + "BundleTab"), ClickResult::Clicked);
    EXPECT_FLOAT_EQ(view.VerticalNormalizedPosition(), 0);
    EXPECT_GT(BelowTop(*shop().FirstBundleItem()), 25);
    EXPECT_EQ(Borders(), (std::vector<bool>{false, false, true}));
    // Without a view or without a target there is nothing to scroll, and the call reports this by
    // returning false.
    EXPECT_FALSE(Shop::ScrollTo(&view, nullptr));
    EXPECT_FALSE(Shop::ScrollTo(nullptr, &gem));
}

// The way through: main menu, mini shop, its "more" to the shop (the mini shop closes), and
// back. While open, each shop answers the store's outcome: the reward popup in purchase mode,
// or the error popup; closed, neither listens.
TEST_F(ShopTest, TheWayThroughTheShopsAndTheStoresOutcomes) {
    game.Open(FormId::Main);
    ASSERT_EQ(game.Click(FormId::Main, "Group/SafeArea/Shop"), ClickResult::Clicked);
    // Outlasts a fade, so the mini shop can take the next click.
    game.app.RunFor(0.6);
    ASSERT_TRUE(game.ui->IsFormOpen(FormId::MiniShop));
    ASSERT_EQ(game.Click(FormId::MiniShop, Panel + "More"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::MiniShop));
    ASSERT_TRUE(game.ui->IsFormOpen(FormId::Shop));

    // The event carries the product id, from which the popup works out what was bought: this pack
    // holds 80 gems.
    EventManager::Broadcast("iap:succeeded", std::string("com.racer.gems.small"));
    game.app.RunFor(0.6);
    ASSERT_TRUE(game.ui->IsFormOpen(FormId::Reward));
    EXPECT_EQ(game.ui->GetForm<RewardPopup>(FormId::Reward)->Mode(), RewardPopupMode::Purchase);
    EXPECT_EQ(game.Text(FormId::Reward, "Group/SafeArea/Frame/Reward"), "+80 <sprite name=\"gem\">");
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Shop)) << "the shop stays below";
    game.Close(FormId::Reward);
    // Sent while the shop is still open, so the failure has a listener just as the success had.
    EventManager::Broadcast("iap:failed", std::string("com.racer.gems.small"));
    game.app.RunFor(0.6);
    ASSERT_TRUE(game.ui->IsFormOpen(FormId::Error));
    EXPECT_EQ(game.ui->GetForm<ErrorPopup>(FormId::Error)->Mode(), ErrorPopupMode::Purchase);
    game.Close(FormId::Error);

    ASSERT_EQ(game.Click(FormId::Shop, "Group/SafeArea/Close"), ClickResult::Clicked);
    game.app.RunFor(0.6);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Shop));
    EXPECT_TRUE(game.ui->IsFormOpen(FormId::Main));
    EventManager::Broadcast("iap:succeeded", std::string("com.racer.gems.small"));
    // Runs as long as after the first broadcast, so a popup that opens late would be noticed as
    // well.
    game.app.RunFor(0.6);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Reward)) << "nobody listens with the shops closed";
}
