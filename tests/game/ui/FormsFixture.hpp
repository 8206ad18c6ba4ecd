/*
 * Sets up the headless game that the form tests share and gives them short helpers for driving it.
 * Game builds the platform services, the application, an empty scene, the manager with a profile,
 * and the audio; CreateUI then adds the forms, and the form helpers need it to have run. Helpers
 * find an element by form and path, and Open and Close also advance virtual time past the fades.
 * FormsTest gives each test its own temporary directory and Game.
 */
#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Log.hpp"
#include "engine/audio/AudioOutput.hpp"
#include "engine/audio/NullAudioBackend.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Platform.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/tween/Tweens.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/UiQuery.hpp"
#include "game/core/GameManager.hpp"
#include "game/services/Audio.hpp"
#include "game/ui/UI.hpp"
#include "tests/support/TempDir.hpp"

// Built-in text resources the test decides on; the rest come from the assets folder.
class TestResources final : public IResources {
public:
    // An entry in texts wins even when it holds nullopt, which lets a test make a resource
    // missing. A name without an entry falls through to the assets.
    std::optional<std::string> LoadText(const std::string& name) const override {
        auto it = texts.find(name);
        if (it != texts.end()) return it->second;
        return AssetResources().LoadText(name);
    }
    std::map<std::string, std::optional<std::string>> texts;
};

// The headless game with the shipped UI object of the root scene (every form, in its authored
// order), a GameManager with the built-in configuration and a profile, and the shipped Audio
// object on a backend that only records. Time is virtual.
class Game {
public:
    explicit Game(const TempDir& dir, std::string version = "1.4.0")
        : app(Services(dir, version, resources)) {
        Log::SetEcho(false);
        auto backend = std::make_unique<NullAudioBackend>();
        AudioOutput::Get().Install(std::move(backend));
        // The builder adds nothing, so the scene starts empty and holds just what the constructor
        // and the test create.
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        manager = GameObject::Create("GameManager")->AddComponent<GameManager>();
        manager->SetWallClock(wallClock);
        manager->LoadGameConfig();
        manager->Profile = std::make_shared<PlayerProfile>();
        manager->Profile->Level = std::make_shared<ProfileLevel>();
        manager->Profile->Level->Level = 5;
        manager->Profile->Coin = 1000;
        manager->Profile->Gem = 50;
        audio = Instantiate(*Assets::Load("audio/Audio"))->GetComponent<Audio>();
    }
    // The audio output is reached through a global accessor and outlives this object, so the
    // backend is removed here. The body runs before the members are destroyed, while the
    // application still exists.
    ~Game() { AudioOutput::Get().Install(nullptr); }

    // Builds the UI object exactly as the root scene authors it and initialises it.
    UI& CreateUI(const std::string& language = "en") {
        uiObject = Instantiate(*RootUiTemplate());
        ui = uiObject->GetComponent<UI>();
        ui->Init(language);
        return *ui;
    }
    static TemplateAsset RootUiTemplate() { return RootObjectTemplate("UI"); }
    // One object of the root scene, as authored.
    static TemplateAsset RootObjectTemplate(const std::string& name) {
        auto text = Assets::ReadText("scenes/Root.json");
        EXPECT_TRUE(text);
        boost::json::value root = boost::json::parse(*text);
        // The name is checked with contains first because at throws when the key is absent. The
        // first match is serialised again and parsed as a template of its own.
        for (const auto& object : root.at("objects").as_array())
            if (object.as_object().contains("name") && object.at("name") == boost::json::string_view(name))
                return Assets::Parse("scenes/Root.json#" + name, boost::json::serialize(object));
        ADD_FAILURE() << "the root scene has no " << name << " object";
        return nullptr;
    }

    GameObject& FormObject(FormId id) { return ui->FindForm(id)->GetGameObject(); }
    GameObject& At(FormId id, std::string_view path) {
        GameObject* element = FormObject(id).Find(path);
        EXPECT_TRUE(element) << path;
        return *element;
    }
    std::string Text(FormId id, std::string_view path) { return UiQuery::Text(At(id, path)); }
    ClickResult Click(FormId id, std::string_view path) { return UiQuery::Click(At(id, path)); }
    // Reads the alpha of the form's "Group" element, where the fade is applied.
    float Opacity(FormId id) {
        return ui->FindForm(id)->GetGameObject().Find("Group")->GetComponent<FadeGroup>()->Alpha();
    }
    // Looks at activity and not at opacity, so an element of a form that is still fading counts as
    // shown.
    bool Shown(FormId id, std::string_view path) { return At(id, path).ActiveInHierarchy(); }
    // Opens and lets the fade-in finish.
    void Open(FormId id) {
        ui->OpenForm(id);
        // The fade-in ends at 0.5 s, so 0.6 s leaves a margin. Tests that sample the time during
        // or right after the fade call ui->OpenForm themselves.
        app.RunFor(0.6);
    }
    void Close(FormId id) {
        ui->CloseForm(id);
        app.RunFor(0.6);
    }

    // Must stay declared before app. Services fills it in while app is being initialised, and a
    // later position would let the null initialiser wipe it out again.
    TestResources* resources = nullptr;
    Application app;
    std::shared_ptr<ManualWallClock> wallClock = std::make_shared<ManualWallClock>(1'800'000'000);
    GameManager* manager = nullptr;
    Audio* audio = nullptr;
    GameObject* uiObject = nullptr;
    // Null until CreateUI has run, as is uiObject.
    UI* ui = nullptr;

private:
    static PlatformServices Services(const TempDir& dir, const std::string& version,
                                     TestResources*& resources) {
        PlatformServices services = PlatformServices::Headless(dir.Path());
        services.version = version;
        auto owned = std::make_unique<TestResources>();
        // The raw pointer is taken before ownership moves to the services, so a test can still
        // edit the texts afterwards.
        resources = owned.get();
        services.resources = std::move(owned);
        return services;
    }
};

class FormsTest : public ::testing::Test {
protected:
    // Declared before game, so the directory exists when the game starts and is destroyed after
    // it.
    TempDir dir;
    Game game{dir};
};
