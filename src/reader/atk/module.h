#pragma once

// The ATK service is a module of its own, which the wallet loads only once a reader is
// announced: a wallet that is never read maps none of ATK, GObject and GLib, and the
// build for every distribution takes them from the system it runs on, as its readers do.
// The module and the program are built together, from one tree.

#include <vector>

#include "a11y/tree.h"
#include "reader/service.h"

namespace reader {

struct ServiceModule {
    const char* version;  // the wallet's it was built with: a module of another is not used
    // Runs the service on the calling thread; returns only when it cannot start, having
    // said why. `started` is called once it serves, `wake` for a frame.
    void (*serve)(const char* app_name, void (*wake)(), void (*started)());
    void (*publish)(a11y::Tree tree, float window_x, float window_y);
    std::vector<a11y::Request> (*take_requests)();
    void (*offer_keys)(std::vector<Key> keys);
    std::vector<KeyVerdict> (*take_verdicts)();
};

// The module's file, found beside the program (in the build) or in the wallet's own
// library folder, and the one symbol it exports: a function returning its table.
inline constexpr char MODULE_FILE[] = "zelk-reader-atk.so";
inline constexpr char MODULE_ENTRY[] = "zelk_reader_service_module";
using ModuleEntry = const ServiceModule* (*)();

}  // namespace reader
