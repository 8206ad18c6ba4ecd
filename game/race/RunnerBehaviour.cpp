/*
 * Simulates a runner on the peer with state authority and draws it on every peer. Each tick there
 * checks the race phase, then a pending knock-down, then the obstacles, before asking the race
 * object for the next pose and storing progress, state and transform. Each frame reads the
 * networked state back to drive the animation, the limp body, the HUD progress and the fading.
 * Progress is stored as 0 to 100 but passed to the race object as 0 to 1. Server messages arrive
 * as events between spawn and despawn and can change the state outside a tick.
 */
#include "game/race/RunnerBehaviour.hpp"

#include <algorithm>

#include "base/Log.hpp"
#include "engine/anim/Animator.hpp"
#include "engine/core/EventManager.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/json/Writer.hpp"
#include "engine/net/NetworkObject.hpp"
#include "engine/net/NetworkRunner.hpp"
#include "engine/net/NetworkTransform.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/physics/Physics.hpp"
#include "engine/physics/RigidBody.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/tween/Tweens.hpp"
#include "game/match/MatchController.hpp"
#include "game/race/AnimationHash.hpp"
#include "game/race/GameStateController.hpp"
#include "game/ui/forms/HUD.hpp"
#include "protocol/MatchMessages.hpp"

namespace {
const char* const FinishEvent = "match:finish";
const char* const EndEvent = "match:end";
const char* const ProgressEvent = "hud:progress";

Quat Heading(float degrees) { return math::AngleAxis(degrees, Vec3(0, 1, 0)); }

// In these states a tick neither moves the runner nor tests it against obstacles. Teleport ends
// them by setting Idle, which is how a dancing qualifier gets to run again.
bool StandsStill(PlayerState state) {
    return state == PlayerState::Sad || state == PlayerState::Finish || state == PlayerState::Dancing;
}
}  // namespace

// ---- RunnerRules ----

float RunnerRules::KnockDownHalfHeight(PlayerState state) {
    return state == PlayerState::Running ? RunningHalfHeight : StandingHalfHeight;
}

// The position is the feet, so the centre is lifted by the half height to rest the box on the
// ground: a running runner's box is centred 0.65 up and reaches 1.3, any other state's reaches
// 1.2.
RunnerRules::Box RunnerRules::KnockDownBox(PlayerState state, const Vec3& feet, const Quat& rotation) {
    const float h = KnockDownHalfHeight(state);
    return {feet + Vec3(0, h, 0), Vec3(KnockDownHalfWidth, h, KnockDownHalfWidth), rotation};
}

bool RunnerRules::HitsObstacle(Scene* scene, const Box& box) {
    return !Physics::OverlapBox(scene, box.center, box.halfExtents, box.rotation, ObstacleMask).empty();
}

std::optional<uint32_t> RunnerRules::TriggerOf(PlayerState state) {
    switch (state) {
        // A finished runner has no animation of its own and stands as an idle one.
        case PlayerState::Idle:
        case PlayerState::Finish:
            return AnimationHash::Idle;
        case PlayerState::Crouch:
            return AnimationHash::Crouch;
        case PlayerState::Running:
            return AnimationHash::Running;
        case PlayerState::Climbing:
            return AnimationHash::Climbing;
        case PlayerState::Rise:
            return AnimationHash::Rise;
        case PlayerState::Jump:
            return AnimationHash::Jump;
        case PlayerState::Landing:
            return AnimationHash::Landing;
        case PlayerState::Sad:
            return AnimationHash::Sad;
        case PlayerState::Hanging:
            return AnimationHash::Hanging;
        case PlayerState::Dancing:
            return AnimationHash::Dancing;
        case PlayerState::None:
        case PlayerState::Dead:
            return std::nullopt;
    }
    // Reached by a number outside the enum, which CurrentState can yield because it casts the
    // networked integer unchecked; such a state sets no trigger.
    return std::nullopt;
}

void RunnerRules::SendMatchState(const net::NetworkRunner* runner, MatchOpCode opCode,
                                 const std::string& state) {
    // The observer is called before the session check, so it also gets messages that no match
    // controller will take.
    if (MessageSent) MessageSent(runner, opCode, state);
    MatchController* match = MatchController::Instance.Get();
    // A null runner skips the session comparison, and its message goes to whichever match
    // controller exists.
    if (match && (!runner || match->Runner() == runner)) match->SendMatchState(opCode, state);
}

// ---- The runner ----

