// Bullet stays in this file: colliders and rigid bodies hold an opaque PhysicsBody, and each
// scene's PhysicsWorld is kept here by scene.
#include "engine/physics/Physics.hpp"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>

#include "engine/core/Application.hpp"
#include "engine/core/GameObject.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/Time.hpp"
#include "engine/core/World.hpp"
#include "engine/physics/Collider.hpp"
#include "engine/physics/RigidBody.hpp"

namespace {
btVector3 ToBullet(const Vec3& v) { return {v.x, v.y, v.z}; }
// btQuaternion takes w last while Quat's constructor takes it first, so the two conversions list
// the components in different orders.
btQuaternion ToBullet(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
Vec3 FromBullet(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quat FromBullet(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
Vec3 Abs(const Vec3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
}  // namespace

class PhysicsWorld;

// One collider's record in its world. The world owns it through a unique_ptr, so its address stays
// put while the list grows; Collider::_body, RigidBody::_body and Bullet's user pointers all hold
// that raw address.
struct PhysicsBody {
    Collider* collider = nullptr;
    PhysicsWorld* world = nullptr;
    RigidBody* rigid = nullptr;          // the rigid body this collider is, if any
    // Points into object. It stays set when the component goes away and clears rigid, because
    // Detach still has to choose the matching removal call.
    btRigidBody* rigidObject = nullptr;  // the object when it was built as a rigid body
    // Bullet keeps raw pointers from the object to the compound and from the compound to the
    // child. Members are destroyed in reverse order, so each user goes before what it uses.
    std::unique_ptr<btCollisionShape> child;
    std::unique_ptr<btCompoundShape> shape;
    std::unique_ptr<btCollisionObject> object;
    // The shape and scale the Bullet object was made from; Follow compares them with the current
    // ones to notice changes nobody announced.
    ColliderShape builtShape;
    Vec3 builtScale{0, 0, 0};
    bool dirty = true;
    // The pose the simulation last wrote to a dynamic body's transform; a different one was set
    // by hand.
    Vec3 writtenPosition{0, 0, 0};
    Quat writtenRotation{1, 0, 0, 0};

    // False as soon as rigid is cleared, even if the Bullet rigid body still exists until the next
    // rebuild, so Step then writes nothing to the transform or to the component.
    bool Dynamic() const { return rigid && rigidObject && !rigid->IsKinematic(); }
    btRigidBody* Rigid() const { return rigid ? rigidObject : nullptr; }
};

// One scene's Bullet world and the bodies in it. Add builds a body at once, Follow brings it in
// line with its components before each step, and Step simulates and copies the results back.
class PhysicsWorld {
public:
    PhysicsWorld()
        : _dispatcher(&_configuration), _world(&_dispatcher, &_broadphase, &_solver, &_configuration) {
        _world.setGravity(btVector3(0, Physics::Gravity, 0));
    }
    ~PhysicsWorld() {
        // Objects must leave Bullet's world while both still exist, and detaching also clears the
        // rigid bodies' pointers to records about to be freed.
        for (auto& body : _bodies) Detach(*body);
    }

    btDiscreteDynamicsWorld& World() { return _world; }
    bool Empty() const { return _bodies.empty(); }

    // Builds immediately, so queries meet the collider before the first step. The returned pointer
    // is valid until Remove.
    PhysicsBody* Add(Collider& collider) {
        auto body = std::make_unique<PhysicsBody>();
        body->collider = &collider;
        body->world = this;
        PhysicsBody* raw = body.get();
        _bodies.push_back(std::move(body));
        Build(*raw);
        return raw;
    }
    // Frees the record, so the caller has to clear its own pointer. A pointer that is not in this
    // world is ignored.
    void Remove(PhysicsBody* body) {
        auto it = std::find_if(_bodies.begin(), _bodies.end(), [body](auto& b) { return b.get() == body; });
        if (it == _bodies.end()) return;
        Detach(**it);
        _bodies.erase(it);
    }

    // The order matters: hand-made moves go in before the simulation, and only dynamic bodies are
    // written back after it. Kinematic and plain colliders keep the pose their transform gave
    // them.
    void Step(float deltaTime) {
        for (auto& body : _bodies) Follow(*body);
        // Zero substeps makes Bullet advance once by exactly deltaTime, without splitting or
        // interpolating it.
        _world.stepSimulation(deltaTime, 0);
        for (auto& body : _bodies) {
            if (!body->Dynamic()) continue;
            btRigidBody* rigid = body->Rigid();
            const btTransform& pose = rigid->getWorldTransform();
            Transform& transform = body->collider->GetTransform();
            transform.SetPosition(FromBullet(pose.getOrigin()));
            transform.SetRotation(FromBullet(pose.getRotation()));
            // Read back from the transform rather than taken from Bullet, so that any rounding in
            // the setters does not look like a move by hand in the next Follow.
            body->writtenPosition = transform.Position();
            body->writtenRotation = transform.Rotation();
            // Written to the fields directly; SetVelocity would push the value back into Bullet
            // and wake the body.
            body->rigid->_velocity = FromBullet(rigid->getLinearVelocity());
            body->rigid->_angularVelocity = FromBullet(rigid->getAngularVelocity());
        }
    }

    // Before a step: rebuilds changed shapes and places bodies where their objects are.
    void Follow(PhysicsBody& body) {
        // Scales are compared without sign: going from (1, 1, 1) to (2, 1, 1) rebuilds, going to
        // (-1, 1, 1) does not.
        if (body.dirty || body.builtShape != body.collider->Shape() ||
            body.builtScale != Abs(body.collider->GetTransform().LossyScale())) {
            Build(body);
            return;
        }
        Transform& transform = body.collider->GetTransform();
        // An untouched dynamic body is left to the simulation. Placing it again would wake it each
        // step, and it could never fall asleep.
        if (body.Dynamic() && transform.Position() == body.writtenPosition &&
            transform.Rotation() == body.writtenRotation)
            return;
        Place(body);
    }

    // Copies a rigid body's velocities from its component.
    static void PushVelocity(PhysicsBody& body) {
        // Does nothing for a kinematic body; the component just keeps the value. Activating is
        // needed because a sleeping body would not start moving from a new velocity alone.
        if (btRigidBody* rigid = body.Rigid(); rigid && body.Dynamic()) {
            rigid->setLinearVelocity(ToBullet(body.rigid->_velocity));
            rigid->setAngularVelocity(ToBullet(body.rigid->_angularVelocity));
            rigid->activate(true);
        }
    }

private:
    // Expects a scale without negative parts, as Build passes it. The minimum keeps a zero size or
    // scale from giving Bullet a shape with no extent.
    static std::unique_ptr<btCollisionShape> MakeShape(const ColliderShape& s, const Vec3& scale) {
        constexpr float minimum = 1e-4f;
        switch (s.kind) {
            case ColliderShape::Kind::Box:
                // Bullet wants half extents: size (2, 1, 1) at scale (3, 1, 1) gives (3, 0.5,
                // 0.5).
                return std::make_unique<btBoxShape>(
                    ToBullet(glm::max(Abs(s.size) * scale * 0.5f, Vec3(minimum))));
            case ColliderShape::Kind::Sphere:
                return std::make_unique<btSphereShape>(
                    std::max(std::fabs(s.radius) * std::max({scale.x, scale.y, scale.z}), minimum));
            case ColliderShape::Kind::Capsule: {
                int axis = static_cast<int>(s.direction);
                // The modulo picks the two axes other than the capsule's own: for Y (1) they are Z
                // (2) and X (0).
                float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
                float radius = std::max(std::fabs(s.radius) * across, minimum);
                // Bullet's capsule height leaves out the caps. Height 2 with radius 0.5 gives a
                // cylinder of 1; a height below two radii gives 0, which is a sphere.
                float cylinder = std::max(std::fabs(s.height) * scale[axis] - 2 * radius, 0.0f);
                if (axis == 0) return std::make_unique<btCapsuleShapeX>(radius, cylinder);
                if (axis == 2) return std::make_unique<btCapsuleShapeZ>(radius, cylinder);
                return std::make_unique<btCapsuleShape>(radius, cylinder);
            }
        }
        return nullptr;
    }

    // The rigid body that makes this collider simulated: the object's, for its first collider.
    static RigidBody* WantedRigid(Collider& collider) {
        GameObject& object = collider.GetGameObject();
        auto* rigid = object.GetComponent<RigidBody>();
        // The object's other colliders stay separate static objects that follow the transform, and
        // a disabled rigid body makes nothing simulated.
        if (!rigid || !rigid->IsActiveAndEnabled() || object.GetComponent<Collider>() != &collider)
            return nullptr;
        return rigid;
    }

    // Undoes Build but keeps the record, and does nothing harmful on one that was never built. The
    // object leaves the world first, then object, compound and child are freed in that order,
    // users before what they use.
    void Detach(PhysicsBody& body) {
        if (body.object) {
            if (body.rigidObject)
                _world.removeRigidBody(body.rigidObject);
            else
                _world.removeCollisionObject(body.object.get());
        }
        // The rigid body may already point to another collider's record, and that link must
        // survive.
        if (body.rigid && body.rigid->_body == &body) body.rigid->_body = nullptr;
        body.rigid = nullptr;
        body.rigidObject = nullptr;
        body.object.reset();
        body.shape.reset();
        body.child.reset();
    }

public:
    // Makes the collider's Bullet object anew from its fields, its transform and its rigid body.
    void Build(PhysicsBody& body) {
        // Starts from nothing each time, so the same path serves the first build and every later
        // change.
        Detach(body);
        Collider& collider = *body.collider;
        body.dirty = false;
        body.builtShape = collider.Shape();
        body.builtScale = Abs(collider.GetTransform().LossyScale());
        body.child = MakeShape(body.builtShape, body.builtScale);
        // Bullet's basic shapes are centred on their origin. The compound carries the centre's
        // offset, so the Bullet object's pose can be the game object's own pose.
        body.shape = std::make_unique<btCompoundShape>(false, 1);
        btTransform offset = btTransform::getIdentity();
        // The centre is in object space, so it scales too: (0, 1, 0) at a Y scale of 2 sits 2
        // units up.
        offset.setOrigin(ToBullet(collider.Center() * body.builtScale));
        body.shape->addChildShape(offset, body.child.get());

        // Overlaps with a trigger are still detected, but they produce no push.
        int flags = collider.IsTrigger() ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
        if (RigidBody* rigid = WantedRigid(collider)) {
            body.rigid = rigid;
            rigid->_body = &body;
            bool kinematic = rigid->IsKinematic();
            // Bullet takes mass 0 to mean immovable, which suits a kinematic body. A dynamic one
            // gets at least 1e-4, so a mass of 0 does not freeze it.
            btScalar mass = kinematic ? 0 : std::max(rigid->Mass(), 1e-4f);
            btVector3 inertia(0, 0, 0);
            if (!kinematic) body.shape->calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, body.shape.get(), inertia);
            auto object = std::make_unique<btRigidBody>(info);
            if (kinematic) {
                flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
                // A kinematic body must not fall asleep, since its transform may move it at any
                // step.
                object->setActivationState(DISABLE_DEACTIVATION);
            }
            // Has to happen before addRigidBody, which gives the world's gravity to each dynamic
            // body without this flag.
            if (!rigid->UseGravity()) {
                object->setFlags(object->getFlags() | BT_DISABLE_WORLD_GRAVITY);
                object->setGravity(btVector3(0, 0, 0));
            }
            // Combined with the flags the constructor set rather than replacing them.
            object->setCollisionFlags(object->getCollisionFlags() | flags);
            object->setUserPointer(&body);
            btRigidBody* raw = object.get();
            body.rigidObject = raw;
            body.object = std::move(object);
            // Posed before it is added, so the broadphase gets its bounds in the right place.
            PlacePose(body, true);
            _world.addRigidBody(raw);
            // A new Bullet body is at rest; this restores the component's velocities, so a rebuild
            // in mid-flight does not stop it.
            PushVelocity(body);
        } else {
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(body.shape.get());
            object->setCollisionFlags(object->getCollisionFlags() | flags |
                                      btCollisionObject::CF_STATIC_OBJECT);
            object->setUserPointer(&body);
            body.object = std::move(object);
            PlacePose(body, true);
            // Colliders without a body do not test each other.
            _world.addCollisionObject(body.object.get(), btBroadphaseProxy::StaticFilter,
                                      btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        }
    }

    // A kinematic body keeps its previous pose between steps, so Bullet gives it the velocity that
    // moved it there and it pushes what it meets.
private:
    // With reset, the previous pose is overwritten too and the move implies no velocity. Without
    // it, a kinematic body moved 0.1 units before a 0.02 second step counts as moving at 5 units
    // per second.
    static void PlacePose(PhysicsBody& body, bool reset) {
        Transform& transform = body.collider->GetTransform();
        btTransform pose(ToBullet(transform.Rotation()), ToBullet(transform.Position()));
        body.object->setWorldTransform(pose);
        if (reset) body.object->setInterpolationWorldTransform(pose);
        body.writtenPosition = transform.Position();
        body.writtenRotation = transform.Rotation();
    }

    // A dynamic body moved by hand is teleported and woken. Refreshing the bounds lets queries
    // find the object in its new place before the next step.
    void Place(PhysicsBody& body) {
        PlacePose(body, body.Dynamic());
        if (body.Dynamic()) body.object->activate(true);
        _world.updateSingleAabb(body.object.get());
    }

    // _world keeps pointers to these four, so they are declared before it: built earlier and
    // destroyed later.
    btDefaultCollisionConfiguration _configuration;
    btCollisionDispatcher _dispatcher;
    btDbvtBroadphase _broadphase;
    btSequentialImpulseConstraintSolver _solver;
    btDiscreteDynamicsWorld _world;
    std::vector<std::unique_ptr<PhysicsBody>> _bodies;
};

namespace {
// One world per scene, while the scene has colliders. The application steps them through a
// hook that exists while any world does.
struct Worlds {
    std::map<const Scene*, std::unique_ptr<PhysicsWorld>> byScene;
    Application* hookedApplication = nullptr;
    int hook = 0;
};
Worlds& All() {
    static Worlds worlds;
    return worlds;
}

// Only looks up and never creates a world, so the result is null for a scene without enabled
// colliders.
PhysicsWorld* Find(const Scene* scene) {
    if (!scene && World::Exists()) scene = World::Current().ActiveScene();
    auto it = All().byScene.find(scene);
    return it == All().byScene.end() ? nullptr : it->second.get();
}

PhysicsWorld& Obtain(const Scene* scene) {
    Worlds& all = All();
    auto& world = all.byScene[scene];
    if (!world) world = std::make_unique<PhysicsWorld>();
    // One hook steps all worlds, so it is added once. Without an application the world is still
    // made, and a later call tries the hook again.
    if (!all.hookedApplication && Application::Exists()) {
        all.hookedApplication = &Application::Current();
        all.hook = all.hookedApplication->AddHook(FrameStage::Physics,
                                                  [] { Physics::Step(Time::FixedDeltaTime()); });
    }
    return *world;
}

// Call after each Remove. An empty world is destroyed here, so the caller's pointer must not be
// used afterwards.
void Drop(PhysicsWorld* world) {
    Worlds& all = All();
    if (!world->Empty()) return;
    std::erase_if(all.byScene, [world](auto& kv) { return kv.second.get() == world; });
    if (all.byScene.empty() && all.hookedApplication) {
        // The hooked application may be gone or replaced by now, so it is compared by address
        // before it is used.
        if (Application::Exists() && &Application::Current() == all.hookedApplication)
            all.hookedApplication->RemoveHook(all.hook);
        all.hookedApplication = nullptr;
    }
}

const PhysicsBody* BodyOf(const btCollisionObject* object) {
    return static_cast<const PhysicsBody*>(object->getUserPointer());
}

// Shared filter of both queries. Layer 3 is bit 8, so mask 0x0C lets it through; a layer outside 0
// to 31 has no bit and never matches.
bool Accepts(const btCollisionObject* object, uint32_t layerMask, bool triggers) {
    const PhysicsBody* body = object ? BodyOf(object) : nullptr;
    if (!body) return false;
    if (!(LayerMask::Of(body->collider->Layer()) & layerMask)) return false;
    return triggers || !body->collider->IsTrigger();
}

struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* query = nullptr;
    uint32_t layerMask = 0;
    std::vector<Collider*> found;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), layerMask, false);
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        // Bullet also reports points that are close but still apart; a distance of 0 or less means
        // touching or overlapping.
        if (point.getDistance() > 0) return 0;
        // The query object can come as either side of the pair.
        const btCollisionObject* other =
            a->getCollisionObject() == query ? b->getCollisionObject() : a->getCollisionObject();
        Collider* collider = BodyOf(other)->collider;
        // One pair can give several contact points, but each collider is listed once.
        if (std::find(found.begin(), found.end(), collider) == found.end()) found.push_back(collider);
        return 0;
    }
};

struct RayCallback final : btCollisionWorld::AllHitsRayResultCallback {
    RayCallback(const btVector3& from, const btVector3& to) : AllHitsRayResultCallback(from, to) {}
    uint32_t layerMask = 0;
    bool triggers = false;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), layerMask, triggers);
    }
};
}  // namespace

