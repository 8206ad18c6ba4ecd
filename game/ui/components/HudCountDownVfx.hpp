#pragma once
#include <boost/describe/class.hpp>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Ref.hpp"
#include "engine/ui/Label.hpp"

// A countdown that plays by itself from the moment its object is made: "3" grows in, "2" and
// "1" follow with a swell and a punch, and "GO!" punches and shakes; "3" shows at 0 seconds,
// "2" at 1, "1" at 2.5 and "GO!" at 3.5. The child text is a copy of the parent's (a shadow,
// say) that always reads the same; only the parent moves.
class HudCountDownVfx final : public Behaviour {
public:
    static constexpr const char* Go = "GO!";
    // When "GO!" shows, from the object's creation.
    static constexpr float GoSeconds = 3.5f;

protected:
    void Awake() override;

private:
    void SetTexts(const std::string& text);
    void CountFromTwo();
    void ShowGo();

    Ref<Label> parentText;
    Ref<Label> childText;

    BOOST_DESCRIBE_CLASS(HudCountDownVfx, (), (), (), (parentText, childText))
};
