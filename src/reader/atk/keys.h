#pragma once

// A window's key as ATK's key event listeners are given it, the way GTK gives them: X11's
// keysym, modifier mask and keycode, and the key's text or its keysym's name.

#include <string>

#include <glib.h>

#include "reader/service.h"

namespace reader {

struct AtkKey {
    bool press;
    guint state;   // X11's modifier mask before the key
    guint keyval;  // the keysym
    std::string string;
    gint length;   // of the text the key types, 0 if none
    guint16 keycode;
    guint32 timestamp;
};
AtkKey atk_key_of(const Key& key);

}  // namespace reader