std::vector<Collider*> Physics::OverlapBox(Scene* scene, const Vec3& center, const Vec3& halfExtents,
                                           const Quat& rotation, uint32_t layerMask) {
    PhysicsWorld* world = Find(scene);
    if (!world) return {};
    btBoxShape shape(ToBullet(glm::max(Abs(halfExtents), Vec3(1e-4f))));
    btCollisionObject query;
    query.setCollisionShape(&shape);
    query.setWorldTransform(btTransform(ToBullet(rotation), ToBullet(center)));
    OverlapCallback callback;
    callback.query = &query;
    callback.layerMask = layerMask;
    // The query object is tested without being added to the world, so there is nothing to remove
    // afterwards.
    world->World().contactTest(&query, callback);
    return callback.found;
}

int Physics::Raycast(Scene* scene, const Vec3& origin, const Vec3& direction, std::span<RaycastHit> hits,
                     float maxDistance, uint32_t layerMask, QueryTriggers triggers) {
    PhysicsWorld* world = Find(scene);
    float length = glm::length(direction);
    // Written as negated comparisons so that NaN is rejected too. The hits buffer is left
    // untouched.
    if (!world || hits.empty() || !(length > 0) || !(maxDistance > 0)) return 0;
    // Bullet's rays have two ends; an endless ray ends far beyond any course.
    float reach = std::isfinite(maxDistance) ? maxDistance : 1e6f;
    // The direction need not be a unit vector: (0, 0, 5) with a distance of 10 ends 10 units away.
    Vec3 to = origin + direction / length * reach;
    RayCallback callback(ToBullet(origin), ToBullet(to));
    callback.layerMask = layerMask;
    callback.triggers = triggers == QueryTriggers::Collide;
    world->World().rayTest(ToBullet(origin), ToBullet(to), callback);

    // Bullet gives the hits in no useful order and in parallel arrays, so indices are sorted
    // instead. Cutting to the buffer's size after sorting keeps the nearest.
    std::vector<int> order(callback.m_collisionObjects.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return callback.m_hitFractions[a] < callback.m_hitFractions[b]; });
    int count = static_cast<int>(std::min(order.size(), hits.size()));
    for (int i = 0; i < count; ++i) {
        int k = order[i];
        hits[i].collider = BodyOf(callback.m_collisionObjects[k])->collider;
        hits[i].point = FromBullet(callback.m_hitPointWorld[k]);
        hits[i].normal = FromBullet(callback.m_hitNormalWorld[k]);
        // The fraction runs from 0 to 1 along the ray: 0.25 of a reach of 40 is 10.
        hits[i].distance = callback.m_hitFractions[k] * reach;
    }
    return count;
}

