/*
 * Collects the application's log into a bounded string and draws it with a command line over the
 * game. OnEnable registers two callbacks, one receiving log messages and one drawing the panel,
 * and OnDisable removes both. The log is gathered while the component is enabled, whether or not
 * the console is shown. Update and SetShown change the visibility, and Draw acts on it, passing
 * typed lines to Execute.
 */
#include "game/services/Console.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "base/Log.hpp"
#include "engine/input/Input.hpp"
#include "engine/render/DebugGui.hpp"

namespace {
constexpr int FingersToToggle = 3;
const ImVec4 Background{0, 0, 0, 0.65f};
const ImVec4 White{1, 1, 1, 1};

// The backquote toggles the console; typed into the command line it would only be noise.
int DropBackquote(ImGuiInputTextCallbackData* data) { return data->EventChar == '`' ? 1 : 0; }

// A text block on the console's background, word-wrapped inside its content offset.
void TextBox(const char* id, ImVec2 at, ImVec2 size, const std::string& text, bool scroll) {
    ImGui::SetCursorPos(at);
    // Without AlwaysUseWindowPadding, ImGui ignores the window padding of a child that has no
    // border, and the text would touch the edges.
    ImGui::BeginChild(id, size, false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding |
                          (scroll ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoScrollbar));
    ImGui::PushTextWrapPos(0);
    // Takes the text as it is, so a percent sign in a log message is not read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    // Needed whatever BeginChild returned, as ImGui requires the pair to match.
    ImGui::EndChild();
}
}  // namespace

void Console::Awake() {
    Instance = this;
    show = false;
}

void Console::OnEnable() {
    Ref<Console> self = this;
    _logSubscription = Log::Subscribe([self](LogType type, const std::string& message) {
        Console* console = self.Get();
        if (!console) return;
        console->debug += LogTypeName(type);
        console->debug += ": ";
        console->debug += message;
        console->debug += '\n';
        // Down to three quarters at a line's start, so the cut happens once in many lines.
        if (console->debug.size() > MaxLogBytes) {
            // With a limit of 262144 bytes, keep is 196608. A log of 262200 bytes is searched from
            // offset 65592, and everything up to the next newline goes. Each message ends in a
            // newline, so one is found; if it is only the last, the log becomes empty.
            const size_t keep = MaxLogBytes * 3 / 4;
            size_t cut = console->debug.find('\n', console->debug.size() - keep);
            console->debug.erase(0, cut == std::string::npos ? console->debug.size() : cut + 1);
        }
    });
    _panel = DebugGui::AddPanel([self] {
        if (Console* console = self.Get()) console->Draw();
    });
}

void Console::OnDisable() {
    Log::Unsubscribe(_logSubscription);
    DebugGui::RemovePanel(_panel);
    // Zero marks both ids as unused; OnEnable obtains new ones. The collected text stays.
    _logSubscription = _panel = 0;
}

void Console::Update() {
    // On the desktop the backquote key stands in for the fingers, so it also hides a shown
    // console, as a backquote typed at it does on a phone with a keyboard.
    if (!Input::MultiFingerTapDown(FingersToToggle)) return;
    show = !show;
    setFocusPending = true;
}

void Console::SetShown(bool shown) {
    // Focus is requested only on the change from hidden to shown, so repeated calls with true do
    // not pull it back to the command line.
    if (shown && !show) setFocusPending = true;
    show = shown;
}

void Console::Execute(const std::string& command) {
    std::string lower = command;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::vector<std::string> words;
    std::istringstream pieces(lower);
    // Repeated separators yield empty pieces, which are dropped: "  CLEAR  now" becomes "clear"
    // and "now".
    for (std::string word; std::getline(pieces, word, separator);)
        if (!word.empty()) words.push_back(word);
    if (words.empty()) return;
    if (words[0] == "clear") debug.clear();
}

void Console::Draw() {
    if (!show) return;
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const float width = screen.x;
    ImGui::SetNextWindowPos({0, 0});
    // With no log the window is 160 pixels high, for the command row and the output row. With one
    // it is 970, the log box starting at 170 and being 800 high, but never more than the screen.
    ImGui::SetNextWindowSize({width, std::min(screen.y, debug.empty() ? 2 * height : 170 + 800)});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // The content offset (5, 5); the line's own height centres the text in the 80-pixel row.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {5, (height - ImGui::GetFontSize()) / 2});
    ImGui::PushStyleColor(ImGuiCol_Text, White);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, Background);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, Background);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, Background);
    ImGui::PushStyleColor(ImGuiCol_Button, Background);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4{0.2f, 0.2f, 0.2f, 0.65f});
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4{0.35f, 0.35f, 0.35f, 0.65f});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, Background);
    ImGui::Begin("Console", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);

    ImGui::SetCursorPos({0, 0});
    if (setFocusPending) {
        // Applies to the next widget, so it must stay directly before the input field. The flag is
        // cleared at once, or the field would take the focus in every frame.
        ImGui::SetKeyboardFocusHere();
        setFocusPending = false;
    }
    // The row is divided from the right: on a 1280-pixel display the field takes 980, EXECUTE 200
    // and HIDE 100.
    ImGui::SetNextItemWidth(width - 300);
    const bool entered = ImGui::InputText(
        "##input", &input, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCharFilter,
        DropBackquote);
    ImGui::SetCursorPos({width - 300, 0});
    // Unlike Enter, the button leaves the typed line and the console as they are. A "clear" run
    // here already removes the log box from this frame.
    if (ImGui::Button("EXECUTE", {200, height})) Execute(input);
    ImGui::SetCursorPos({width - 100, 0});
    // Drawing still runs to the end, so that the pushes and pops below stay balanced.
    if (ImGui::Button("HIDE", {100, height})) show = false;

    // Pushed after Begin, so it pads only the text boxes while the outer window keeps its zero
    // padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {5, 5});
    TextBox("output", {0, height}, {width, height}, output, false);
    if (!debug.empty()) TextBox("debug", {0, 170}, {width, 800}, debug, true);
    ImGui::PopStyleVar();

    ImGui::End();
    // The counts must match the eight colours and six style variables pushed before Begin; change
    // them together.
    ImGui::PopStyleColor(8);
    ImGui::PopStyleVar(6);

    // Handled once the frame's widgets are finished, so the field's text is not emptied while they
    // are being drawn.
    if (entered) {
        Execute(input);
        input.clear();
        output.clear();
        show = false;
    }
}
