#pragma once

// The toolkit's side of a reader's tree: its requests carried out through the toolkit's
// own input, and what the tree needs to know of the frame beyond its items.

#include <string>
#include <vector>

#include "a11y/tree.h"

namespace a11y {

// Requests are carried out before a toolkit frame, one at a time, each once the input
// of the one before has been taken: a click runs the control's own code, typed text goes
// in as the keys and characters a user types, so no request has a path of its own.
void queue_requests(std::vector<Request> requests);
void carry_out_next_request();
bool requests_pending();

// After the toolkit's frame.
WindowFacts window_facts(std::string title, bool active);

}  // namespace a11y
