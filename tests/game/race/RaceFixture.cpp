/*
 * Supplies the race tests with small templates made from text and with the steps that bring every
 * peer into a running race scene. The constructor makes the pieces, the runner and the race
 * object; JoinRace hands them to a new peer, and LoadRace then switches the scene and waits for
 * the race object on every peer. Peers therefore have to join before LoadRace is called. The
 * remaining methods look objects up by network id on one given peer.
 */
#include "tests/game/race/RaceFixture.hpp"

#include <fmt/format.h>

#include "engine/core/Authoring.hpp"
#include "engine/core/Template.hpp"
#include "engine/net/NetworkObject.hpp"
#include "game/obstacles/CoursePiece.hpp"

// The runner template below names its component by this string, so the two must match.
void RegisterRaceTestComponents(ComponentRegistry& registry) { registry.Add<SeatedRunner>("SeatedRunner"); }

namespace {
// A piece whose four lanes run straight across it, from its entry to its exit, with the options
// given (a list of option names).
std::string PieceText(int index, const std::string& options) {
    // The offset leads from a piece's entry to its exit. Lanes are centred along z: with an offset
    // of 14 they run from -7 to 7, and x and y shift by the offset's other parts.
    const Vec3 o = K::ObstacleOffsets[index];
    std::string lanes;
    for (int lane = 0; lane < K::MaxPlayerCount; ++lane) {
        const float x = lane - 1.5f;
        // Doubled braces come out as single JSON braces. The first placeholder is a comma for
        // every lane but the first.
        lanes += fmt::format(R"({}{{"name": "{}", "components": [{{"type": "Path", "nodes": [
            {{"position": [{}, 0, {}], "options": [{}]}},
            {{"position": [{}, {}, {}], "options": [{}]}}]}}]}})",
                             lane ? "," : "", lane, x, -o.z / 2, options, x + o.x, o.y, o.z / 2, options);
    }
    const char* kind = index == K::StartPiece    ? "StartPart"
                       : index == K::FinishPiece ? "FinishPart"
                                                 : "CoursePiece";
    return fmt::format(R"({{"name": "Piece{}", "components": [
        {{"type": "NetworkObject", "allowStateAuthorityOverride": true, "isMasterClientObject": true}},
        {{"type": "NetworkTransform"}}, {{"type": "{}"}}],
        "children": [{{"name": "Path", "children": [{}]}}]}})",
                       index, kind, lanes);
}
}  // namespace

TemplateAsset RaceTest::PieceTemplate(int index, const std::vector<std::string>& options) {
    std::string names;
    for (const std::string& option : options) names += (names.empty() ? "\"" : ", \"") + option + "\"";
    std::string name = "race-test/Piece" + std::to_string(index);
    // Options other than the default go into the name: piece 10 with Angle and Narrow is called
    // race-test/Piece10-Angle-Narrow.
    if (options != std::vector<std::string>{"Angle"})
        for (const std::string& option : options) name += "-" + option;
    return Assets::Parse(name, PieceText(index, names));
}

RaceTest::RaceTest() {
    // Added in index order, so a template's place in the list is its piece index.
    for (int index = 0; index < K::PieceCount; ++index) pieces.push_back(PieceTemplate(index));
    runner = Assets::Parse("race-test/Runner", R"({"name": "Runner", "components": [
        {"type": "NetworkObject"}, {"type": "NetworkTransform"}, {"type": "SeatedRunner"}]})");
    race = Assets::Parse("race-test/Race", R"({"name": "Race", "components": [
        {"type": "NetworkObject", "allowStateAuthorityOverride": true, "isMasterClientObject": true},
        {"type": "GameStateController"}]})");
}

TestPeer& RaceTest::JoinRace() {
    JoinOptions options;
    options.templates = pieces;
    options.templates.push_back(runner);
    options.withInput = false;
    TestPeer& peer = Join(options);
    // Set before LoadRace changes the scene, which is when the race object is needed. One object
    // per scene matches the lookup of scene object 0 in RaceOf.
    peer.scenes->objectTemplate = race;
    peer.scenes->objectsPerScene = 1;
    return peer;
}

void RaceTest::LoadRace() {
    // The scene is changed by the master client alone; the others follow, so each peer's object is
    // waited for before it is given its templates.
    for (auto& peer : peers)
        if (peer->runner->IsMasterClient()) peer->runner->SetActiveScene(2);
    ASSERT_TRUE(RunUntil([&] {
        for (auto& peer : peers) {
            GameStateController* raceObject = RaceOf(*peer);
            if (!raceObject || !raceObject->Object() || !raceObject->Object()->IsValid()) return false;
        }
        return true;
    }));
    for (auto& peer : peers) RaceOf(*peer)->SetTemplates(pieces, runner, runner);
}

GameStateController* RaceTest::RaceOf(const TestPeer& peer) {
    net::NetworkObject* object = peer.runner->FindObject(net::ObjectId::SceneObject(0));
    return object ? object->GetGameObject().GetComponent<GameStateController>() : nullptr;
}

std::vector<net::NetworkObject*> RaceTest::Pieces(const TestPeer& peer) {
    std::vector<net::NetworkObject*> found;
    // Goes through possible ids, by number and then by creator, so the result is not in course
    // order.
    for (int i = 1; i < (1 << 12); ++i)
        for (net::PlayerIndex creator = 1; creator <= net::MaxPlayers; ++creator)
            if (net::NetworkObject* object = peer.runner->FindObject(net::ObjectId::Spawned(creator, i)))
                if (object->GetGameObject().GetComponent<CoursePiece>()) found.push_back(object);
    return found;
}

std::vector<SeatedRunner*> RaceTest::Runners(const TestPeer& peer) {
    std::vector<SeatedRunner*> found;
    // The same search over fewer numbers, up to 63, keeping objects with a SeatedRunner.
    for (int i = 1; i < 64; ++i)
        for (net::PlayerIndex creator = 1; creator <= net::MaxPlayers; ++creator)
            if (net::NetworkObject* object = peer.runner->FindObject(net::ObjectId::Spawned(creator, i)))
                if (auto* seated = object->GetGameObject().GetComponent<SeatedRunner>())
                    found.push_back(seated);
    return found;
}
