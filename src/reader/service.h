#pragma once

// The screen reader's side of the window: on a system with an accessibility service
// the adapter publishes the tree there and passes back what the reader asks for. Every
// function is the interface thread's but the adapter's own thread.

#include <cstdint>
#include <string>
#include <vector>

#include "a11y/tree.h"

struct GLFWwindow;

namespace reader {

// Readies the service for `window`, and returns at once. On Linux the session bus is
// asked whether the desktop announces a screen reader, and listened to for one turned
// on later; once one is, a thread of its own serves it from then on. On Windows a
// reader's first question to the window starts the service. `wake` asks the interface
// thread for a frame.
void start_accessibility(const char* app_name, void (*wake)(), GLFWwindow* window);

// Whether a reader is served: only then are trees published and requests taken.
bool accessibility_running();

// The tree of the frame just drawn, with the window's place on the screen.
void publish_access_tree(a11y::Tree tree, float window_x, float window_y);

// What the reader asked for since the last call, in order.
std::vector<a11y::Request> take_access_requests();

// A key as the window was given it, which a reader sees before the window acts on it:
// a reader's own commands are keys, and a key it consumes is not the window's.
struct Key {
    std::uint64_t serial;  // the window's count of keys, for the verdict
    bool press;            // else a release
    int key;               // GLFW's token of the key
    int scancode;          // the system's own code of the key (X11's keycode)
    int mods;              // GLFW's modifier bits, the lock keys' among them
    std::string text;      // what the press types (UTF-8), if anything
    std::string name;      // the keyboard layout's name of a printable key
    std::uint32_t time;    // milliseconds, on a clock of the window's
};
struct KeyVerdict {
    std::uint64_t serial;
    bool consumed;
};

// Whether keys are offered to a reader first: only while one is served.
bool reader_takes_keys();
// Hands keys to the reader's listeners, in order; returns at once.
void offer_keys(std::vector<Key> keys);
// The verdicts on the keys offered, in order, as they came since the last call.
std::vector<KeyVerdict> take_key_verdicts();

}  // namespace reader
