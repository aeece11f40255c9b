#include "reader/key_gate.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/toolkit_internals.h"

namespace {

std::uint32_t milliseconds_now()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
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
    ui::queue_key_without_its_modifiers([&] { gate.toolkit_key(gate.window, k.key, k.scancode, held.action, k.mods); });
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
    // A release goes where its press went: the reader hears it, but the window does not
    // wait for its verdict, or the toolkit would take a key held for the round trip for
    // one held down, and repeat it.
    if (action == GLFW_RELEASE) {
        held.decided = true;
        auto taken = std::find(gate.consumed_down.begin(), gate.consumed_down.end(), key);
        if (taken != gate.consumed_down.end()) {
            gate.consumed_down.erase(taken);
            held.consumed = true;
        }
    }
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
            last.key.text += ui::utf8_of(character);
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
    if (gate.awaiting) return;
    std::vector<reader::Key> keys;
    for (KeyGate::Held& held : gate.held) {
        if (held.offered) continue;
        held.offered = true;
        keys.push_back(held.key);
        if (held.key.press) {
            gate.awaiting = true;
            break;
        }
    }
    reader::offer_keys(std::move(keys));
}

void pass_decided_keys(KeyGate& gate)
{
    for (const reader::KeyVerdict& verdict : reader::take_key_verdicts()) {
        for (KeyGate::Held& held : gate.held) {
            if (!held.is_key || !held.key.press || held.key.serial != verdict.serial) continue;
            held.decided = true;
            held.consumed = verdict.consumed;
        }
    }
    // Characters that came without a key go on as they come; a key one a frame, so that
    // its text is in the frame's tree before the reader hears the next.
    while (!gate.held.empty() && gate.held.front().decided) {
        KeyGate::Held held = std::move(gate.held.front());
        gate.held.pop_front();
        if (held.is_key && held.consumed) {
            // The reader's, with what it would have typed, and its release with it.
            if (held.key.press) {
                gate.awaiting = false;
                auto release = std::find_if(gate.held.begin(), gate.held.end(), [&](const KeyGate::Held& later) {
                    return later.is_key && !later.key.press && later.key.key == held.key.key;
                });
                if (release != gate.held.end()) release->consumed = true;
                else gate.consumed_down.push_back(held.key.key);
            }
            continue;
        }
        if (held.is_key) pass_key(gate, held);
        for (std::uint32_t c : held.characters) {
            if (c != 0) gate.toolkit_char(gate.window, c);
        }
        if (held.is_key) {
            gate.passed = held.key.press;  // the press awaited; a release was not
            return;
        }
    }
}

bool end_key_frame(KeyGate& gate)
{
    if (gate.passed) gate.passed = gate.awaiting = false;
    // A key to offer, or one decided: frames go on. A verdict to come wakes the loop.
    return !gate.held.empty() && (!gate.awaiting || gate.held.front().decided);
}
