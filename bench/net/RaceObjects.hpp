#pragma once
// What a race puts into its session, declared as the game declares it: each player's runner
// (its pose, progress, speed, animation state, a knock-down timer and a few flags), the seven
// course pieces the master client holds (the moving ones advance their phases every tick) and
// the player's input. The runners follow a scripted finger, so every run sends the same traffic.
#include <boost/describe/class.hpp>
#include <cstddef>
#include <vector>

#include "engine/core/Template.hpp"
#include "engine/math/Math.hpp"
#include "engine/net/NetworkBehaviour.hpp"
#include "engine/net/NetworkRunnerCallbacks.hpp"
#include "engine/net/TickTimer.hpp"

class ComponentRegistry;
void RegisterRaceObjects(ComponentRegistry& registry);

// The per-tick input: whether the finger is on the screen.
struct RaceInput {
    net::Networked<bool> Move;
};
BOOST_DESCRIBE_STRUCT(RaceInput, (), (Move))

// The runner's pose travels in its NetworkTransform; this is the rest.
struct RunnerState {
    net::Networked<int> State{0, 255};  // animation and behaviour state (Idle, Running, Dead, ...)
    net::String<36> UserId;
    net::Networked<int> LineIndex{0, 3};
    net::TickTimer Timer;                              // back at the checkpoint when it expires
    net::Networked<float> Percentage{0, 100, 0.001f};  // along its line
    net::Networked<float> Speed{0, 20, 0.01f};
    net::Networked<bool> Advancing;
    net::Networked<bool> Fade;  // see-through on a narrow passage
};
BOOST_DESCRIBE_STRUCT(RunnerState, (), (State, UserId, LineIndex, Timer, Percentage, Speed, Advancing, Fade))

// Runs its line while the finger is down, speeding up and slowing down; every few seconds an
// obstacle knocks it down, and four seconds later it is put back at the start of its piece.
class RaceRunner : public net::NetworkBehaviourOf<RunnerState> {
protected:
    void FixedUpdateNetwork() override;

private:
    float _untilKnockDown = 0;
};

// Hammers and swinging walls: two parts swinging back and forth.
struct SwingState {
    net::Networked<float> P1{0, 1, 0.001f};
    net::Networked<float> P2{0, 1, 0.001f};
    net::Networked<bool> D1;
    net::Networked<bool> D2;
};
BOOST_DESCRIBE_STRUCT(SwingState, (), (P1, P2, D1, D2))

class Swinging : public net::NetworkBehaviourOf<SwingState> {
public:
    float duration = 3;

protected:
    void Spawned() override;
    void FixedUpdateNetwork() override;
    BOOST_DESCRIBE_CLASS(Swinging, (), (duration), (), ())
};

// Rotating trunks: one endless turn.
struct TurnState {
    net::Networked<float> P{0, 1, 0.001f};
};
BOOST_DESCRIBE_STRUCT(TurnState, (), (P))

class Turning : public net::NetworkBehaviourOf<TurnState> {
public:
    float duration = 12;

protected:
    void Spawned() override;
    void FixedUpdateNetwork() override;
    BOOST_DESCRIBE_CLASS(Turning, (), (duration), (), ())
};

// Blades and fences: a row of six elements, each swinging on its own phase.
struct RowState {
    net::Array<net::Float, 6> Percentages{0.0f, 1.0f, 0.001f};
    net::Array<net::Bool, 6> Directions;
};
BOOST_DESCRIBE_STRUCT(RowState, (), (Percentages, Directions))

class Row : public net::NetworkBehaviourOf<RowState> {
public:
    float duration = 3;

protected:
    void Spawned() override;
    void FixedUpdateNetwork() override;
    BOOST_DESCRIBE_CLASS(Row, (), (duration), (), ())
};

// The punching wall: five boxes that punch out one after another on a one-second timer.
struct PunchState {
    net::TickTimer Timer;
    net::Array<net::Bool, 5> Active;
    net::Array<net::Float, 5> Percentages{0.0f, 1.0f, 0.001f};
    net::Array<net::Bool, 5> Directions;
};
BOOST_DESCRIBE_STRUCT(PunchState, (), (Timer, Active, Percentages, Directions))

class PunchingWall : public net::NetworkBehaviourOf<PunchState> {
protected:
    void FixedUpdateNetwork() override;

private:
    int _next = 0;
};

// Holds the finger down for a few seconds, lifts it for a moment, and again, differently for
// each player.
class ScriptedFinger : public net::NetworkRunnerCallbacks {
public:
    void OnInput(net::NetworkRunner& runner, net::NetworkInput& input) override;
};

// The templates a race's runners share, in the order of the session's template table.
struct RaceTemplates {
    TemplateAsset runner;
    // Start piece, five obstacles that all move, finish piece, in course order.
    std::vector<TemplateAsset> course;
    static RaceTemplates Load();
    std::vector<TemplateAsset> Table() const;
};

// Whether the moving pieces move (they do unless told otherwise).
void SetCourseMoving(bool moving);

// Whether every player's finger is off the screen (not unless told).
void LiftFingers(bool lifted);

// Where the course's piece of that index stands: the pieces follow one another along +z, each
// centred on its length.
Vec3 PiecePosition(size_t index);