template <class S>
void RunnerBehaviour<S>::SetSeat(int lineIndex, const std::string& userId) {
    // Both values live in the networked state; Spawned reads them to place the runner, name its
    // user and choose its colour, so they have to be set before it runs.
    this->State()._lineIndex = lineIndex;
    this->State()._userId = userId;
}

template <class S>
void RunnerBehaviour<S>::Awake() {
    GameObject& root = this->GetGameObject();
    // The networked transform may sit on this object or on a parent. With neither, Placement and
    // Visual fall back to the runner's own object.
    _nt = root.GetComponent<net::NetworkTransform>();
    if (!_nt) _nt = root.GetComponentInParent<net::NetworkTransform>();
    // The body is the model's first mesh; the limp-body parts are every rigid body below the
    // runner, kept with the pose they were authored in.
    _renderer = root.GetComponentInChildren<MeshRenderer>(true);
    _bodyParts.clear();
    if (const MeshRenderer* body = _renderer.Get()) {
        const Material& material = body->GetMaterial();
        for (MeshRenderer* part : root.GetComponentsInChildren<MeshRenderer>(true)) {
            const Material& own = part->GetMaterial();
            // Parts are matched by colour and texture while the materials are still as authored.
            // After Spawned has recoloured the body this comparison would no longer find them.
            if (part != body && own.color == material.color && own.texture == material.texture)
                _bodyParts.emplace_back(part);
        }
    }
    _animator = root.GetComponentInChildren<Animator>(true);
    _rigidbodies.clear();
    _restPoses.clear();
    for (RigidBody* body : root.GetComponentsInChildren<RigidBody>(true)) {
        _rigidbodies.emplace_back(body);
        // Rest poses are stored by index alongside _rigidbodies, and DisableRagdoll relies on the
        // two lists having the same length and order.
        _restPoses.push_back({body->GetTransform().LocalPosition(), body->GetTransform().LocalRotation()});
    }
    _percentageInterpolator = net::Interpolator<S, net::Float>(*this, &S::_percentage);
}

template <class S>
void RunnerBehaviour<S>::OnDestroy() {
    Unsubscribe();
}

template <class S>
Transform& RunnerBehaviour<S>::Placement() const {
    net::NetworkTransform* nt = _nt.Get();
    return nt ? nt->GetTransform() : this->GetTransform();
}

template <class S>
GameObject* RunnerBehaviour<S>::Visual() const {
    net::NetworkTransform* nt = _nt.Get();
    return nt ? nt->InterpolationTarget() : &this->GetGameObject();
}

template <class S>
GameStateController* RunnerBehaviour<S>::Race() const {
    return GameStateController::ForRunner(this->Runner());
}

template <class S>
RunnerRules::Box RunnerBehaviour<S>::KnockDownBox() const {
    const Transform& placement = Placement();
    return RunnerRules::KnockDownBox(CurrentState(), placement.Position(), placement.Rotation());
}

// ---- Spawning ----

template <class S>
void RunnerBehaviour<S>::Spawned() {
    // Taken first because the ready message below carries it; a runner without a networked object
    // gets 0.
    _objectId = this->Object() ? this->Object()->RawId() : 0;
    // Starting from None makes the first Render see a change for any other state, so a reused
    // runner gets its trigger again and one already Dead goes limp.
    _lastState = PlayerState::None;
    DisableRagdoll();

    if (this->HasStateAuthority()) {
        SetState(PlayerState::Idle);
        // Progress is cleared before Teleport, which looks up the checkpoint from it; a leftover
        // 60 would place the runner partway along the course.
        this->State()._percentage = 0;
        this->State()._timer = net::TickTimer::None();
        Teleport();
        ClientReadyMessage ready;
        ready.UserId = UserId();
        ready.Index = static_cast<int32_t>(_objectId);
        RunnerRules::SendMatchState(this->Runner(), MatchOpCode::ClientReadyOpCode, json::Write(ready));
    }

    // A user the match controller does not know (or no match at all) still gets a colour of its
    // own: its line's.
    _colorIndex = LineIndex();
    if (const MatchController* match = MatchController::Instance.Get()) {
        const auto entry = match->Players().find(UserId());
        if (entry != match->Players().end())
            _colorIndex = entry->second.ColorIndex;
        else
            Log::Warning("race: the match has no player {} for the runner on line {}", UserId(), LineIndex());
    }
    // The colour index is also the runner's key in the HUD: progress and removal use the same
    // number, so it must be settled before this call and stay unchanged until Despawned.
    if (HUD* hud = HUD::Find()) hud->AddPlayer(_colorIndex);
    ApplyBodyColor();
    Subscribe();
}

