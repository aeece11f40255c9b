#include "reader/window_side.h"

#include <utility>

#include "a11y/toolkit_side.h"
#include "reader/service.h"

namespace reader {

void attach_to_window(WindowSide& side, GLFWwindow* window, GLFWkeyfun on_key, GLFWcharfun on_char)
{
    install_key_gate(side.keys, window, on_key, on_char);
}

void start_reading(const char* app_name, void (*wake)(), GLFWwindow* window)
{
    start_accessibility(app_name, wake, window);
}

void take_key(WindowSide& side, int key, int scancode, int action, int mods)
{
    gate_key(side.keys, key, scancode, action, mods);
}

void take_char(WindowSide& side, unsigned int character) { gate_char(side.keys, character); }

void after_events(WindowSide& side) { offer_held_keys(side.keys); }

void begin_reader_frame(WindowSide& side)
{
    side.reading = accessibility_running();
    if (side.reading) {
        a11y::queue_requests(take_access_requests());
        a11y::carry_out_next_request();
        side.drawn.items.clear();
        ui::attach_recorder(&side.drawn);
    }
    pass_decided_keys(side.keys);
}

bool end_reader_frame(WindowSide& side, const char* title, bool focused, int x, int y)
{
    bool due = false;
    if (side.reading) {
        ui::attach_recorder(nullptr);
        a11y::Tree tree = a11y::build_tree(side.drawn, a11y::window_facts(title, focused));
        // Most frames draw what the last one did: the reader's thread sleeps through them.
        if (tree != side.published || x != side.published_x || y != side.published_y) {
            side.published = tree;
            side.published_x = x;
            side.published_y = y;
            publish_access_tree(std::move(tree), static_cast<float>(x), static_cast<float>(y));
        }
        due = a11y::requests_pending();
    }
    return end_key_frame(side.keys) || due;
}

}  // namespace reader
