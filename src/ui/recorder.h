#pragma once

// What a test reads back: while a test attaches a Recorder, every item records what it
// drew; otherwise recording costs one branch per item.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/style.h"

namespace ui {

// A place on the screen, in pixels from the top left corner.
struct Point {
    float x, y;
};

// One entry per item drawn while a recorder is attached.
// Image: a picture or a plot, whose text is what it shows in words.
enum class ItemKind { Text, Button, Selectable, Separator, Field, Group, Heading, Image };
// The kind as the record is written out for the tests ("text", "button"...).
const char* item_kind_name(ItemKind kind);
struct DrawnItem {
    ItemKind kind;
    std::string text;  // a field's text is its content
    Style style = Style::Body;
    Rgb color{};
    bool selected = false;
    std::string panel;  // the name of the panel the item is in (the *_PANEL names of panels.h)
    Point min, max;
    std::string id;  // what tells a field, or a label whose text changes, apart from the others
    bool focused = false;  // a control with the keyboard focus, its marker drawn
    std::uint32_t toolkit_id = 0;  // a control's id in the toolkit (0 for text)
    std::string description;  // what a control does, for a screen reader; never drawn
    bool live = false;  // a text whose changes a screen reader is told as they come
};
struct Recorder {
    std::vector<DrawnItem> items;
    int screen = -1;  // which screen the central area showed
};
// Returns the recorder it replaces (null if none).
Recorder* attach_recorder(Recorder* recorder);

// For the vocabulary's own files: the panel whose items follow ("" outside the panels),
// and the item the toolkit drew last, recorded if a recorder is attached.
void record_panel(const char* name);
void record_screen(int screen);
// `marked`: the vocabulary drew the keyboard's marker on it itself.
void record_item(ItemKind kind, std::string_view text, Style style, Rgb color, bool selected, std::string_view id,
                 bool live = false, bool marked = false);
// The description of the next control or image recorded in this panel.
void record_description(std::string_view text);

}  // namespace ui
