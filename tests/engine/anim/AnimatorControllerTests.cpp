/*
 * Feeds controller JSON to the parser and loader and checks what comes back: hashes, state lookup,
 * shared loading and the wording of errors. The parse tests build their text by splicing a clip
 * and a layer into a fixed frame, so each text differs from a well-formed one just where the case
 * needs it. The asset tests write real files to a temporary folder and point the global assets
 * root at it. That root and the controller cache are process-wide state, which the fixture
 * therefore resets on the way in and out.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/anim/AnimatorController.hpp"
#include "engine/core/Template.hpp"
#include "tests/engine/anim/AnimatorFixture.hpp"

namespace {
// Turns the thrown AssetError into its message, so cases can be compared as strings. Text that
// parses gives "no error", which has no file prefix and so cannot pass for a fault. Another
// exception type is not caught here and fails the test.
std::string ErrorOf(const std::string& text) {
    try {
        anim::AnimatorController::Parse("anim/Bad", text);
    } catch (const AssetError& e) {
        return e.what();
    }
    return "no error";
}

// A well-formed controller with one part of it replaced.
std::string With(const std::string& clip, const std::string& layer) {
    // The arguments are pasted in as raw JSON, so one string may hold several comma-separated
    // entries; the two-layer test relies on that. "Go" is the sole declared trigger, which is what
    // makes "Jmp" unknown below.
    return R"({"triggers": ["Go"], "clips": [)" + clip + R"(], "layers": [)" + layer + "]}";
}
// The single key sits at time 0, so the explicit length is required: without it the clip is
// refused, as one of the cases below shows.
const std::string Clip =
    R"({"name": "C", "length": 1, "keys": [{"time": 0, "pose": {"Arm": {"position": [0, 1, 0]}}}]})";
// Leaves out both name and defaultState, so parsing it also exercises the defaults.
const std::string Layer = R"({"states": [{"name": "A", "clip": "C"}]})";
}  // namespace

TEST(AnimatorHash, IsFnv1aOfTheNamesBytes) {
    // The published FNV-1a test values, so every build and every peer agree.
    EXPECT_EQ(Animator::StringToHash(""), 0x811c9dc5u);
    // One round of the hash: the empty string's value xor 0x61 ('a'), times the FNV prime
    // 0x01000193, kept to 32 bits.
    EXPECT_EQ(Animator::StringToHash("a"), 0xe40c292cu);
    EXPECT_EQ(Animator::StringToHash("foobar"), 0xbf9cf968u);
    // Evaluated while compiling, so StringToHash has to stay constexpr. The bare name and the full
    // path must hash apart because state lookups take either one.
    static_assert(Animator::StringToHash("Run") != Animator::StringToHash("Base Layer.Run"));
}

TEST(AnimatorControllerFile, AFaultNamesTheFileAndTheKey) {
    // The unchanged parts must parse first; otherwise a fault in them could be what the cases
    // report.
    ASSERT_EQ(ErrorOf(With(Clip, Layer)), "no error");
    struct Case {
        std::string text;
        std::string error;
    };
    // Indices in the expected paths count from 0, so a second key repeating time 0.5 is reported
    // at keys/1: equal times are refused, not just descending ones. Where a text breaks two rules,
    // the expected error also fixes which is reported first: the clip with the two-number position
    // lacks a length too, yet the position is named.
    const Case cases[] = {
        {"{", "assets/anim/Bad.json: not valid JSON"},
        {R"({"triggers": []})", "assets/anim/Bad.json: /layers: a controller needs its layers"},
        {R"({"layers": [], "loop": true})", "assets/anim/Bad.json: /loop: unknown key"},
        {With(R"({"name": "C", "length": 1, "loops": true, "keys": []})", Layer),
         "/clips/0/loops: unknown key"},
        {With(R"({"name": "C", "keys": [{"time": 0, "pose": {"Arm": {"position": [0, 1]}}}]})", Layer),
         "/clips/0/keys/0/pose/Arm/position: expected [x, y, z]"},
        {With(R"({"name": "C", "keys": [{"time": 0.5, "pose": {"Arm": {"scale": [1, 1, 1]}}},
                                          {"time": 0.5, "pose": {"Arm": {"scale": [2, 2, 2]}}}]})",
              Layer),
         "/clips/0/keys/1/time: keys go in ascending time"},
        {With(R"({"name": "C", "keys": [{"time": 0, "pose": {"Arm": {"position": [0, 1, 0]}}}]})", Layer),
         "/clips/0/length: a clip whose keys are all at 0 needs a length"},
        {With(R"({"name": "C", "length": 1, "keys": [{"time": 0, "pose": {"Arm": {"turn": [0, 1, 0]}}}]})",
              Layer),
         "/clips/0/keys/0/pose/Arm/turn: unknown key"},
        {With(Clip, R"({"states": [{"name": "A", "clip": "D"}]})"),
         "/layers/0/states/0/clip: unknown clip \"D\""},
        {With(Clip, R"({"states": [{"name": "A", "clip": "C"}, {"name": "A", "clip": "C"}]})"),
         "/layers/0/states/1/name: state \"A\" is named twice"},
        {With(Clip, R"({"states": [{"name": "A", "clip": "C", "speed": -1}]})"),
         "/layers/0/states/0/speed: expected a number from 0 to 100"},
        {With(Clip, R"({"defaultState": "B", "states": [{"name": "A", "clip": "C"}]})"),
         "/layers/0/defaultState: unknown state \"B\""},
        {With(Clip, R"({"states": [{"name": "A", "clip": "C"}],
                        "transitions": [{"from": "Any State", "to": "Rn", "trigger": "Go"}]})"),
         "/layers/0/transitions/0/to: unknown state \"Rn\""},
        {With(Clip, R"({"states": [{"name": "A", "clip": "C"}],
                        "transitions": [{"from": "Any State", "to": "A", "trigger": "Jmp"}]})"),
         "/layers/0/transitions/0/trigger: unknown trigger \"Jmp\""},
        {With(Clip, R"({"states": [{"name": "A", "clip": "C"}], "transitions": [{"from": "A", "to": "A"}]})"),
         "/layers/0/transitions/0: a transition needs a trigger or an exit time"},
        {With(Clip, R"({"states": [{"name": "A", "clip": "C"}],
                        "transitions": [{"from": "A", "to": "A", "exitTime": 1, "canTransitionToSelf": false}]})"),
         "/layers/0/transitions/0/canTransitionToSelf: only a transition from \"Any State\""},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.text);
        // A substring match lets most cases give just the key path and the start of the reason.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << "\n  got: " << error;
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test.
        EXPECT_EQ(error.rfind("assets/anim/Bad.json: ", 0), 0u) << error;
    }
}

TEST(AnimatorControllerFile, ReadsItsLayersStatesAndTheirHashes) {
    const auto controller = anim::AnimatorController::Parse(
        "anim/Two", With(Clip, Layer + R"(, {"name": "Upper", "states": [{"name": "A", "clip": "C"}]})"));
    // Fatal, because the lines below index both layers.
    ASSERT_EQ(controller->Layers().size(), 2u);
    EXPECT_EQ(controller->Layers()[0].name, "Base Layer") << "a layer's default name";
    EXPECT_EQ(controller->Layers()[0].states[0].fullPathHash, Animator::StringToHash("Base Layer.A"));
    EXPECT_EQ(controller->Layers()[1].states[0].fullPathHash, Animator::StringToHash("Upper.A"));
    // The lookup gives the state's index within the layer, by short name or by full path. A path
    // through another layer gives -1, even though this layer has a state of the same short name.
    EXPECT_EQ(controller->FindState(1, Animator::StringToHash("A")), 0);
    EXPECT_EQ(controller->FindState(1, Animator::StringToHash("Base Layer.A")), -1);
    EXPECT_TRUE(controller->HasTrigger(Animator::StringToHash("Go")));
}

// Controllers are assets: read by name from the assets folder, and a template that names a bad
// one fails where it names it.
class ControllerAssets : public AnimatorTest {
protected:
    // Runs after the base fixture's constructor, so the temporary folder exists. The old root is
    // kept before it is replaced, and the cache is emptied so that a name loaded under another
    // root is not answered from memory.
    ControllerAssets() {
        saved = Assets::Root();
        Assets::SetRoot(dir.Path());
        anim::AnimatorController::ClearCache();
    }
    // Runs before the base destructor removes its members, so the root has left the temporary
    // folder by then. Clearing the cache keeps this test's controllers from being found by name in
    // a later one.
    ~ControllerAssets() override {
        Assets::SetRoot(saved);
        anim::AnimatorController::ClearCache();
    }
    std::filesystem::path saved;
};

TEST_F(ControllerAssets, AreReadByNameOnceAndAFaultyOneFailsTheTemplateNamingIt) {
    dir.Write("anim/Walker.json", TestController);
    dir.Write("anim/Broken.json", R"({"layers": [{"states": []}]})");
    dir.Write("models/Walker.json",
              R"({"name": "Walker", "components": [{"type": "Animator", "controller": "anim/Walker"}],
                                       "children": [{"name": "Arm"}, {"name": "Leg"}]})");
    dir.Write("models/Broken.json",
              R"({"name": "Broken", "components": [{"type": "Animator", "controller": "anim/Broken"}]})");

    // Both calls must give the same object, not two equal ones.
    EXPECT_EQ(anim::AnimatorController::Load("anim/Walker"), anim::AnimatorController::Load("anim/Walker"))
        << "shared, not read again";
    GameObject* walker = Instantiate(*Assets::Load("models/Walker"));
    Animator* a = walker->GetComponent<Animator>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->LayerCount(), 1);
    a->SetTrigger("Go");
    // 40 frames are 0.625 s, past the frame that starts the transition and its 0.5 s blend. Before
    // the blend ends the current state would still be Idle.
    Frames(40);
    EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).fullPathHash, State("Walk"));
    // The message is evaluated on failure alone, so front() is not reached while the list is
    // empty.
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    try {
        Instantiate(*Assets::Load("models/Broken"));
        // Reached when nothing was thrown; without it a broken controller that loads would let the
        // test pass.
        ADD_FAILURE() << "a template with a broken controller was built";
    } catch (const AssetError& e) {
        // The whole text is compared: the template's file and key come first, then the
        // controller's own file and key, so both places can be found.
        EXPECT_STREQ(e.what(),
                     "assets/models/Broken.json: /components/0/controller: the controller it names failed: "
                     "assets/anim/Broken.json: /layers/0/states: expected at least one entry");
    }
    try {
        anim::AnimatorController::Load("anim/Missing");
        ADD_FAILURE() << "a missing controller was read";
    } catch (const AssetError& e) {
        // A file that cannot be read has no key to name, so the message stops at the path.
        EXPECT_STREQ(e.what(), "assets/anim/Missing.json: cannot be read");
    }
}
