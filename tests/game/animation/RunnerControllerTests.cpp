/*
 * Runs the shipped runner model with its animation controller and checks that triggers lead to the
 * states of the same name and visibly move the model's parts. The fixture collects each log line
 * above plain level from before the model is loaded, so a part the controller cannot find shows up
 * in problems. Poses are compared as maps from part path to local matrix, taken before and after a
 * trigger.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/anim/Animator.hpp"
#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Template.hpp"
#include "engine/core/Transform.hpp"
#include "game/race/AnimationHash.hpp"

namespace {
// The runner's model (assets/characters/Character) with its controller (assets/anim/Runner), as
// the menu and the race place it.
class RunnerModel : public ::testing::Test {
protected:
    RunnerModel() : app(PlatformServices{}) {
        SceneManager::RegisterBuilder(0, "Root", [](Scene&) {});
        SceneManager::LoadScene(0);
        _logs = Log::Subscribe([this](LogType type, const std::string& line) {
            if (type != LogType::Log) problems.push_back(line);
        });
        model = Instantiate(*Assets::Load("characters/Character"));
        animator = model->GetComponent<Animator>();
    }
    // The handler holds this and writes to problems, which is destroyed before app, so it has to
    // be gone before the members are torn down.
    ~RunnerModel() override {
        Log::Unsubscribe(_logs);
        SceneManager::ClearRegistry();
    }

    // Every part's local transform below the model, by path.
    std::map<std::string, glm::mat4> Pose() const {
        // Walks the hierarchy with an explicit stack. The model's own transform is left out, so
        // moving the whole model does not count as a change of pose.
        std::map<std::string, glm::mat4> pose;
        std::vector<std::pair<std::string, GameObject*>> open{{"", model}};
        while (!open.empty()) {
            auto [path, object] = open.back();
            open.pop_back();
            for (size_t i = 0; i < object->ChildCount(); ++i) {
                GameObject* child = object->Child(i);
                const std::string childPath = path.empty() ? child->Name() : path + "/" + child->Name();
                pose[childPath] = child->GetTransform().LocalMatrix();
                open.emplace_back(childPath, child);
            }
        }
        return pose;
    }
    // Looks up each part of a in b, and at() throws if one is missing: both poses have to come
    // from the same hierarchy. One matrix element off by more than 0.001 is enough.
    static bool Differ(const std::map<std::string, glm::mat4>& a, const std::map<std::string, glm::mat4>& b) {
        for (const auto& [path, m] : a)
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    if (std::abs(m[c][r] - b.at(path)[c][r]) > 1e-3f) return true;
        return false;
    }

    Application app;
    GameObject* model = nullptr;
    Animator* animator = nullptr;
    std::vector<std::string> problems;

private:
    int _logs = 0;
};
}  // namespace

TEST_F(RunnerModel, EveryTriggerTakesAnyStateToItsOwnStateAndPosesTheModel) {
    ASSERT_TRUE(animator);
    ASSERT_EQ(animator->LayerCount(), 1);
    // The message is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(problems.empty()) << "the model has every part the controller moves: " << problems.front();
    app.RunFrames(5);
    for (const AnimationHash::Entry& trigger : AnimationHash::All()) {
        SCOPED_TRACE(std::string(trigger.name));
        EXPECT_EQ(trigger.id, Animator::StringToHash(trigger.name));
        EXPECT_TRUE(animator->Controller()->HasTrigger(trigger.id));
        // From a state of another kind, so that every trigger shows a change of pose.
        const bool idle = trigger.name.substr(0, 4) == "Idle";
        animator->Play(idle ? "Run" : "Idle1", 0, 0.3f);
        // The frame lets the animator apply the state just played, so that before holds its pose
        // and not the previous trigger's.
        app.RunFrames(1);
        const auto before = Pose();
        animator->SetTrigger(trigger.id);
        app.RunFrames(1);
        EXPECT_TRUE(animator->IsInTransition(0));
        ASSERT_TRUE(app.RunUntil([&] { return !animator->IsInTransition(0); }, 1))
            << "a blend that never ends";
        app.RunFor(0.2);
        // A trigger and its state share one name, so the trigger's id doubles as the state's short
        // name hash.
        EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, trigger.id);
        EXPECT_TRUE(Differ(before, Pose())) << "the state moves the model";
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// No second trigger is sent: the controller itself leaves the move. Each one is still playing
// after 0.5 seconds and back in Idle1 by 3 seconds, which is also where the next pass starts.
TEST_F(RunnerModel, TheMenusMovesGoBackToTheBreathingIdle) {
    for (uint32_t move : {AnimationHash::Idle2, AnimationHash::Idle3, AnimationHash::Idle4}) {
        animator->SetTrigger(move);
        app.RunFor(0.5);
        EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, move);
        app.RunFor(2.5);
        EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, AnimationHash::Idle1) << move;
    }
}

TEST_F(RunnerModel, ALimpBodyLiesAsItFellAndStandsUpInItsPoseAgain) {
    animator->SetTrigger(AnimationHash::Running);
    app.RunFor(0.5);
    GameObject* arm = model->Find("Body/ArmL");
    ASSERT_TRUE(arm);
    // A disabled animator stops writing transforms, so the rotation set by hand has to survive a
    // full second of frames. Left enabled, it would pose the arm over it.
    animator->SetEnabled(false);
    arm->GetTransform().SetLocalRotation(math::Euler({0, 0, 90}));  // where the fall threw it
    app.RunFor(1);
    EXPECT_NEAR(arm->GetTransform().LocalEulerAngles().z, 90, 1e-3);
    animator->SetEnabled(true);
    animator->SetTrigger(AnimationHash::Idle);
    app.RunFor(1);
    EXPECT_GT(std::abs(arm->GetTransform().LocalEulerAngles().z - 90), 30)
        << "the animator poses the arm again";
}
