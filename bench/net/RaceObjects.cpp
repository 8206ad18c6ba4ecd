/*
 * Simulates the bench's race without a scene or physics: runners move along computed lines,
 * obstacles advance phases, and scripted input drives it all. Templates built at the end attach
 * the behaviours registered at the top. The object's state authority writes each behaviour's state
 * every tick, and other peers skip those updates. Randomness comes from hashing ids, lines and
 * ticks, so nothing is seeded. Two process-wide flags, set from outside between stretches of race,
 * freeze the course or lift every finger.
 */
#include "RaceObjects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/core/Authoring.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/net/NetworkTransform.hpp"

// These names must match the "type" strings in the templates' JSON below.
void RegisterRaceObjects(ComponentRegistry& registry) {
    registry.Add<RaceRunner>("RaceRunner");
    registry.Add<Swinging>("Swinging");
    registry.Add<Turning>("Turning");
    registry.Add<Row>("Row");
    registry.Add<PunchingWall>("PunchingWall");
}

namespace {
// Shared by all sessions in the process and read on each tick, so a change takes effect at the
// next one.
bool courseMoves = true;
bool fingersLifted = false;

// Runner states, as the course's paths name them.
constexpr int Dead = 1, Idle = 50, Running = 100, Climbing = 101, Jump = 103, Finish = 106;

// A course: start piece, five obstacles, finish piece, by their lengths along the course.
constexpr std::array<float, 7> PieceLengths{2, 16, 14, 12, 25, 16, 2};
constexpr float NodeSpacing = 3;  // metres between a line's nodes
constexpr float TopSpeed = 5;     // metres a second
constexpr float Acceleration = 10;
constexpr double KnockDownSeconds = 4;

// A small deterministic hash, so every line and every run is the same.
uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}
// Keeps the low 16 bits of the hash, so the result runs from 0 to 1 with both ends possible.
float Unit(uint32_t seed) { return static_cast<float>(Mix(seed) & 0xFFFF) / 65535.0f; }

// A line's node: the lane weaves a little and climbs now and then, as authored paths do.
Vec3 Node(int line, int index) {
    float x = (static_cast<float>(line) - 1.5f) * 1.6f + (Unit(line * 977 + index) - 0.5f) * 1.2f;
    float y = 0;
    // Height is the sum of all climbs up to this node, so neighbouring nodes agree on it without a
    // stored path. The cost grows with the index.
    for (int i = 1; i <= index; ++i)
        if (Unit(line * 31 + i * 7) > 0.8f) y += 0.8f;
    return Vec3(x, y, static_cast<float>(index) * NodeSpacing);
}

int NodeAnimation(int line, int index, bool advancing) {
    if (!advancing) return Idle;
    // The same roll that Node makes for index + 1, so the climbing state coincides with the
    // segments that rise by 0.8.
    float roll = Unit(line * 31 + (index + 1) * 7);
    if (roll > 0.8f) return Climbing;
    if (roll > 0.75f) return Jump;
    return Running;
}

float CourseLength() {
    float length = 0;
    for (float piece : PieceLengths) length += piece;
    return length;
}

// The start of the piece that holds this distance: 50 m lies on the fifth piece, which begins at 2
// + 16 + 14 + 12 = 44. At or past the end it gives the full 87 m.
float PieceStart(float metres) {
    float start = 0;
    for (float length : PieceLengths) {
        if (metres < start + length) return start;
        start += length;
    }
    return start;
}

// The back-and-forth law: the phase runs to 1 and back to 0.
void Swing(net::Float& phase, net::Bool& up, float step) {
    // The overshoot is dropped at either end: 0.99 with a step of 0.02 becomes 1 and turns round,
    // and the next step gives 0.98.
    float p = phase + (up ? step : -step);
    if (p >= 1) {
        p = 1;
        up = false;
    } else if (p <= 0) {
        p = 0;
        up = true;
    }
    phase = p;
}

float RandomPhase(const net::NetworkBehaviour& behaviour, uint32_t salt) {
    // Neighbouring ids are 131 seeds apart, more than the largest salt used here (15), so their
    // phases don't share seeds.
    return Unit(behaviour.Object()->RawId() * 131 + salt);
}
}  // namespace

void SetCourseMoving(bool moving) { courseMoves = moving; }
void LiftFingers(bool lifted) { fingersLifted = lifted; }

// The piece's centre: index 1 gives 2 + 16 / 2 = 10 m. The index must be below the number of
// pieces.
Vec3 PiecePosition(size_t index) {
    float z = 0;
    for (size_t k = 0; k < index; ++k) z += PieceLengths[k];
    return Vec3(0, 0, z + PieceLengths[index] / 2);
}

