#pragma once

// The module's state, in one struct: the serve function owns the one instance for as
// long as it serves, and hands it to the objects it makes, the signals it tells and the
// GLib sources it schedules.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <atk/atk.h>

#include "a11y/tree.h"
#include "reader/service.h"

namespace reader {

// The tree a reader is shown, and an ATK object for each of its nodes.
struct Shown {
    a11y::Tree tree;
    float window_x = 0, window_y = 0;  // the window's place on the screen
    std::map<std::string, AtkObject*> objects;  // by node key
    AtkObject* application = nullptr;  // ATK's root, above the window
};

struct AtkService {
    void (*wake_interface)() = nullptr;  // asks the interface thread for a frame

    // The service thread's alone.
    Shown shown;
    unsigned trees_shown = 0;
    // ATK's key event listeners (the bridge's, which asks the readers), by id.
    std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>> key_listeners;
    guint last_listener = 0;
    bool telling_keys = false;  // the keys offered are being told, further out on the stack

    // Shared by the two threads, under the lock.
    std::mutex lock;
    struct Published {
        a11y::Tree tree;
        float window_x = 0, window_y = 0;
        bool waiting = false;  // a tree the service has not taken yet
    } published;
    std::vector<a11y::Request> requests;
    std::deque<Key> keys_offered;
    bool keys_scheduled = false;  // an idle source will tell the keys offered
    std::vector<KeyVerdict> verdicts;
};

}  // namespace reader
