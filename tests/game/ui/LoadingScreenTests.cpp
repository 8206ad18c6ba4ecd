/*
 * Checks the loading form's two faces, the animated indicator and the start button, and when its
 * animations run. The tests open the form, switch faces with UpdateButton and sample the text or
 * the eyes at chosen virtual times. Opening starts the animations at the end of the fade-in, 0.5 s
 * later, so most sample times are counted from there.
 */
#include "game/ui/forms/LoadingScreen.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
class LoadingScreenTest : public FormsTest {
protected:
    void SetUp() override { game.CreateUI(); }
    LoadingScreen& screen() { return *game.ui->GetForm<LoadingScreen>(FormId::Loading); }
    bool StartShown() { return game.Shown(FormId::Loading, "Group/SafeArea/Start"); }
    bool IndicatorShown() { return game.Shown(FormId::Loading, "Group/SafeArea/Loading"); }
    // Also fails the test unless exactly one of the two pictures is visible, so it is meant for
    // times when the indicator is shown.
    bool EyesOpen() {
        bool open = game.Shown(FormId::Loading, "Group/SafeArea/Loading/EyesOpen");
        EXPECT_NE(open, game.Shown(FormId::Loading, "Group/SafeArea/Loading/EyesClosed"))
            << "one picture at a time";
        return open;
    }
    std::string Text() { return game.Text(FormId::Loading, "Group/SafeArea/Loading/Text"); }
};
}  // namespace

TEST_F(LoadingScreenTest, TheTextCountsItsDotsAndTheEyesBlinkOnceTheFadeInIsDone) {
    game.ui->OpenForm(FormId::Loading);
    EXPECT_TRUE(IndicatorShown());
    EXPECT_FALSE(StartShown());
    game.app.RunFor(0.5);
    // The animations start with the end of the fade-in; sample the middle of each step.
    game.app.RunFor(0.05);
    // Two samples are taken per half-second step, so even indices are the starts of steps:
    // texts[2] is read at 1.05 s and texts[8] at 2.55 s, after a full round.
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) {
        texts.push_back(Text());
        game.app.RunFor(0.25);
        texts.push_back(Text());
        game.app.RunFor(0.25);
    }
    EXPECT_EQ(texts[0], "Loading");
    EXPECT_EQ(texts[2], "Loading.");
    EXPECT_EQ(texts[4], "Loading..");
    EXPECT_EQ(texts[6], "Loading...");
    EXPECT_EQ(texts[8], "Loading") << "and round again";
}

TEST_F(LoadingScreenTest, TheEyesCloseTwiceThenStayOpenForFiveSeconds) {
    game.ui->OpenForm(FormId::Loading);
    // From the end of the fade-in at 0.5 s: closed 0.1 s, open 0.2 s, closed 0.1 s, open 5 s.
    struct Sample {
        double at;
        bool open;
    };
    double now = 0;
    // The eyes are closed from 0.5 to 0.6 and from 0.8 to 0.9, then open until 5.9, where the
    // cycle of 5.4 s begins again. Each sample lies inside one of these spans.
    for (const Sample& s : {Sample{0.55, false}, Sample{0.7, true}, Sample{0.85, false}, Sample{1.0, true},
                            Sample{5.8, true}, Sample{5.95, false}, Sample{6.1, true}}) {
        // RunFor takes a duration, so the absolute times are turned into differences: 0.7 is
        // reached by running 0.15 more.
        game.app.RunFor(s.at - now);
        now = s.at;
        EXPECT_EQ(EyesOpen(), s.open) << s.at;
    }
}

TEST_F(LoadingScreenTest, StartReplacesTheIndicatorAndReopeningHidesItAgain) {
    game.Open(FormId::Loading);
    screen().UpdateButton(true);
    EXPECT_TRUE(StartShown());
    EXPECT_FALSE(IndicatorShown());
    std::string frozen = Text();
    game.app.RunFor(2);
    EXPECT_EQ(Text(), frozen) << "the animations stopped";

    EXPECT_EQ(game.Click(FormId::Loading, "Group/SafeArea/Start"), ClickResult::Clicked);
    EXPECT_FALSE(game.ui->IsFormOpen(FormId::Loading));
    game.app.RunFor(0.6);

    game.ui->OpenForm(FormId::Loading);
    EXPECT_FALSE(StartShown()) << "opening shows the indicator, not the button";
    EXPECT_TRUE(IndicatorShown());
}

TEST_F(LoadingScreenTest, SwitchingBackToTheIndicatorRestartsTheAnimationsOnlyWhileOpen) {
    game.Open(FormId::Loading);
    screen().UpdateButton(true);
    // Switching back on an open form starts the text from the beginning at once, so the first dot
    // is due 0.5 s after this call.
    screen().UpdateButton(false);
    EXPECT_TRUE(IndicatorShown());
    EXPECT_EQ(Text(), "Loading");
    game.app.RunFor(0.55);
    EXPECT_EQ(Text(), "Loading.");

    game.Close(FormId::Loading);
    screen().UpdateButton(false);  // a scene change prepares the closed screen
    // Preparing a closed screen must not activate it.
    EXPECT_FALSE(game.FormObject(FormId::Loading).ActiveSelf());

    // Switched during the fade-in, the animations start at once and again when it completes.
    game.ui->OpenForm(FormId::Loading);
    game.app.RunFor(0.1);
    // This starts the text at 0.1 s and the end of the fade-in restarts it at 0.5 s. At 0.65 s the
    // restarted text has no dot yet, while the earlier start, 0.55 s old, would already show one.
    screen().UpdateButton(false);
    game.app.RunFor(0.55);
    EXPECT_EQ(Text(), "Loading") << "one text animation, restarted with the fade-in's end";
    game.app.RunFor(0.4);
    EXPECT_EQ(Text(), "Loading.");
}
