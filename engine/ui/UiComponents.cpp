/*
 * Enters the UI component types into the registry it is given, each under a fixed string, and
 * keeps no state of its own.
 */
#include "engine/ui/UiComponents.hpp"

#include "engine/core/Authoring.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/Canvas.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/LayoutGroup.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/ScrollRect.hpp"
#include "engine/ui/Scrollbar.hpp"

void RegisterUiComponents(ComponentRegistry& registry) {
    // The names are written out, not derived from the types, so renaming a class leaves its
    // registered name as it was until the string is changed too.
    registry.Add<Button>("Button");
    registry.Add<Canvas>("Canvas");
    registry.Add<RectMask>("RectMask");
    registry.Add<FadeGroup>("FadeGroup");
    registry.Add<Image>("Image");
    registry.Add<RawImage>("RawImage");
    registry.Add<Label>("Label");
    registry.Add<VerticalLayoutGroup>("VerticalLayoutGroup");
    registry.Add<HorizontalLayoutGroup>("HorizontalLayoutGroup");
    registry.Add<RectTransform>("RectTransform");
    registry.Add<ScrollRect>("ScrollRect");
    registry.Add<Scrollbar>("Scrollbar");
}