template <class S>
void RunnerBehaviour<S>::Despawned(net::NetworkRunner&, bool hasState) {
    Unsubscribe();
    // A pooled runner comes back with its own material.
    if (_fade) {
        SwapFade();
        _fade = false;
    }
    if (HUD* hud = HUD::Find()) hud->RemovePlayer(_colorIndex);
    Left(hasState);
}

template <class S>
void RunnerBehaviour<S>::Subscribe() {
    // The flag keeps the subscription single, so a message is not handled twice by one runner.
    if (_subscribed) return;
    EventManager::Subscribe(FinishEvent,
                            Callback<MatchFinishMessage>(this, &RunnerBehaviour::ReceivedFinishSignal));
    EventManager::Subscribe(EndEvent, Callback<MatchEndMessage>(this, &RunnerBehaviour::ReceivedEndSignal));
    _subscribed = true;
}

template <class S>
void RunnerBehaviour<S>::Unsubscribe() {
    // Both Despawned and OnDestroy come here, and the flag makes the second call do nothing. The
    // callbacks are built from the same object and methods as in Subscribe.
    if (!_subscribed) return;
    _subscribed = false;
    if (EventManager::Has(FinishEvent))
        EventManager::Unsubscribe(FinishEvent,
                                  Callback<MatchFinishMessage>(this, &RunnerBehaviour::ReceivedFinishSignal));
    if (EventManager::Has(EndEvent))
        EventManager::Unsubscribe(EndEvent,
                                  Callback<MatchEndMessage>(this, &RunnerBehaviour::ReceivedEndSignal));
}

// ---- Placing and moving ----

template <class S>
void RunnerBehaviour<S>::Teleport() {
    if (!this->HasStateAuthority()) return;
    GameStateController* race = Race();
    if (!race) return;
    // Looks up the checkpoint for the current progress and then stores the checkpoint's own
    // progress. If 43 is stored, 0.43 is asked for, and a checkpoint at 0.4 sets the runner back
    // to 40.
    const Pose pose = race->GetCheckpointPose(LineIndex(), math::Clamp01(Percentage() / 100));
    this->State()._percentage = std::clamp(pose.percentage * 100, 0.0f, 100.0f);
    if (net::NetworkTransform* nt = _nt.Get()) {
        nt->Teleport(pose.position, pose.angle);
    } else {
        Placement().SetPosition(pose.position);
        Placement().SetRotation(Heading(pose.angle));
    }
    // What is drawn is there at once too, so a camera that jumps to it lands at the checkpoint.
    if (GameObject* visual = Visual()) {
        visual->GetTransform().SetPosition(pose.position);
        visual->GetTransform().SetRotation(Heading(pose.angle));
    }
    SetState(PlayerState::Idle);
    Placed(pose);
}

template <class S>
void RunnerBehaviour<S>::FixedUpdateNetwork() {
    if (!this->HasStateAuthority()) return;
    GameStateController* race = Race();
    net::NetworkRunner* runner = this->Runner();
    if (!race || !runner) return;
    const PlayerState state = CurrentState();
    if (race->Phase() == GameStateController::State::Ending) {
        // Only a runner that stands, kneels or runs turns Sad. One that is climbing, jumping or
        // knocked down keeps its state, and since the tick ends here a Dead one is not put back.
        if (state == PlayerState::Idle || state == PlayerState::Crouch || state == PlayerState::Running)
            SetState(PlayerState::Sad);
        return;
    }
    // In the countdown the runner stands where it was placed.
    if (race->Phase() != GameStateController::State::Running || StandsStill(state)) return;
    // While the runner is down nothing else is tested, so an obstacle still touching it cannot
    // restart the timer.
    if (state == PlayerState::Dead) {
        if (this->State()._timer.Expired(runner->Clock())) Teleport();
        return;
    }
    // Tested at the pose left by the previous step and before Decide, so a runner with no input
    // this tick can still be knocked down.
    if (RunnerRules::HitsObstacle(this->GetGameObject().GetScene(), KnockDownBox())) {
        SetState(PlayerState::Dead);
        this->State()._timer =
            net::TickTimer::CreateFromSeconds(runner->Clock(), RunnerRules::KnockDownSeconds);
        return;
    }
    bool move = false;
    if (!Decide(move)) return;
    const Pose pose = race->GetPose(LineIndex(), math::Clamp01(Percentage() / 100), move);
    // Progress and state are stored before the finish check below, which reads both back through
    // Percentage and CurrentState.
    this->State()._percentage = std::clamp(pose.percentage * 100, 0.0f, 100.0f);
    SetState(pose.state);
    Placement().SetPosition(pose.position);
    Placement().SetRotation(Heading(pose.angle));
    Stepped(pose);
    if (Percentage() >= 100 && CurrentState() != PlayerState::Dancing &&
        CurrentState() != PlayerState::Finish) {
        // Entering Finish makes StandsStill end the following ticks early, so the finish is
        // reported once per arrival rather than on every tick spent at 100.
        SetState(PlayerState::Finish);
        ReportFinish();
    }
}

