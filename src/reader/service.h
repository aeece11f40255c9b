#pragma once

// The screen reader's side of the window: on a system with an accessibility service
// the adapter publishes the tree there and passes back what the reader asks for. Every
// function is the interface thread's but the adapter's own thread.

#include <vector>

#include "a11y/tree.h"

namespace reader {

// Checks, on a thread of its own, whether the desktop announces a screen reader, and if
// it does, starts the accessibility service on that thread; returns at once. `wake`
// asks the interface thread for a frame.
void start_accessibility(const char* app_name, void (*wake)());

// Checks again, as at the start, unless a reader is served or a check is under way:
// a reader turned on after the wallet started is found when the window is next
// given the keyboard.
void check_for_screen_reader();

// Whether a reader is served: only then are trees published and requests taken.
bool accessibility_running();

// The tree of the frame just drawn, with the window's place on the screen.
void publish_access_tree(a11y::Tree tree, float window_x, float window_y);

// What the reader asked for since the last call, in order.
std::vector<a11y::Request> take_access_requests();

}  // namespace reader