// Unlike the queries, null does not stand for the active scene here.
bool Physics::HasWorld(const Scene* scene) { return All().byScene.contains(scene); }

void Physics::Step(float deltaTime) {
    for (auto& [scene, world] : All().byScene) world->Step(deltaTime);
}

// Collider

Collider::~Collider() {
    if (_body) {
        // Read first, because Remove frees the record that holds it.
        PhysicsWorld* world = _body->world;
        world->Remove(_body);
        _body = nullptr;
        Drop(world);
    }
}

void Collider::OnEnable() {
    Scene* scene = GetGameObject().GetScene();
    // A collider without a scene gets no body, and one that already has a body keeps it.
    if (!scene || _body) return;
    _body = Obtain(scene).Add(*this);
}

void Collider::OnDisable() {
    if (!_body) return;
    PhysicsWorld* world = _body->world;
    world->Remove(_body);
    _body = nullptr;
    Drop(world);
    // Another collider of the object may become its rigid body's.
    if (auto* rigid = GetGameObject().GetComponent<RigidBody>(); rigid && !rigid->_body) rigid->Rebuild();
}

int Collider::Layer() const { return GetGameObject().Layer(); }

void Collider::SetTrigger(bool trigger) {
    _isTrigger = trigger;
    ShapeChanged();
}

