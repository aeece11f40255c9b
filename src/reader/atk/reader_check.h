#pragma once

// Whether the desktop announces a screen reader, as the accessibility bus's owner on the
// session bus tells it (org.a11y.Status), asked over the wallet's one connection there.

#include "platform/session_bus.h"

namespace reader {

// On the session bus's thread: blocks for the answer (a few seconds at most); false
// when there is no accessibility bus, or no reader announced.
bool screen_reader_announced();

// The signal that org.a11y.Status changed, as the accessibility bus tells it.
platform::BusSignal status_changes();

// Whether a change of org.a11y.Status (`status_changes`' signal) says a reader is on.
bool reader_turned_on(const platform::BusMessage& change);

}  // namespace reader
