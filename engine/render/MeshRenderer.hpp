#pragma once
#include <boost/describe/class.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/Mesh.hpp"

// Draws a mesh at its object's transform with its own material. The mesh is authored by name
// (a primitive such as "Box" or an authored "meshes/Name"); an unknown name fails at load.
class MeshRenderer final : public Behaviour {
public:
    // Every enabled renderer, in the order they were enabled.
    static const std::vector<MeshRenderer*>& All();
    ~MeshRenderer() override;

    const std::shared_ptr<const Mesh>& GetMesh() const { return _mesh.mesh; }
    void SetMesh(std::shared_ptr<const Mesh> mesh) { _mesh.mesh = std::move(mesh); }
    // The renderer's own material: changing it changes this renderer only.
    Material& GetMaterial() { return _material; }
    const Material& GetMaterial() const { return _material; }

    // The authored mesh reference, resolved when the template is read.
    struct MeshRef {
        std::shared_ptr<const Mesh> mesh;
    };

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    MeshRef _mesh;
    Material _material;

    BOOST_DESCRIBE_CLASS(MeshRenderer, (), (), (), (_mesh, _material))
};

// The scene's sun: light along the object's forward direction, plus an ambient colour that lifts
// the faces turned away from it. The renderer uses the first enabled one, or a default sun.
class DirectionalLight final : public Behaviour {
public:
    static DirectionalLight* Main();
    ~DirectionalLight() override;
    Color color = Color::White();
    float intensity = 1;
    Color ambient{0.45f, 0.45f, 0.5f, 1};

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    BOOST_DESCRIBE_CLASS(DirectionalLight, (), (color, intensity, ambient), (), ())
};