template <class S>
void RunnerBehaviour<S>::ReportFinish() {
    ClientFinishMessage finish;
    finish.UserId = UserId();
    // Simulation seconds become whole milliseconds, with the rest cut off: 12.3456 is sent as
    // 12345.
    finish.Time = static_cast<int64_t>(this->Runner()->SimulationTime() * 1000);
    RunnerRules::SendMatchState(this->Runner(), MatchOpCode::ClientFinishOpCode, json::Write(finish));
}

// ---- Each frame ----

template <class S>
void RunnerBehaviour<S>::Render() {
    UpdateAnimations();
    // Uses the interpolated progress rather than the last tick's, so the HUD and the
    // narrow-passage test move smoothly between ticks.
    const float progress = math::Clamp01(net::Lerp(_percentageInterpolator.Get()) / 100);
    EventManager::Broadcast(ProgressEvent, _colorIndex, progress);
    if (!FadesOnNarrowPaths()) return;
    const GameStateController* race = Race();
    const bool narrow = race && race->IsPlayerOnNarrowPath(LineIndex(), progress);
    // SwapFade is a toggle, so it may run only when the wanted state differs from the current one;
    // calling it each frame would flicker between the two materials.
    if (narrow == _fade) return;
    SwapFade();
    _fade = narrow;
}

template <class S>
void RunnerBehaviour<S>::UpdateAnimations() {
    const PlayerState state = CurrentState();
    // The rest runs only when the state changes, so a trigger is set once per change and the limp
    // body is pushed once per knock-down.
    if (state == _lastState) return;
    Animator* animator = _animator.Get();
    if (animator) animator->SetSpeed(state == PlayerState::None ? 0.0f : 1.0f);
    if (state == PlayerState::Dead)
        EnableRagdoll();
    else if (_lastState == PlayerState::Dead)
        DisableRagdoll();
    // Comes after DisableRagdoll, which switches the animator back on, so a runner getting up
    // receives its trigger on an enabled animator.
    if (const std::optional<uint32_t> trigger = RunnerRules::TriggerOf(state); trigger && animator)
        animator->SetTrigger(*trigger);
    _lastState = state;
}

template <class S>
void RunnerBehaviour<S>::EnableRagdoll() {
    // The animator is stopped first so that it does not keep posing the parts that physics is
    // about to move.
    if (Animator* animator = _animator.Get()) animator->SetEnabled(false);
    const Transform& placement = Placement();
    // The push follows the runner's heading: facing +z it is (0, 2, -2.5). Every body gets the
    // same push and spin, so the parts set off together.
    const Vec3 push =
        -placement.Forward() * RunnerRules::KnockBackSpeed + Vec3(0, RunnerRules::KnockUpSpeed, 0);
    const Vec3 tumble = -placement.Right() * RunnerRules::TumbleSpeed;
    for (const Ref<RigidBody>& ref : _rigidbodies) {
        RigidBody* body = ref.Get();
        if (!body) continue;
        body->SetKinematic(false);
        body->SetVelocity(push);
        body->SetAngularVelocity(tumble);
        for (Collider* collider : body->GetGameObject().GetComponents<Collider>()) collider->SetEnabled(true);
    }
    _limp = true;
}

template <class S>
void RunnerBehaviour<S>::DisableRagdoll() {
    for (size_t i = 0; i < _rigidbodies.size(); ++i) {
        RigidBody* body = _rigidbodies[i].Get();
        if (!body) continue;
        // The reverse of EnableRagdoll: colliders off, bodies kinematic and at rest, then each
        // part back in its authored local pose. The animator is enabled last, once the parts are
        // in place. Spawned calls this too, so a runner that was despawned while limp starts
        // upright.
        for (Collider* collider : body->GetGameObject().GetComponents<Collider>())
            collider->SetEnabled(false);
        body->SetKinematic(true);
        body->SetVelocity(Vec3(0));
        body->SetAngularVelocity(Vec3(0));
        body->GetTransform().SetLocalPosition(_restPoses[i].position);
        body->GetTransform().SetLocalRotation(_restPoses[i].rotation);
    }
    if (Animator* animator = _animator.Get()) animator->SetEnabled(true);
    _limp = false;
}