void RaceRunner::FixedUpdateNetwork() {
    if (!HasStateAuthority()) return;
    RunnerState& s = State();
    const net::TickClock& clock = Runner()->Clock();
    float dt = Runner()->DeltaTime();
    float length = CourseLength();
    auto* transform = GetGameObject().GetComponent<net::NetworkTransform>();
    int line = s.LineIndex;

    if (s.Timer.IsRunning()) {
        // While knocked down the runner ignores input and keeps its place, speed 0 and the Dead
        // state.
        if (!s.Timer.Expired(clock)) return;
        // Back at the start of the piece it fell on.
        s.Timer = net::TickTimer::None();
        s.State = Idle;
        // A fall at 50 m goes back to 44 m, which is 50.6 percent of 87.
        s.Percentage = PieceStart(s.Percentage / 100 * length) / length * 100;
        float metres = s.Percentage / 100 * length;
        int node = static_cast<int>(metres / NodeSpacing);
        Vec3 a = Node(line, node), b = Node(line, node + 1);
        // Puts the runner on the node at or before the piece's start. The movement code below
        // still runs in this tick and sets the exact distance along the segment.
        transform->Teleport(a, std::atan2(b.x - a.x, b.z - a.z) * math::Rad2Deg);
        _untilKnockDown = 4 + 3 * Unit(static_cast<uint32_t>(clock.Current()) + line);
    }
    RaceInput input;
    bool move = GetInput(input) && input.Move && s.Percentage < 100;
    s.Advancing = move;
    float speed = s.Speed;
    // Full speed takes half a second to reach, and stopping from it a quarter.
    speed =
        move ? std::min(TopSpeed, speed + Acceleration * dt) : std::max(0.0f, speed - 2 * Acceleration * dt);
    s.Speed = speed;
    // Tested before moving, so the tick that arrives at 100 still gets a path state and Finish
    // follows on the next one.
    if (s.Percentage >= 100) {
        s.State = Finish;
        return;
    }
    // Clamping to the length makes the percentage land on exactly 100, which the finish test
    // relies on.
    float metres = std::min(length, s.Percentage / 100 * length + s.Speed * dt);
    s.Percentage = metres / length * 100;
    // At 50 m the node is 16 (48 m) and t is 0.67, two thirds of the way to node 17. At the very
    // end node + 1 lies beyond the course, which is fine because nodes are computed, not looked
    // up.
    int node = static_cast<int>(metres / NodeSpacing);
    Vec3 a = Node(line, node), b = Node(line, node + 1);
    float t = metres / NodeSpacing - static_cast<float>(node);
    GetTransform().SetPosition(a + (b - a) * t);
    GetTransform().SetRotation(
        math::AngleAxis(std::atan2(b.x - a.x, b.z - a.z) * math::Rad2Deg, Vec3(0, 1, 0)));
    s.State = NodeAnimation(line, node, s.Speed > 0.5f);
    // See-through on the narrow middle of the long piece.
    s.Fade = metres > 46 && metres < 60;

    if (move) {
        // Zero or less means no time has been drawn yet. The draw is 4 to 7 seconds and only runs
        // down while moving.
        if (_untilKnockDown <= 0) _untilKnockDown = 4 + 3 * Unit(line + 17);
        _untilKnockDown -= dt;
        if (_untilKnockDown <= 0) {
            // Must come after NodeAnimation's result is stored, or that would overwrite Dead.
            s.State = Dead;
            s.Speed = 0;
            s.Advancing = false;
            s.Timer = net::TickTimer::CreateFromSeconds(clock, KnockDownSeconds);
        }
    }
}

// Random starting phases keep the pieces out of step. They are set even when the course stands
// still, so frozen pieces hold varied poses.
void Swinging::Spawned() {
    if (!HasStateAuthority()) return;
    State().P1 = RandomPhase(*this, 1);
    State().P2 = RandomPhase(*this, 2);
    State().D1 = RandomPhase(*this, 3) > 0.5f;
    State().D2 = RandomPhase(*this, 4) > 0.5f;
}

void Swinging::FixedUpdateNetwork() {
    if (!HasStateAuthority() || !courseMoves) return;
    float step = Runner()->DeltaTime() / duration;
    Swing(State().P1, State().D1, step);
    Swing(State().P2, State().D2, step);
}

void Turning::Spawned() {
    if (HasStateAuthority()) State().P = RandomPhase(*this, 1);
}

void Turning::FixedUpdateNetwork() {
    if (!HasStateAuthority() || !courseMoves) return;
    float p = State().P + Runner()->DeltaTime() / duration;
    // Wraps instead of turning back and keeps the remainder, so the turning rate stays even: 1.005
    // becomes 0.005.
    State().P = p >= 1 ? p - 1 : p;
}

