#pragma once

// What a test reads back: while a test attaches a Recorder, every item records what it
// drew; otherwise recording costs one branch per item.

#include <string>
#include <string_view>
#include <vector>

#include "style.h"

namespace ui {

// A place on the screen, in pixels from the top left corner.
struct Point {
    float x, y;
};

// One entry per item drawn while a recorder is attached.
enum class ItemKind { Text, Button, Selectable, Separator, Field, Frame };
struct DrawnItem {
    ItemKind kind;
    std::string text;  // a field's text is its content
    Style style = Style::Body;
    Rgb color{};
    bool selected = false;
    std::string panel;  // the name of the panel the item is in (the *_PANEL names of panels.h)
    Point min, max;
    std::string id;  // a field's name
    bool focused = false;  // a control with the keyboard focus, its marker drawn
};
struct Recorder {
    std::vector<DrawnItem> items;
};
void attach_recorder(Recorder* recorder);

// For the vocabulary's own files: the panel whose items follow ("" outside the panels),
// and the item the toolkit drew last, recorded if a recorder is attached.
void record_panel(const char* name);
void record_item(ItemKind kind, std::string_view text, Style style, Rgb color, bool selected, const char* id);

}  // namespace ui
