#pragma once

// Keys go to a screen reader before the window: while one is served, each key the window
// is given waits for the reader's verdict, and the toolkit gets those the reader did not
// consume, in the order they came, with the characters they typed. As in GTK, the reader
// hears of a key only once the window has acted on the one before and shown the reader
// what it did: a reader echoes the text a key typed when that text follows its key. With
// no reader, keys pass straight through.

#include <cstdint>
#include <deque>
#include <vector>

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
    // A key offered whose verdict, or whose frame, is still to come; and a key passed to
    // the toolkit in the frame being drawn.
    bool awaiting = false, passed = false;
    std::vector<int> consumed_down;  // keys whose press the reader took, their release to come
};

// Puts `on_key` and `on_char`, which call gate_key and gate_char, in front of the
// toolkit's key and character callbacks, once the backend has installed them.
void install_key_gate(KeyGate& gate, GLFWwindow* window, GLFWkeyfun on_key, GLFWcharfun on_char);
// After the window's events are taken: the next key held is offered to the reader, unless
// one is awaited.
void offer_held_keys(KeyGate& gate);
// Before a frame: the key the reader decided on goes on to the toolkit, or is dropped.
void pass_decided_keys(KeyGate& gate);
// After the frame and its tree for the reader: the key passed in it has been shown. Returns
// whether the next frames are due at once, for a key to offer or to pass.
bool end_key_frame(KeyGate& gate);
void gate_key(KeyGate& gate, int key, int scancode, int action, int mods);
void gate_char(KeyGate& gate, unsigned int character);
