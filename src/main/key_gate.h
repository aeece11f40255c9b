#pragma once

// Keys go to a screen reader before the window: while one is served, each key the window
// is given waits for the reader's verdict, and the toolkit gets those the reader did not
// consume, in the order they came, with the characters they typed. With no reader, keys
// pass straight through.

#include <cstdint>
#include <deque>

#include <GLFW/glfw3.h>

#include "reader/service.h"

struct KeyGate {
    GLFWwindow* window = nullptr;
    // The toolkit backend's callbacks, which the gate stands in front of.
    GLFWkeyfun toolkit_key = nullptr;
    GLFWcharfun toolkit_char = nullptr;
    struct Held {
        bool is_key;  // else a character with no key of its own
        int action;   // a key's GLFW action
        reader::Key key;
        std::uint32_t characters[2] = {};  // what it typed, as the window was told
        bool offered = false, decided = false, consumed = false;
    };
    std::deque<Held> held;
    std::uint64_t serial = 0;
};

// Puts `on_key` and `on_char`, which call gate_key and gate_char, in front of the
// toolkit's key and character callbacks, once the backend has installed them.
void install_key_gate(KeyGate& gate, GLFWwindow* window, GLFWkeyfun on_key, GLFWcharfun on_char);
// After the window's events are taken: the keys held since are offered to the reader.
void offer_held_keys(KeyGate& gate);
// Before a frame: the next key the reader decided on goes on to the toolkit, or is
// dropped. Returns whether more are decided, for the frames after.
bool pass_decided_keys(KeyGate& gate);
void gate_key(KeyGate& gate, int key, int scancode, int action, int mods);
void gate_char(KeyGate& gate, unsigned int character);
