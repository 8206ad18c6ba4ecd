/*
 * Records lifecycle calls as "tag.Call" in a global journal and compares it after objects change
 * or frames run, which checks both which calls arrive and in what order. Recorder does the
 * writing, and Add gives it a tag before its first call. The last tests leave the journal aside
 * and look at path lookups, world transforms and application events.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"

namespace {
std::vector<std::string> journal;

class Recorder : public Behaviour {
public:
    std::string tag;
    // Lets a test act from inside Update, in the middle of a frame.
    std::function<void()> onUpdate;

protected:
    void Awake() override { journal.push_back(tag + ".Awake"); }
    void OnEnable() override { journal.push_back(tag + ".OnEnable"); }
    void Start() override { journal.push_back(tag + ".Start"); }
    void Update() override {
        journal.push_back(tag + ".Update");
        if (onUpdate) onUpdate();
    }
    void OnDisable() override { journal.push_back(tag + ".OnDisable"); }
    void OnDestroy() override { journal.push_back(tag + ".OnDestroy"); }
};

Recorder* Add(GameObject* o, std::string tag) {
    // Tag before the lifecycle starts: add to an inactive object, name it, then let it go.
    bool was = o->ActiveSelf();
    o->SetActive(false);
    auto* r = o->AddComponent<Recorder>();
    r->tag = std::move(tag);
    // Restores the object's own flag, so one that was inactive stays so. If the object and its
    // parents are active, Awake and OnEnable run right here.
    o->SetActive(was);
    return r;
}

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal is global and would otherwise still hold the previous test's entries.
        journal.clear();
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
    }
    Application app{PlatformServices{}};
};
}  // namespace

TEST_F(LifecycleTest, AwakeAndEnableOnActivationStartBeforeFirstUpdateInactiveGetsNothing) {
    GameObject* parent = GameObject::Create("Parent");
    GameObject* child = GameObject::Create("Child", parent);
    parent->SetActive(false);
    Add(parent, "p");
    // Add leaves the child's own flag true, but the inactive parent keeps it from waking.
    Add(child, "c");
    EXPECT_TRUE(journal.empty()) << "an inactive object is not awoken";
    app.RunFrames(1);
    EXPECT_TRUE(journal.empty());

    parent->SetActive(true);
    // Activation goes from parent to child, and each component gets Awake and OnEnable together
    // before the next one is reached.
    EXPECT_EQ(journal, (std::vector<std::string>{"p.Awake", "p.OnEnable", "c.Awake", "c.OnEnable"}));
    journal.clear();
    app.RunFrames(1);
    // Every pending Start runs before the first Update, not in pairs per component.
    EXPECT_EQ(journal, (std::vector<std::string>{"p.Start", "c.Start", "p.Update", "c.Update"}));

    journal.clear();
    parent->SetActive(false);
    app.RunFrames(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"p.OnDisable", "c.OnDisable"}));
    EXPECT_FALSE(child->ActiveInHierarchy());
    // Deactivating the parent leaves the child's own flag alone, so the child returns when the
    // parent does.
    EXPECT_TRUE(child->ActiveSelf());
}

TEST_F(LifecycleTest, ObjectActivatedInsideAnotherUpdateIsEnabledAtOnceAndUpdatedFromTheNextFrame) {
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    Recorder* ra = Add(a, "a");
    b->SetActive(false);
    Add(b, "b");
    ra->onUpdate = [&] {
        if (!b->ActiveSelf()) b->SetActive(true);
    };
    app.RunFrames(1);
    // b wakes within a's Update, yet neither its Start nor its Update runs in this frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "b.Awake",
                                                 "b.OnEnable"}));
    journal.clear();
    app.RunFrames(1);
    // b.Start precedes a.Update although a comes first, since Starts are handled ahead of all
    // Updates.
    EXPECT_EQ(journal, (std::vector<std::string>{"b.Start", "a.Update", "b.Update"}));
}

TEST_F(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrameAndRefsThenReadNone) {
    GameObject* root = GameObject::Create("Root");
    GameObject* child = GameObject::Create("Child", root);
    Recorder* r = Add(child, "c");
    Ref<GameObject> rootRef(root), childRef(child);
    Ref<Recorder> recorderRef(r);
    app.RunFrames(1);
    journal.clear();

    r->onUpdate = [&] {
        // Destroys the parent of the very object whose Update is running. Removal waits for the
        // end of the frame, so the rest of this call still works on live objects.
        GameObject::Destroy(root);
        EXPECT_TRUE(rootRef) << "still there until the frame ends";
    };
    app.RunFrames(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"c.Update", "c.OnDisable", "c.OnDestroy"}));
    // Destroying the root takes the child and its component along. The Refs turn empty, while the
    // plain pointers root, child and r must not be used any more.
    EXPECT_FALSE(rootRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(recorderRef);
    EXPECT_EQ(recorderRef.Get(), nullptr);
}

TEST_F(LifecycleTest, DisabledBehaviourGetsNoUpdateAndDestroyedComponentLeavesItsObject) {
    GameObject* o = GameObject::Create("O");
    Recorder* r = Add(o, "r");
    app.RunFrames(1);
    journal.clear();
    r->SetEnabled(false);
    app.RunFrames(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"r.OnDisable"}));
    journal.clear();
    r->SetEnabled(true);
    r->Destroy();
    app.RunFrames(1);
    // Enabling again brings OnEnable but no second Start. Destroy is deferred here as well, so the
    // component still gets this frame's Update.
    EXPECT_EQ(journal, (std::vector<std::string>{"r.OnEnable", "r.Update", "r.OnDisable", "r.OnDestroy"}));
    EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
}

TEST_F(LifecycleTest, PathLookupsAndComponentsInTreeOrder) {
    GameObject* group = GameObject::Create("Group");
    GameObject* safe = GameObject::Create("SafeArea", group);
    GameObject* play = GameObject::Create("Play", safe);
    GameObject* other = GameObject::Create("Other", group);
    Recorder* r1 = Add(group, "1");
    Recorder* r2 = Add(safe, "2");
    Recorder* r3 = Add(play, "3");
    Recorder* r4 = Add(other, "4");
    other->SetActive(false);

    EXPECT_EQ(group->Find("SafeArea/Play"), play);
    EXPECT_EQ(group->Find("SafeArea/Missing"), nullptr);
    // An empty path names the object the search starts from.
    EXPECT_EQ(group->Find(""), group);
    EXPECT_EQ(GameObject::FindByPath("/Group/SafeArea/Play"), play);
    EXPECT_EQ(GameObject::FindByPath("/Group"), group);
    EXPECT_EQ(GameObject::FindByPath("Group/SafeArea"), nullptr) << "absolute paths start with a slash";
    EXPECT_EQ(play->Path(), "/Group/SafeArea/Play");

    // The order is depth first: Play, below SafeArea, comes before SafeArea's sibling Other. The
    // argument says whether inactive objects count, so false drops r4.
    EXPECT_EQ(group->GetComponentsInChildren<Recorder>(true), (std::vector<Recorder*>{r1, r2, r3, r4}));
    EXPECT_EQ(group->GetComponentsInChildren<Recorder>(false), (std::vector<Recorder*>{r1, r2, r3}));
    // The search begins at the object itself, so Play's own component is found before any
    // parent's.
    EXPECT_EQ(play->GetComponentInParent<Recorder>(), r3);
}

TEST_F(LifecycleTest, WorldTransformFollowsParents) {
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C", parent);
    parent->GetTransform().SetLocalPosition({10, 0, 0});
    parent->GetTransform().SetLocalEulerAngles({0, 90, 0});
    child->GetTransform().SetLocalPosition({0, 0, 1});
    Vec3 p = child->GetTransform().Position();
    // A turn of 90 degrees about y carries the child's local (0, 0, 1) to (1, 0, 0); with the
    // parent at x = 10 that makes 11.
    EXPECT_NEAR(p.x, 11, 1e-5);
    EXPECT_NEAR(p.z, 0, 1e-5);
    // Passing true keeps the world position, so without a parent the local x becomes 11.
    child->SetParent(nullptr, true);
    EXPECT_NEAR(child->GetTransform().LocalPosition().x, 11, 1e-5);
    EXPECT_EQ(child->Parent(), nullptr);
}

namespace {
class AppEvents : public Behaviour {
public:
    std::vector<std::string> heard;

protected:
    void OnApplicationPause(bool paused) override { heard.push_back(paused ? "paused" : "resumed"); }
    void OnApplicationFocus(bool focused) override { heard.push_back(focused ? "focus" : "blur"); }
    void OnApplicationQuit() override { heard.push_back("quit"); }
};
}  // namespace

TEST_F(LifecycleTest, PauseFocusAndQuitReachBehaviours) {
    auto* events = GameObject::Create("Events")->AddComponent<AppEvents>();
    app.SetPaused(true);
    // Repeating the current state sends nothing, and neither does a second Quit, so six calls
    // leave four entries.
    app.SetPaused(true);
    app.SetFocused(false);
    app.SetPaused(false);
    app.Quit();
    app.Quit();
    EXPECT_EQ(events->heard, (std::vector<std::string>{"paused", "blur", "resumed", "quit"}));
    EXPECT_TRUE(app.QuitRequested());
}