void Collider::SetCenter(const Vec3& center) {
    _center = center;
    ShapeChanged();
}

void Collider::SyncTransform() {
    // Goes through Follow, so a pending rebuild happens now as well.
    if (_body) _body->world->Follow(*_body);
}

void Collider::ShapeChanged() {
    // Rebuilds at once. Without a body the new value just waits in the field until OnEnable builds
    // from it.
    if (_body) _body->world->Build(*_body);
}

// RigidBody

RigidBody::~RigidBody() {
    if (_body) {
        // The record outlives the component, so it drops its pointer and is rebuilt as a plain
        // collider at the next Follow.
        _body->rigid = nullptr;
        _body->dirty = true;
    }
}

void RigidBody::Rebuild() {
    if (_body) {
        _body->dirty = true;
        return;
    }
    // With no body yet, all enabled colliders are marked, and WantedRigid decides during their
    // builds which one takes the rigid body.
    for (Collider* collider : GetGameObject().GetComponents<Collider>())
        if (collider->_body) collider->_body->dirty = true;
}

void RigidBody::OnEnable() { Rebuild(); }

void RigidBody::OnDisable() {
    // Must come before the link is cut, since it marks the record through _body.
    Rebuild();
    if (_body) _body->rigid = nullptr;
    _body = nullptr;
}

void RigidBody::SetMass(float mass) {
    _mass = mass;
    if (_body) _body->world->Build(*_body);
}

void RigidBody::SetKinematic(bool kinematic) {
    _isKinematic = kinematic;
    if (_body) _body->world->Build(*_body);
}

void RigidBody::SetUseGravity(bool useGravity) {
    _useGravity = useGravity;
    if (_body) _body->world->Build(*_body);
}

void RigidBody::SetVelocity(const Vec3& velocity) {
    _velocity = velocity;
    if (_body) PhysicsWorld::PushVelocity(*_body);
}

void RigidBody::SetAngularVelocity(const Vec3& velocity) {
    _angularVelocity = velocity;
    if (_body) PhysicsWorld::PushVelocity(*_body);
}
