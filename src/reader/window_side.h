#pragma once

// What the window shell asks of the screen reader: the keys' way through a reader, and,
// once a frame, the reader's requests before it and the tree of what it drew after it.
// With no reader served, keys pass straight through and a frame costs a check.

#include "a11y/tree.h"
#include "reader/key_gate.h"
#include "ui/recorder.h"

namespace reader {

struct WindowSide {
    bool reading = false;  // the frame being drawn is recorded for a reader
    ui::Recorder drawn;    // what the frame drew, while a reader is served
    a11y::Tree published;  // the tree the reader was given last, and where the window was
    int published_x = 0, published_y = 0;
    KeyGate keys;          // keys on their way to the toolkit, through a reader if one is served
};

// Once the toolkit's backend has installed its callbacks: `on_key` and `on_char`, which
// call take_key and take_char, go in front of the toolkit's own.
void attach_to_window(WindowSide& side, GLFWwindow* window, GLFWkeyfun on_key, GLFWcharfun on_char);
// Starts the service for a reader, once the interface is up.
void start_reading(const char* app_name, void (*wake)(), GLFWwindow* window);
void take_key(WindowSide& side, int key, int scancode, int action, int mods);
void take_char(WindowSide& side, unsigned int character);
// After the window's events are taken.
void after_events(WindowSide& side);
// Before the toolkit's frame: the reader's requests, and the keys it let through.
void begin_reader_frame(WindowSide& side);
// After the frame is rendered: the tree of what it drew, if it changed, for a window
// titled `title` at (x, y). Returns whether the next frames are due at once.
bool end_reader_frame(WindowSide& side, const char* title, bool focused, int x, int y);

}  // namespace reader
