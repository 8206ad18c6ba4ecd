/*
 * Ties component types to the strings they are looked up by, in one flat function that keeps no
 * state of its own. The caller passes in the registry, and each call hands it one type as a
 * template argument and one name as a string literal. The includes above bring in the types, so a
 * new component needs its header there as well as an entry in the function. The literal is plain
 * data to the compiler: it is not derived from the class, and a misspelt one still builds.
 */
#include "game/GameComponents.hpp"

#include "engine/audio/AudioAuthoring.hpp"
#include "engine/core/Authoring.hpp"
#include "game/backend/NakamaHub.hpp"
#include "game/core/GameManager.hpp"
#include "game/core/LevelScene.hpp"
#include "game/editor/EditorScene.hpp"
#include "game/editor/LevelEditor.hpp"
#include "game/editor/ObstacleButton.hpp"
#include "game/match/CustomNetworkSceneManager.hpp"
#include "game/match/MatchController.hpp"
#include "game/match/NetworkObjectPoolDefault.hpp"
#include "game/match/NetworkPrefabs.hpp"
#include "game/match/RunnerCallbacks.hpp"
#include "game/obstacles/Blades.hpp"
#include "game/obstacles/CoursePiece.hpp"
#include "game/obstacles/ExplosionEffect.hpp"
#include "game/obstacles/Fences.hpp"
#include "game/obstacles/HeightScale.hpp"
#include "game/obstacles/PunchingWall.hpp"
#include "game/obstacles/Rotator.hpp"
#include "game/obstacles/SwingingObstacles.hpp"
#include "game/race/AnimatorStateSync.hpp"
#include "game/race/Bot.hpp"
#include "game/race/CameraFollow.hpp"
#include "game/race/GameStateController.hpp"
#include "game/race/Path.hpp"
#include "game/race/Player.hpp"
#include "game/services/Ads.hpp"
#include "game/services/Audio.hpp"
#include "game/services/Console.hpp"
#include "game/services/IAP.hpp"
#include "game/services/Notifications.hpp"
#include "game/ui/Header.hpp"
#include "game/ui/MenuScene.hpp"
#include "game/ui/UI.hpp"
#include "game/ui/components/HudCountDownVfx.hpp"
#include "game/ui/components/LosePanelAnimation.hpp"
#include "game/ui/components/PinToSafeArea.hpp"
#include "game/ui/components/ScaleChildrenPosition.hpp"
#include "game/ui/components/ScrollingImage.hpp"
#include "game/ui/components/ShopItems.hpp"
#include "game/ui/components/UIGradient.hpp"
#include "game/ui/components/WinPanelAnimation.hpp"
#include "game/ui/forms/ErrorPopup.hpp"
#include "game/ui/forms/HUD.hpp"
#include "game/ui/forms/LoadingScreen.hpp"
#include "game/ui/forms/MainMenu.hpp"
#include "game/ui/forms/MatchmakingScreen.hpp"
#include "game/ui/forms/MiniShop.hpp"
#include "game/ui/forms/QuitPopup.hpp"
#include "game/ui/forms/ResultScreen.hpp"
#include "game/ui/forms/RewardPopup.hpp"
#include "game/ui/forms/Settings.hpp"
#include "game/ui/forms/Shop.hpp"
#include "game/ui/forms/UpdatePopup.hpp"

