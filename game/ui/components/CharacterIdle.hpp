#pragma once
#include <string>
#include <string_view>

#include "engine/core/Component.hpp"
#include "engine/math/Math.hpp"

// The idle moves of a menu character, played on its own transform around where it was authored:
// "Idle1" breathes (the move it always falls back to), "Idle2" hops, "Idle3" looks around. The
// menu scene fires them by name, the way an animator takes its triggers.
class CharacterIdle final : public Behaviour {
public:
    // Starts the move of that name; other names are ignored.
    void SetTrigger(std::string_view name);
    // The move playing now ("Idle1" once a hop or a look has ended).
    const std::string& Playing() const { return _playing; }
    // How many moves were fired, for telling a character that kept its move from one started anew.
    int Triggers() const { return _triggers; }

    static constexpr float BreathSeconds = 1.6f;
    static constexpr float HopSeconds = 0.6f;
    static constexpr float LookSeconds = 1.6f;

protected:
    void Awake() override;
    void Update() override;

private:
    Vec3 _restPosition;
    Vec3 _restScale{1, 1, 1};
    Vec3 _restEuler;
    std::string _playing = "Idle1";
    float _time = 0;  // seconds into the move playing
    float _breath = 0;
    int _triggers = 0;
};
