/*
 * Writes small JSON assets into a temporary folder and turns them into live objects, either by
 * instantiating a template or by loading a scene through SceneManager. A test behaviour with one
 * field of each supported kind shows what the loader filled in, and when. The fixture registers
 * that behaviour and the scenes and loads scene 0 before each test, and it points the global asset
 * root back afterwards. Additive loads and unloads advance only while the application runs frames,
 * so those tests step it before they look at the result.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.hpp"
#include "engine/core/Authoring.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "tests/support/TempDir.hpp"

namespace {
// The gap in the values matters: a reader that took a name's position for its value would turn
// Angry into 1 instead of 2.
enum class Mood { Calm = 0, Angry = 2 };
BOOST_DESCRIBE_ENUM(Mood, Calm, Angry)

struct Tuning {
    float speed = 0;
    int laps = 0;
};
// Boost.Describe lists the members by name, and the keys inside "tuning" in the assets match these
// names.
BOOST_DESCRIBE_STRUCT(Tuning, (), (speed, laps))

class Spinner : public Behaviour {
public:
    float Speed() const { return _speed; }
    const std::string& Label() const { return _label; }
    Mood GetMood() const { return _mood; }
    const std::vector<int>& Steps() const { return _steps; }
    const Tuning& GetTuning() const { return _tuning; }
    GameObject* Target() const { return _target.Get(); }
    Spinner* Partner() const { return _partner.Get(); }
    const TemplateAsset& Spawn() const { return _spawn; }
    const Color& Tint() const { return _tint; }
    bool awokeWithFields = false;

protected:
    // Records what was set at the moment Awake ran. Had the loader filled the fields afterwards,
    // _speed would still be 0 here and the flag would stay false.
    void Awake() override { awokeWithFields = _speed != 0 && (_target || _partner || !_label.empty()); }

private:
    float _speed = 0;
    std::string _label;
    Mood _mood = Mood::Calm;
    std::vector<int> _steps;
    Tuning _tuning;
    Ref<GameObject> _target;
    Ref<Spinner> _partner;
    TemplateAsset _spawn;
    Color _tint;
    // The description sits inside the class because the members are private. An asset key is the
    // member's name without its underscore, so "speed" fills _speed.
    BOOST_DESCRIBE_CLASS(Spinner, (), (), (),
                         (_speed, _label, _mood, _steps, _tuning, _target, _partner, _spawn, _tint))
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The type is registered under the name that the assets give as "type"; an unregistered
        // name is an error, as the "Nope" case below shows.
        ComponentRegistry::Global().Add<Spinner>("Spinner");
        Assets::SetRoot(dir.Path());
        dir.Write("scenes/Root.json", R"({"name":"Root","objects":[{"name":"Manager"}]})");
        dir.Write("props/Coin.json", R"({"name":"Coin","scale":[2,2,2]})");
        // Reference paths start at the template's root and not at the object that holds them, so
        // "." on Head means the hammer itself. A reference to a component names the object that
        // carries it, as "partner" does with Head.
        dir.Write("props/Hammer.json", R"({
          "name": "Hammer", "position": [1, 2, 3],
          "components": [{"type": "Spinner", "speed": 1.5, "label": "hi \u00e9", "mood": "Angry",
                          "steps": [1, 2, 3], "tuning": {"speed": 2, "laps": 3}, "target": "Head/Tip",
                          "partner": "Head", "spawn": "props/Coin", "tint": "#FF000080"}],
          "children": [
            {"name": "Head", "components": [{"type": "Spinner", "speed": 2, "target": ".", "partner": ""}],
             "children": [{"name": "Tip", "active": false}]},
            {"template": "props/Coin", "name": "Bonus", "position": [0, 5, 0]}
          ]})");
        // The leading slash makes the path start at the top of the scene. Camera stands after the
        // object that refers to it, so the reference can be resolved only once the later objects
        // exist.
        dir.Write("scenes/Menu.json", R"({"name":"Menu","objects":[
          {"name":"MainMenuPart","children":[{"name":"Character","components":[{"type":"Spinner","speed":1,"target":"/Camera"}]}]},
          {"name":"Camera"}]})");
        SceneManager::Register(0, "scenes/Root");
        SceneManager::Register(1, "scenes/Menu");
        // Comes last because it needs the asset root, the file and the index set up above.
        SceneManager::LoadScene(0);
    }
    // The root is global and would otherwise keep naming a folder that is deleted with the
    // fixture.
    void TearDown() override { Assets::SetRoot(RACER_SOURCE_ASSETS_DIR); }
    // Declared before the application, so it is destroyed after it and the files outlast
    // everything that may read them.
    TempDir dir;
    Application app{PlatformServices{}};
};
}  // namespace

TEST_F(SceneTest, TemplateInstantiatesWithFieldsAndReferencesSetBeforeAwake) {
    GameObject* parent = GameObject::Create("Parent");
    GameObject* hammer = Instantiate(*Assets::Load("props/Hammer"), parent, Vec3(10, 0, 0));
    EXPECT_EQ(hammer->Parent(), parent);
    // The position passed to Instantiate takes the place of the template's own 1, 2, 3.
    EXPECT_EQ(hammer->GetTransform().Position(), Vec3(10, 0, 0));
    auto* s = hammer->GetComponent<Spinner>();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->awokeWithFields);
    EXPECT_FLOAT_EQ(s->Speed(), 1.5f);
    // The escape for U+00E9 arrives as UTF-8, which takes the two bytes C3 A9.
    EXPECT_EQ(s->Label(), "hi \xc3\xa9");
    EXPECT_EQ(s->GetMood(), Mood::Angry);
    EXPECT_EQ(s->Steps(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s->GetTuning().laps, 3);
    EXPECT_EQ(s->Target(), hammer->Find("Head/Tip"));
    // Tip is inactive, and a path still finds it.
    EXPECT_FALSE(s->Target()->ActiveSelf());
    EXPECT_EQ(s->Partner(), hammer->Find("Head")->GetComponent<Spinner>());
    ASSERT_TRUE(s->Spawn());
    EXPECT_EQ(s->Spawn()->Name(), "props/Coin");
    // The last two hex digits are the alpha: 0x80 is 128, so about 0.502.
    EXPECT_FLOAT_EQ(s->Tint().a, 128 / 255.0f);
    EXPECT_EQ(hammer->Find("Head")->GetComponent<Spinner>()->Target(), hammer);
    GameObject* bonus = hammer->Find("Bonus");
    ASSERT_NE(bonus, nullptr) << "a nested template takes the name given where it is used";
    // The scale comes from the coin's own file, the position from the place where the hammer uses
    // it.
    EXPECT_EQ(bonus->GetTransform().LocalScale(), Vec3(2, 2, 2));
    EXPECT_EQ(bonus->GetTransform().LocalPosition(), Vec3(0, 5, 0));
}

TEST_F(SceneTest, MalformedAssetsFailWithTheFileAndTheKey) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // Each expected text is the path to the faulty value, with array positions counted from 0:
    // steps/1 is the second step, 2.5.
    for (const Case& c : {
             Case{R"({"name":"X","components":[{"type":"Spinner","speed":"fast"}]})",
                  "/components/0/speed: expected a number"},
             Case{R"({"name":"X","components":[{"type":"Spinner","sped":1}]})",
                  "/components/0/sped: unknown field"},
             Case{R"({"name":"X","components":[{"type":"Nope"}]})",
                  "/components/0/type: unknown component type \"Nope\""},
             Case{R"({"name":"X","components":[{"type":"Spinner","mood":"Sad"}]})",
                  "/components/0/mood: unknown name"},
             Case{R"({"name":"X","components":[{"type":"Spinner","target":"Missing"}]})",
                  "/components/0/target: no object"},
             Case{R"({"name":"X","children":[{"name":"Y","positon":[0,0,0]}]})",
                  "/children/0/positon: unknown key"},
             Case{R"({"name":"X","components":[{"type":"Spinner","steps":[1,2.5]}]})",
                  "/components/0/steps/1: expected an integer"},
             Case{R"({"name":"X",)", "not valid JSON"},
         }) {
        dir.Write("bad/Broken.json", c.text);
        // Every case rewrites the same file, so without this Load could answer with the template
        // of an earlier case.
        Assets::ClearCache();
        try {
            Instantiate(*Assets::Load("bad/Broken"));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const AssetError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find("assets/bad/Broken.json"), std::string::npos) << what;
            EXPECT_NE(what.find(c.expect), std::string::npos) << what;
        }
    }
    EXPECT_THROW(Assets::Load("../outside"), AssetError);
    EXPECT_THROW(Assets::Load("missing/File"), AssetError);
}

TEST_F(SceneTest, AdditiveLoadTakesSeveralFramesAndUnloadRemovesTheScene) {
    AsyncOperation load = SceneManager::LoadSceneAsync(1);
    int frames = 0;
    // The limit of ten frames lets a load that never finishes fail at the assertion below instead
    // of hanging the test.
    while (!load.IsDone() && frames < 10) {
        app.RunFrames(1);
        ++frames;
    }
    ASSERT_TRUE(load.IsDone());
    EXPECT_FALSE(load.Failed()) << load.Error();
    EXPECT_GE(frames, 2) << "a load spans frames";
    Scene* menu = SceneManager::GetSceneByBuildIndex(1);
    ASSERT_NE(menu, nullptr);
    GameObject* character = GameObject::FindByPath("/MainMenuPart/Character");
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->GetComponent<Spinner>()->Target(), GameObject::FindByPath("/Camera"));
    EXPECT_TRUE(SceneManager::SetActiveScene(menu));
    EXPECT_EQ(SceneManager::GetActiveScene(), menu);

    // Taken while the character is alive, to show that a Ref turns empty when the unload destroys
    // its object.
    Ref<GameObject> ref(character);
    AsyncOperation unload = SceneManager::UnloadSceneAsync(1);
    app.RunFrames(2);
    EXPECT_TRUE(unload.IsDone());
    EXPECT_FALSE(ref);
    EXPECT_EQ(SceneManager::GetSceneByBuildIndex(1), nullptr);
    // The menu was the active scene, so its unload has to hand that role back to scene 0.
    EXPECT_EQ(SceneManager::GetActiveScene()->BuildIndex(), 0);

    AsyncOperation root = SceneManager::UnloadSceneAsync(0);
    app.RunFrames(1);
    EXPECT_TRUE(root.Failed()) << "the root scene stays";
    EXPECT_NE(GameObject::FindByPath("/Manager"), nullptr);
}

TEST_F(SceneTest, ASequenceAwaitsASceneLoad) {
    class Loader : public Behaviour {};
    auto* loader = GameObject::Create("Loader")->AddComponent<Loader>();
    bool loaded = false;
    // The flag is a parameter and not a capture: a coroutine frame keeps its parameters, while
    // captures stay in the lambda object and are lost if that goes first.
    auto sequence = [](bool& done) -> Coroutine {
        co_await SceneManager::LoadSceneAsync(1);
        done = SceneManager::GetSceneByBuildIndex(1) != nullptr;
    };
    loader->StartCoroutine(sequence(loaded));
    app.RunFrames(6);
    EXPECT_TRUE(loaded);
}
