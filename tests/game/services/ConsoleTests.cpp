/*
 * Exercises the console without drawing it: the text it collects, the one command it knows and the
 * gestures that toggle it. Logging, Execute and SetShown take effect at once, while keys and
 * fingers are queued and act when a frame runs. The fixture installs input before it instantiates
 * the console and then runs a first frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Log.hpp"
#include "engine/input/Input.hpp"
#include "game/services/Console.hpp"
#include "tests/game/ui/FormsFixture.hpp"

namespace {
// The shipped Console object in the headless game, with input installed; it collects the log
// and follows the fingers as in a window, and draws nothing.
class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        Input::Install();
        console = Instantiate(*Game::RootObjectTemplate("Console"))->GetComponent<Console>();
        game.app.RunFrame();
    }
    // Events passed together are handled in the same frame, so the grouping of a test's calls
    // decides which touches count as simultaneous.
    void Frame(std::vector<InputEvent> events) {
        for (const InputEvent& e : events) Input::Enqueue(e);
        game.app.RunFrame();
    }

    TempDir dir;
    Game game{dir};
    Console* console = nullptr;
};

InputEvent Down(int finger) { return InputEvent::FingerDown(finger, {100.0f * finger, 300}); }
InputEvent Up(int finger) { return InputEvent::FingerUp(finger, {100.0f * finger, 300}); }
InputEvent Moved(int finger) { return InputEvent::FingerMoved(finger, {100.0f * finger + 5, 320}); }
}  // namespace

TEST_F(ConsoleTest, CollectsEveryLogLineWithItsTypeAndKeepsItWhileHidden) {
    EXPECT_FALSE(console->Shown());
    // Drops whatever start-up has logged, so the text can be compared exactly.
    console->Execute("clear");
    Log::Info("race running");
    Log::Warning("slow frame");
    Log::Error("no server");
    EXPECT_EQ(console->Log(), "Log: race running\nWarning: slow frame\nError: no server\n");
    console->SetShown(true);
    console->SetShown(false);
    EXPECT_EQ(console->Log(), "Log: race running\nWarning: slow frame\nError: no server\n");
}

// A game left running keeps the newest part of its log, cut at whole lines.
TEST_F(ConsoleTest, KeepsTheNewestLinesOnceTheLogOutgrowsItsRoom) {
    console->Execute("clear");
    const std::string line(99, 'x');
    // A stored line takes 105 bytes: 5 for "Log: ", 99 for the text and 1 for the line break. The
    // loop therefore logs at least twice the limit and forces the console to cut.
    for (size_t i = 0; i * 105 < 2 * Console::MaxLogBytes; ++i) Log::Info("{}", line);
    Log::Warning("the newest");
    const std::string& log = console->Log();
    EXPECT_LE(log.size(), Console::MaxLogBytes);
    EXPECT_GE(log.size(), Console::MaxLogBytes / 2);
    // "Warning: the newest" and its line break make 20 bytes, so the match must be the very end of
    // the log.
    EXPECT_EQ(log.rfind("Warning: the newest\n"), log.size() - 20);
    EXPECT_EQ(log.substr(0, 5), "Log: ") << "the first line kept is whole";
}

TEST_F(ConsoleTest, OnlyTheWordClearClearsTheLog) {
    struct Case {
        const char* command;
        bool clears;
    };
    // Leading blanks are skipped, case is ignored and the first word alone decides: "CLEAR   and
    // some   more words" clears, while "clears" and "un clear" do not.
    for (Case c : {Case{"clear", true}, Case{"CLEAR   and some   more words", true}, Case{"   Clear", true},
                   Case{"clears", false}, Case{"", false}, Case{"     ", false}, Case{"help", false},
                   Case{"un clear", false}}) {
        Log::Info("a line");
        console->Execute(c.command);
        EXPECT_EQ(console->Log().empty(), c.clears) << '"' << c.command << '"';
        // Empties the log after the cases that kept their line, so the next case starts afresh.
        console->Execute("clear");
    }
}

TEST_F(ConsoleTest, ThreeFingersWithOneJustDownToggleItAndTwoNever) {
    Frame({Down(1), Down(2)});
    EXPECT_FALSE(console->Shown()) << "two fingers";
    Frame({Moved(1), Moved(2)});
    EXPECT_FALSE(console->Shown());
    Frame({Down(3)});
    EXPECT_TRUE(console->Shown()) << "a third finger touching down";
    Frame({Moved(1), Moved(2), Moved(3)});
    EXPECT_TRUE(console->Shown()) << "three fingers held without a new one do nothing";
    // The finger is lifted in a frame of its own, so that touching down again counts as new while
    // the other two are still held.
    Frame({Up(3)});
    Frame({Down(3)});
    EXPECT_FALSE(console->Shown()) << "a third finger down again hides it";
    Frame({Up(1), Up(2), Up(3)});
    Frame({Down(1), Down(2), Down(3)});
    EXPECT_TRUE(console->Shown()) << "three fingers touching down together";
}

TEST_F(ConsoleTest, TheBackquoteKeyShowsAndHidesIt) {
    // The console starts hidden and a press flips it, giving true, false, true; the release in
    // between leaves it as it is.
    for (bool shown : {true, false, true}) {
        Frame({InputEvent::KeyPressed(Key::Backquote)});
        EXPECT_EQ(console->Shown(), shown);
        Frame({InputEvent::KeyReleased(Key::Backquote)});
        EXPECT_EQ(console->Shown(), shown);
    }
}
