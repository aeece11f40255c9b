#include "key_gate.h"

#include <chrono>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace {

std::uint32_t milliseconds_now()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A key that waited reaches the toolkit later than it came: the backend would take the
// modifiers' state as it is now, so they go in as the key found them, and those the
// backend adds are taken out again.
void pass_key(KeyGate& gate, const KeyGate::Held& held)
{
    const reader::Key& k = held.key;
    bool down = held.action != GLFW_RELEASE;
    auto modifier = [&](int bit, int left, int right) { return k.key == left || k.key == right ? down : (k.mods & bit) != 0; };
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, modifier(GLFW_MOD_CONTROL, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL));
    io.AddKeyEvent(ImGuiMod_Shift, modifier(GLFW_MOD_SHIFT, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT));
    io.AddKeyEvent(ImGuiMod_Alt, modifier(GLFW_MOD_ALT, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT));
    io.AddKeyEvent(ImGuiMod_Super, modifier(GLFW_MOD_SUPER, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER));
    ImVector<ImGuiInputEvent>& queue = GImGui->InputEventsQueue;
    int from = queue.Size;
    gate.toolkit_key(gate.window, k.key, k.scancode, held.action, k.mods);
    for (int i = queue.Size - 1; i >= from; --i) {
        ImGuiKey key = queue[i].Type == ImGuiInputEventType_Key ? queue[i].Key.Key : ImGuiKey_None;
        if ((key & ImGuiMod_Mask_) != 0) queue.erase(&queue[i]);
    }
}

}  // namespace

void install_key_gate(KeyGate& gate, GLFWwindow* window, GLFWkeyfun on_key, GLFWcharfun on_char)
{
    gate.window = window;
    // Num Lock's state tells the keypad's keys apart, as a reader binds them.
    glfwSetInputMode(window, GLFW_LOCK_KEY_MODS, GLFW_TRUE);
    gate.toolkit_key = glfwSetKeyCallback(window, on_key);
    gate.toolkit_char = glfwSetCharCallback(window, on_char);
}

void gate_key(KeyGate& gate, int key, int scancode, int action, int mods)
{
    if (gate.held.empty() && !reader::reader_takes_keys()) {
        gate.toolkit_key(gate.window, key, scancode, action, mods);
        return;
    }
    KeyGate::Held held{true, action, {++gate.serial, action != GLFW_RELEASE, key, scancode, mods, {}, {}, milliseconds_now()}};
    if (const char* name = glfwGetKeyName(key, scancode)) held.key.name = name;
    gate.held.push_back(std::move(held));
}

void gate_char(KeyGate& gate, unsigned int character)
{
    if (gate.held.empty() && !reader::reader_takes_keys()) {
        gate.toolkit_char(gate.window, character);
        return;
    }
    // The window is told a key's characters right after the key itself.
    if (!gate.held.empty()) {
        KeyGate::Held& last = gate.held.back();
        if (last.is_key && last.action != GLFW_RELEASE && !last.offered && last.characters[1] == 0) {
            last.characters[last.characters[0] == 0 ? 0 : 1] = character;
            append_utf8(last.key.text, character);
            return;
        }
    }
    KeyGate::Held held{false, 0, {}};
    held.characters[0] = character;
    held.offered = held.decided = true;
    gate.held.push_back(std::move(held));
}

void offer_held_keys(KeyGate& gate)
{
    std::vector<reader::Key> keys;
    for (KeyGate::Held& held : gate.held) {
        if (held.offered) continue;
        held.offered = true;
        keys.push_back(held.key);
    }
    reader::offer_keys(std::move(keys));
}

bool pass_decided_keys(KeyGate& gate)
{
    for (const reader::KeyVerdict& verdict : reader::take_key_verdicts()) {
        for (KeyGate::Held& held : gate.held) {
            if (!held.is_key || held.key.serial != verdict.serial) continue;
            held.decided = true;
            held.consumed = verdict.consumed;
        }
    }
    // One key a frame: keys that waited come together, and the toolkit takes a modifier's
    // release in the same frame as the key pressed before it, so that Ctrl+Tab would be
    // a Tab. A key typed at the window's pace comes a frame apart anyway.
    while (!gate.held.empty() && gate.held.front().decided) {
        KeyGate::Held held = std::move(gate.held.front());
        gate.held.pop_front();
        if (held.consumed) continue;  // the reader's, with what it would have typed
        if (held.is_key) pass_key(gate, held);
        for (std::uint32_t c : held.characters) {
            if (c != 0) gate.toolkit_char(gate.window, c);
        }
        break;
    }
    return !gate.held.empty() && gate.held.front().decided;
}
