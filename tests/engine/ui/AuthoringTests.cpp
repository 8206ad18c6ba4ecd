/*
 * Builds UI objects from JSON templates and checks them the way game code would use them: objects
 * are found by a path of names below the root, and components are then read or driven through
 * UiQuery and their own methods. One test takes a whole form from closed to open and clicks it.
 * The other feeds in faulty templates and checks that the error says where the mistake is.
 */
#include <gtest/gtest.h>

#include "engine/ui/Button.hpp"
#include "engine/ui/FadeGroup.hpp"
#include "engine/ui/Image.hpp"
#include "engine/ui/Label.hpp"
#include "engine/ui/UiQuery.hpp"
#include "tests/engine/ui/UiFixture.hpp"

namespace {
using UiAuthoringTest = UiTest;

TEST_F(UiAuthoringTest, AFormIsAuthoredAsATemplateAndDrivenByPath) {
    // The form starts closed: its group has alpha 0 and is not interactable, and both apply to the
    // button nested below it. The texts for enums and colours come in several notations, such as
    // the hex string of the image and the number array of the button.
    GameObject* form = FromJson(R"({
      "name": "Settings",
      "components": [{"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
      "children": [{
        "name": "Group",
        "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          {"type": "FadeGroup", "alpha": 0, "interactable": false}],
        "children": [{
          "name": "Close",
          "components": [
            {"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0],
             "anchoredPosition": [0, 160], "sizeDelta": [480, 140]},
            {"type": "Image", "sprite": "button", "imageType": "Sliced", "color": "#3BB273FF"},
            {"type": "Button", "pressedColor": [0.8, 0.8, 0.8, 1]}],
          "children": [{
            "name": "Text",
            "components": [
              {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
              {"type": "Label", "text": "Close", "fontSize": 56, "alignment": "Center",
               "verticalAlignment": "Midline", "font": "DejaVuSans-Bold"}]}]},
          {"name": "Meter", "components": [{"type": "RectTransform"},
            {"type": "Image", "fillMethod": "Radial360", "fillOrigin": "Top", "fillClockwise": false,
             "fillAmount": 0.75}]}]
      }]
    })",
                                canvasObject);
    int clicks = 0;
    // Paths start below the object they are asked of, so the form's own name, Settings, is not
    // part of them.
    GameObject* close = form->Find("Group/Close");
    close->GetComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
    EXPECT_EQ(UiQuery::Text(*form->Find("Group/Close/Text")), "Close");
    EXPECT_EQ(form->Find("Group/Close/Text")->GetComponent<Label>()->GetVerticalAlignment(),
              VerticalAlignment::Midline);
    EXPECT_EQ(form->Find("Group/Meter")->GetComponent<Image>()->GetFillMethod(), FillMethod::Radial360);
    // The template names no target graphic, so the button has to pick the image on its own object.
    EXPECT_EQ(close->GetComponent<Button>()->TargetGraphic(), close->GetComponent<Image>());
    EXPECT_FALSE(UiQuery::IsVisible(*close));
    // The refused click must not reach the listener either: the count of 1 at the end allows for
    // the later click alone.
    EXPECT_EQ(UiQuery::Click(*form, "Group/Close"), ClickResult::NotInteractable);
    FadeGroup* group = form->Find("Group")->GetComponent<FadeGroup>();
    // Visibility and input are separate switches. Raising alpha shows the button, and making the
    // group interactable lets clicks through, so opening a form takes both.
    group->SetAlpha(1);
    group->SetInteractable(true);
    EXPECT_EQ(UiQuery::Opacity(*close), 1);
    EXPECT_EQ(UiQuery::Click(*form, "Group/Close"), ClickResult::Clicked);
    EXPECT_EQ(clicks, 1);
}

// Each template holds one mistake: an unknown enum name, a reference to an object that does not
// exist, or an unknown key in a nested block. Labels take Center for their alignment, so Middle is
// rejected rather than guessed at.
TEST_F(UiAuthoringTest, AuthoringMistakesNameTheKey) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Messages begin with the path to the value, with components counted from 0. The last case
    // checks only the tail of its path, from padding on.
    for (const Case& c : {
             Case{R"({"components":[{"type":"Image","fillMethod":"Diagonal"}]})",
                  "/components/0/fillMethod: unknown name"},
             Case{R"({"components":[{"type":"Label","alignment":"Middle"}]})",
                  "/components/0/alignment: unknown name"},
             Case{R"({"components":[{"type":"ScrollRect","content":"Nowhere"}]})",
                  "/components/0/content: no object"},
             Case{R"({"components":[{"type":"VerticalLayoutGroup","padding":{"middle":3}}]})",
                  "/padding/middle: unknown field"},
         }) {
        try {
            FromJson(c.json, canvasObject);
            // Reached only when loading did not throw, so a mistake that is accepted silently
            // fails the test.
            ADD_FAILURE() << c.json;
        } catch (const AssetError& e) {
            // A search rather than a comparison, as the message may carry more text around the
            // path and reason.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
}  // namespace