void Row::Spawned() {
    if (!HasStateAuthority()) return;
    for (size_t i = 0; i < 6; ++i) {
        State().Percentages[i] = RandomPhase(*this, static_cast<uint32_t>(i));
        // Salts 10 to 15 keep the directions independent of the phases, which use 0 to 5.
        State().Directions[i] = RandomPhase(*this, static_cast<uint32_t>(i + 10)) > 0.5f;
    }
}

void Row::FixedUpdateNetwork() {
    if (!HasStateAuthority() || !courseMoves) return;
    float step = Runner()->DeltaTime() / duration;
    for (size_t i = 0; i < 6; ++i) Swing(State().Percentages[i], State().Directions[i], step);
}

void PunchingWall::FixedUpdateNetwork() {
    if (!HasStateAuthority() || !courseMoves) return;
    PunchState& s = State();
    const net::TickClock& clock = Runner()->Clock();
    // One box starts about every second, so each gets its turn every five. A full stroke takes 2.5
    // seconds, so a box is back at rest before its next turn.
    if (s.Timer.ExpiredOrNotRunning(clock)) {
        // The next box punches out.
        s.Timer = net::TickTimer::CreateFromSeconds(clock, 1);
        s.Active[static_cast<size_t>(_next)] = true;
        s.Directions[static_cast<size_t>(_next)] = true;
        _next = (_next + 1) % 5;
    }
    float dt = Runner()->DeltaTime();
    for (size_t i = 0; i < 5; ++i) {
        if (!s.Active[i]) continue;
        // Out fast (half a second), back slowly (two seconds).
        float p = s.Percentages[i] + (s.Directions[i] ? dt / 0.5f : -dt / 2.0f);
        if (p >= 1) {
            p = 1;
            s.Directions[i] = false;
        } else if (p <= 0) {
            // Back at rest, the box goes inactive and its percentage stays unchanged until its
            // next turn.
            p = 0;
            s.Active[i] = false;
        }
        s.Percentages[i] = p;
    }
}

void ScriptedFinger::OnInput(net::NetworkRunner& runner, net::NetworkInput& input) {
    // Two to four seconds down, a fifth to half a second up, per player.
    if (fingersLifted) {
        input.Set(RaceInput{});
        return;
    }
    int64_t tick = runner.Tick();
    int rate = runner.Clock().TicksPerSecond();
    uint32_t player = runner.LocalPlayer();
    // Replays the press cycles from tick 0 on each call, so the answer depends only on player,
    // tick and tick rate, with no stored state. If cycle 0 is 150 ticks down and 20 up, tick 160
    // is lifted and tick 170 is the first of cycle 1.
    int64_t cycle = 0, at = tick;
    for (;;) {
        int64_t down =
            rate * 2 + static_cast<int64_t>(Unit(player * 1000 + static_cast<uint32_t>(cycle)) * 2 * rate);
        int64_t up =
            rate / 5 + static_cast<int64_t>(Unit(player * 2000 + static_cast<uint32_t>(cycle)) * rate * 0.3);
        if (at < down + up) {
            RaceInput record;
            record.Move = at < down;
            input.Set(record);
            return;
        }
        at -= down + up;
        ++cycle;
    }
}

namespace {
// The behaviour is a JSON object pasted in as it is. An empty one also omits the comma, which
// would otherwise make the list invalid.
TemplateAsset Piece(const std::string& name, const std::string& behaviour) {
    std::string json = R"({"name": ")" + name + R"(", "components": [
        {"type": "NetworkObject", "isMasterClientObject": true})" +
                       (behaviour.empty() ? "" : ", " + behaviour) + "]}";
    return Assets::Parse("bench/" + name, json);
}
}  // namespace

RaceTemplates RaceTemplates::Load() {
    RaceTemplates t;
    t.runner = Assets::Parse("bench/Runner", R"({"name": "Runner", "components": [
        {"type": "NetworkObject", "destroyWhenStateAuthorityLeaves": true},
        {"type": "NetworkTransform", "interpolationTarget": "Visual"},
        {"type": "RaceRunner"}],
        "children": [{"name": "Visual"}]})");
    // The order must follow PieceLengths, since PiecePosition places each piece by its index here.
    t.course = {
        Piece("StartPiece", ""),
        Piece("Hammer", R"({"type": "Swinging", "duration": 3})"),
        Piece("SwingingWall", R"({"type": "Swinging", "duration": 3})"),
        Piece("Blades", R"({"type": "Row", "duration": 3})"),
        Piece("RotatingTrunk", R"({"type": "Turning", "duration": 12})"),
        Piece("PunchingWall", R"({"type": "PunchingWall"})"),
        Piece("FinishPiece", ""),
    };
    return t;
}

// The runner comes first, then the pieces in course order.
std::vector<TemplateAsset> RaceTemplates::Table() const {
    std::vector<TemplateAsset> table{runner};
    table.insert(table.end(), course.begin(), course.end());
    return table;
}
