#pragma once

// The ATK objects a reader reads: one for each node of the tree shown, typed by its
// role's interfaces (action, text, editable text), answering from the tree its service
// shows. All of it is the service thread's alone.

#include <string>

#include <atk/atk.h>

#include "a11y/tree.h"
#include "reader/atk/state.h"

namespace reader {

// An object for node `node` of the tree `service` shows, with the interfaces of its role.
AtkObject* new_object(AtkService& service, a11y::Role role, int node);
AtkObject* new_application(AtkService& service, const char* name);
// Points the object at another node of the tree shown (a11y::NO_NODE: its item is gone).
void point_at(AtkObject* object, int node);

glong character_count(const std::string& text);

}  // namespace reader