template <class S>
void RunnerBehaviour<S>::ApplyBodyColor() {
    MeshRenderer* body = _renderer.Get();
    const MatchController* match = MatchController::Instance.Get();
    if (!body || !match) return;
    const Color color = match->GetColor(_colorIndex);
    Color& current = body->GetMaterial().color;
    // Only red, green and blue are replaced. The alpha belongs to the material in use, so the
    // see-through one stays see-through.
    current = Color(color.r, color.g, color.b, current.a);
    DressBodyParts();
}

template <class S>
void RunnerBehaviour<S>::DressBodyParts() {
    const MeshRenderer* body = _renderer.Get();
    if (!body) return;
    // Each part takes a copy of the whole material, so this has to be repeated whenever the body's
    // material is recoloured or swapped.
    for (const Ref<MeshRenderer>& part : _bodyParts)
        if (part) part->GetMaterial() = body->GetMaterial();
}

template <class S>
void RunnerBehaviour<S>::SwapFade() {
    MeshRenderer* body = _renderer.Get();
    if (!body) return;
    // The material not in use waits in _fadeMaterial, so a second call restores the first one. The
    // colour is applied again because the incoming material may not have it yet.
    std::swap(body->GetMaterial(), _fadeMaterial);
    ApplyBodyColor();
    // ApplyBodyColor returns early when there is no match controller, so the parts are dressed
    // here as well to follow the swap in that case.
    DressBodyParts();
}

// ---- The server's word ----

template <class S>
void RunnerBehaviour<S>::ReceivedFinishSignal(const MatchFinishMessage& finishMessage) {
    if (!this->HasStateAuthority() || !finishMessage.Player) return;
    const MatchPresenceProfile& player = *finishMessage.Player;
    // The event reaches every subscribed runner, so each one picks out the message about its own
    // user; a message lacking a profile or user id is ignored.
    if (!player.Profile || !player.Profile->UserId || *player.Profile->UserId != UserId()) return;
    // Round 2 has one winner, while round 1 lets ranks 1 and 2 through. Any other rank leaves the
    // state as it is, normally Finish.
    const bool won = finishMessage.Round == 2 && player.Rank == 1;
    const bool qualified = finishMessage.Round == 1 && (player.Rank == 1 || player.Rank == 2);
    if (won || qualified) SetState(PlayerState::Dancing);
}

template <class S>
void RunnerBehaviour<S>::ReceivedEndSignal(const MatchEndMessage& endMessage) {
    if (!this->HasStateAuthority() || endMessage.Round != 1 || !endMessage.Results) return;
    std::optional<int> rank;
    for (const MatchEndResult& result : *endMessage.Results) {
        const MatchPresenceProfile* player = result.Player.get();
        if (player && player->Profile && player->Profile->UserId && *player->Profile->UserId == UserId()) {
            rank = player->Rank;
            break;
        }
    }
    // A runner missing from the results is left where it is, neither put back nor removed.
    if (!rank) return;
    // The runner may be despawned or lose authority during the delay, so the call holds a Ref and
    // checks all of that again when it fires. The outcome is captured as a bool, so the message
    // need not outlive this handler.
    Ref<RunnerBehaviour> self(this);
    const bool qualified = *rank == 1 || *rank == 2;
    Tweens::DelayedCall(RunnerRules::OutcomeDelaySeconds, [self, qualified] {
        RunnerBehaviour* runner = self.Get();
        if (!runner || !runner->Object() || !runner->Object()->IsValid() || !runner->HasStateAuthority())
            return;
        if (qualified) {
            // With progress at 0, Teleport takes the runner to the start of the course instead of
            // its last checkpoint, and sets it from Dancing to Idle.
            runner->State()._percentage = 0;
            runner->Teleport();
        } else {
            runner->LeaveRace();
        }
    });
}

// The member templates are defined in this source file and the header declares these
// instantiations extern, so another state type needs its own line in both places to link.
template class RunnerBehaviour<PlayerNetworkState>;
template class RunnerBehaviour<BotNetworkState>;
