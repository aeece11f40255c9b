#pragma once

// The ATK objects a reader reads: one for each node of the tree shown, typed by its
// role's interfaces (action, text, editable text), answering from the tree shown. All of
// it is the service thread's alone.

#include <map>
#include <string>

#include <atk/atk.h>

#include "a11y/tree.h"

namespace reader {

struct Shown {
    a11y::Tree tree;
    float window_x = 0, window_y = 0;  // the window's place on the screen
    std::map<std::string, AtkObject*> objects;  // by node key
    AtkObject* application = nullptr;  // ATK's root, above the window
};
extern Shown shown;

// An object for node `node` of the tree shown, with the interfaces of its role.
AtkObject* new_object(a11y::Role role, int node);
AtkObject* new_application(const char* name);
// Points the object at another node of the tree shown (a11y::NO_NODE: its item is gone).
void point_at(AtkObject* object, int node);

glong character_count(const std::string& text);

// Hands a reader's request to the interface thread (the service's).
void ask(a11y::Request request);

}  // namespace reader