// Every literal below equals the class name letter for letter, case included, as in HUD and
// UIGradient. Renaming a class through the code alone breaks that match without an error, so the
// literal and the templates that use it have to be changed together with it. The function does not
// check whether it has already run on the same registry.
void RegisterGameComponents(ComponentRegistry& registry) {
    // GameManager::Start runs the start-up only when both a NakamaHub and a UI instance exist
    // beside it. These two entries and the one for UI further down therefore belong together:
    // without the hub or the UI, the manager only holds data.
    registry.Add<NakamaHub>("NakamaHub");
    registry.Add<GameManager>("GameManager");
    registry.Add<LevelScene>("LevelScene");
    registry.Add<MatchController>("MatchController");
    registry.Add<RunnerCallbacks>("RunnerCallbacks");
    registry.Add<CustomNetworkSceneManager>("CustomNetworkSceneManager");
    registry.Add<NetworkObjectPoolDefault>("NetworkObjectPoolDefault");
    registry.Add<NetworkPrefabs>("NetworkPrefabs");
    registry.Add<GameStateController>("GameStateController");
    registry.Add<Path>("Path");
    registry.Add<Player>("Player");
    registry.Add<Bot>("Bot");
    registry.Add<CoursePiece>("CoursePiece");
    registry.Add<StartPart>("StartPart");
    registry.Add<FinishPart>("FinishPart");
    // Several obstacle types from here on have no header of their own name in the list above, so
    // removing an include that looks unused can take away a type registered here.
    registry.Add<Zipline>("Zipline");
    registry.Add<Hammer>("Hammer");
    registry.Add<SwingingW>("SwingingW");
    registry.Add<ClimbingNet>("ClimbingNet");
    registry.Add<RotatingFork>("RotatingFork");
    registry.Add<RotatingCircle>("RotatingCircle");
    registry.Add<HighRotatingTrunk>("HighRotatingTrunk");
    registry.Add<LowRotatingTrunk>("LowRotatingTrunk");
    registry.Add<Blades>("Blades");
    registry.Add<Fences>("Fences");
    registry.Add<PunchingWall>("PunchingWall");
    registry.Add<RoadPart>("RoadPart");
    registry.Add<HeightModifier>("HeightModifier");
    registry.Add<Rotator>("Rotator");
    registry.Add<ExplosionEffect>("ExplosionEffect");
    registry.Add<AnimatorStateSync>("AnimatorStateSync");
    registry.Add<CameraFollow>("CameraFollow");
    registry.Add<MenuScene>("MenuScene");
    registry.Add<Audio>("Audio");
    registry.Add<Notifications>("Notifications");
    registry.Add<Ads>("Ads");
    registry.Add<Console>("Console");
    registry.Add<Header>("Header");
    registry.Add<UI>("UI");
    registry.Add<PinToSafeArea>("PinToSafeArea");
    registry.Add<ScaleChildrenPosition>("ScaleChildrenPosition");
    registry.Add<ScrollingImage>("ScrollingImage");
    registry.Add<UIGradient>("UIGradient");
    registry.Add<ErrorPopup>("ErrorPopup");
    // The start-up code fetches LoadingScreen, MainMenu, MatchmakingScreen and ErrorPopup as these
    // exact types through UI::GetForm, and skips the step concerned when it gets null. A form that
    // is absent thus shows up as a missing effect, not as an error.
    registry.Add<LoadingScreen>("LoadingScreen");
    registry.Add<MainMenu>("MainMenu");
    registry.Add<MatchmakingScreen>("MatchmakingScreen");
    registry.Add<QuitPopup>("QuitPopup");
    registry.Add<Settings>("Settings");
    registry.Add<UpdatePopup>("UpdatePopup");
    registry.Add<HUD>("HUD");
    registry.Add<HudCountDownVfx>("HudCountDownVfx");
    registry.Add<WinPanelAnimation>("WinPanelAnimation");
    registry.Add<LosePanelAnimation>("LosePanelAnimation");
    registry.Add<ResultScreen>("ResultScreen");
    registry.Add<RewardPopup>("RewardPopup");
    registry.Add<EditorScene>("EditorScene");
    registry.Add<LevelEditor>("LevelEditor");
    registry.Add<ObstacleButton>("ObstacleButton");
    // The sign-in sequence initialises the store only if an IAP instance exists, so the start-up
    // also completes without this component.
    registry.Add<IAP>("IAP");
    registry.Add<Shop>("Shop");
    registry.Add<MiniShop>("MiniShop");
    registry.Add<ShopItemSimple>("ShopItemSimple");
    registry.Add<ShopItemBundle>("ShopItemBundle");
    registry.Add<ShopItemHorizontal>("ShopItemHorizontal");
}
