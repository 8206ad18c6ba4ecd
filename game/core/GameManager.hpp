#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Component.hpp"
#include "engine/core/Coroutine.hpp"
#include "engine/core/Ref.hpp"
#include "engine/json/Record.hpp"
#include "game/core/Version.hpp"
#include "game/core/WallClock.hpp"
#include "protocol/GameConfig.hpp"
#include "protocol/Profile.hpp"
#include "protocol/Resource.hpp"

// The verdict of the update policy.
enum class UpdateType : int32_t {
    NoUpdate = 0,
    RecommendUpdate = 1,
    ForceUpdate = 2,
};
BOOST_DESCRIBE_ENUM(UpdateType, NoUpdate, RecommendUpdate, ForceUpdate)

// The root object of the client: lives for the whole process in the root scene and holds the
// player data every screen reads (configuration, profile, owned obstacles, the player's own
// map, the update verdict). Its operations are split by concern over several files:
// GameManager.cpp (creation and configuration), GameManagerEconomy.cpp (the local economy),
// and the start-up, scene loading, connection watchdog and back key in their own files.
class GameManager : public Behaviour {
public:
    static inline Ref<GameManager> Instance;

    // The application version string parsed on creation.
    Version ClientVersion;
    // The active configuration; set by LoadGameConfig and never null after it.
    std::shared_ptr<GameConfig> Config;
    // From the server; null until fetched.
    std::shared_ptr<PlayerProfile> Profile;
    // The player's own map; null until the editor first opens.
    std::shared_ptr<PlayerGameMap> GameMap;
    // Obstacle id -> count; null until fetched.
    ObstacleCounts OwnedObstacles;
    UpdateType UpdateStatus = UpdateType::NoUpdate;

    // Configuration (GameManager.cpp). The cached "GameConfig.json" is used while the
    // preference "game_config" holds this application's version; otherwise the built-in
    // "GameConfig" is loaded and rewrites the cache. Ends with CheckForUpdate.
    void LoadGameConfig();
    // Writes the text as the cached configuration; failures are ignored.
    void SaveGameConfig(const std::string& json);
    void CheckForUpdate();

    // The local economy (GameManagerEconomy.cpp). A null list, resource, profile or map gives
    // zero sums, false or no change; balances and counts saturate at the 32-bit range.
    static void CollectResources(const json::List<Resource>& resources, int32_t& gem, int32_t& coin,
                                 int32_t& xp);
    static void CollectObstacles(const json::List<Resource>& resources, ObstacleCountMap& obstacles);
    bool HasEnoughCurrency(const Resource* resource) const;
    bool HasEnoughCurrency(const Resource& resource) const { return HasEnoughCurrency(&resource); }
    void AddCurrency(const Resource* resource);
    void AddCurrency(const Resource& resource) { AddCurrency(&resource); }
    // Never below 0.
    void SubtractCurrency(const Resource* resource);
    void SubtractCurrency(const Resource& resource) { SubtractCurrency(&resource); }
    // Merges the counts into OwnedObstacles; while that is null the given map is taken over.
    void AddObstacles(const ObstacleCounts& newObstacles);
    // The first shop pack with exactly this product id, or null.
    ShopConfig* FindProduct(std::string_view productId) const;
    static int32_t ObstacleIndexToId(int32_t index);
    static int32_t ObstacleIdToIndex(int32_t id);
    // The idle income the player may claim now and the seconds until the next income, from
    // the running instance's data and wall clock.
    static void CalculateIncome(int32_t& coin, int32_t& time);

    const WallClock& GetWallClock() const { return *_wallClock; }
    void SetWallClock(std::shared_ptr<const WallClock> clock);

    // The cached configuration's file name in the persistent data folder.
    static constexpr const char* ConfigFileName = "GameConfig.json";
    static constexpr const char* ConfigPreferenceKey = "game_config";
    static constexpr const char* ConfigResourceName = "GameConfig";

protected:
    void Awake() override;
    void OnDestroy() override;

    // The start-up sequences, scene loading, connection watchdog and back key (Start, Update and
    // their sequences) are declared below by the files that implement them.

    // GameManagerStartUp.cpp: configuration, tweens, forms and the server session, then the
    // connection watchdog and the start-up side by side.
    void Start() override;
    // The back key: closes the quit dialog, opens it over the main menu, or leaves the search
    // for a match.
    void Update() override;

public:
    // Replaces the current content scene with the scene of the index (nothing for 0 or less);
    // one load at a time, a second waits for the first.
    Coroutine LoadScene(int sceneIndex);
    // Starts LoadMenuScene(replay) / LoadEditorScene() on the GameManager.
    void LoadMainMenu(bool replay);
    void LoadEditor();
    // The start-up has reached the main menu and the loading screen offers its start button.
    bool StartUpFinished() const { return _startUpFinished; }

protected:
    Coroutine CheckConnection();
    Coroutine StartUp();
    // Until the start-up has finished, tells the player on the loading screen why it is not
    // getting on: a server that refuses the client's key or one that stays silent.
    Coroutine ShowServerProblems();
    Coroutine SignIn();
    Coroutine DownloadGameConfig();
    Coroutine DownloadLocalization();
    Coroutine GetPlayerProfile();
    Coroutine GetPlayerObstacles();
    Coroutine GetGameMap();
    Coroutine LoadEditorScene();
    Coroutine LoadMenuScene(bool replay);

private:
    // A scene load is in progress.
    bool _waitForLoading = false;
    // The last state the connection watchdog reported.
    bool _offline = false;
    bool _startUpFinished = false;
    std::shared_ptr<const WallClock> _wallClock = std::make_shared<SystemWallClock>();
};
