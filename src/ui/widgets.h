#pragma once

// The items every screen draws with (labels, buttons, fields) and their arrangement
// (rows, centred columns, groups, clipped rows). Each item is placed by the
// innermost open row or column, and recorded while a test attaches a Recorder. The
// toolkit stays behind the vocabulary's headers: screens and the frame function never
// call it themselves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ui/style.h"

namespace ui {

// Text items. `id`, when given, tells apart a label whose text changes, so that a
// screen reader follows it as one object.
void heading(std::string_view text);
void label(std::string_view text, std::string_view id = {});
void mono_label(std::string_view text);
void colored_label(std::string_view text, Rgb color, std::string_view id = {});
void styled_label(std::string_view text, Style style, const Rgb* color = nullptr, std::string_view id = {});
// A label whose changes a screen reader is told as they come, without the focus moving:
// a state the user waits for, such as the node's mining. `id` keeps it one object.
void live_label(std::string_view text, std::string_view id, const Rgb* color = nullptr);

// A button; `id`, when given, tells it apart instead of its text, so that a button
// whose text changes keeps the keyboard focus.
bool button(std::string_view text, std::string_view id = {});
// Gives the next button or field drawn (an address row's button, too) a description: what
// it does, where its name alone does not say ("Copy", "Min"). A screen reader reads it
// after the name; it is never drawn.
void describe_next(std::string_view text);
// A tab of the top bar's tab list; the selected one shows the keyboard's marker while
// the tab list has the keyboard (see keyboard.h).
bool page_tab(std::string_view text, bool selected);
// A single-line text field of the toolkit's default width, edited in place; `id`
// tells fields apart (it is not shown). While it is typed in, keys only edit it, and
// Tab and Shift+Tab leave it.
void text_field(const char* id, std::string& text);
void separator();
void space(float logical);
// Hands `text` to the toolkit as this frame's clipboard output.
void copy_to_clipboard(const std::string& text);
// A row of the address in the monospace style and its copy button, centred on each
// other. The button copies the address; returns whether it was clicked.
bool address_row(const std::string& address, std::string_view button_text);

// A picture's pixels: RGBA, row by row from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// A picture drawn at its size in pixels, on whole pixels. It is made by `make`, for the
// content scale it is given, once for each `content` and scale, and kept as a texture in
// its `slot` until either changes. A screen reader finds an image named `name`, with
// `description`.
void picture(std::string_view slot, std::string_view content, const std::function<Pixels(float scale)>& make,
             std::string_view name, std::string_view description);
// A line through `values`, oldest on the left, in a frame `width` × `height` logical
// points, the lowest value at the bottom and the highest at the top. A screen reader
// finds an image named `name`, which says what the line shows.
void line_plot(const std::vector<double>& values, float width, float height, std::string_view name);

float button_height();
float button_width(std::string_view text);

// A horizontal row: items left to right, each centred vertically in `height` pixels.
void begin_row(float height);
void end_row();
// A centred column: items top to bottom, each centred in `width` pixels.
void begin_column(float width);
void end_column();
// A stack: items top to bottom, placed as one item of the innermost row or column,
// which is told its `content_height` (pixels) before it is drawn.
void begin_stack(float content_height);
void end_stack();
// A group: an outline with a 6-point inner margin around content laid out top to
// bottom; `min_width` (pixels) is the least width of the content. A row can only centre
// a group whose `content_height` (pixels) it is told before the group is drawn.
void begin_group(float min_width = 0, float content_height = 0);
void end_group();
float group_margin();
// The height of a group around content `content_height` pixels tall.
float group_height(float content_height);
// The height of items of these heights laid out top to bottom, with the gaps between.
float stacked_height(std::initializer_list<float> item_heights);
// `count` rows, each `row_height` pixels tall, top to bottom: `draw_row` is called only
// for the rows inside the scroll area's view, and the others keep their place, so the
// area scrolls as if all were drawn.
void clipped_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row);

}  // namespace ui
