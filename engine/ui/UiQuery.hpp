#pragma once
#include <string>
#include <string_view>

class GameObject;

// What a scripted click found, so a failing test can say why nothing happened.
enum class ClickResult {
    Clicked,
    NotFound,         // no element at the path
    NotAButton,       // the element has no button
    Inactive,         // the element is not active in the tree
    NotInteractable,  // the button or a fade group above it is not interactable
    Covered,          // something else is on top at the button's centre
    OffScreen,        // the button's centre lies outside the screen
};
const char* ToString(ClickResult result);

// Drives and reads UI trees from tests and bots, the way a player sees them.
class UiQuery {
public:
    // Presses and releases the pointer at the centre of the element at `path` below `root`, so
    // the click goes through hit testing as a player's would.
    static ClickResult Click(GameObject& root, std::string_view path);
    static ClickResult Click(GameObject& element);
    // Active in the tree and drawn with some opacity.
    static bool IsVisible(const GameObject& element);
    // The product of the fade groups' opacities on and above the element.
    static float Opacity(const GameObject& element);
    // The label's text on the element (tags included); empty when it has no label.
    static std::string Text(const GameObject& element);
};
