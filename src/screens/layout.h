#pragma once

// The layout vocabulary every screen draws with: text styles, labels, buttons, rows,
// panels. Sizes are logical points; the window shell sets the display's content scale.
// While a test attaches a Recorder, every item also records what it drew. The toolkit
// stays behind this header: screens and the frame function never call it themselves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace ui {

inline constexpr float BODY_TEXT_SIZE = 15.0f;
inline constexpr float HEADING_TEXT_SIZE = 20.0f;
inline constexpr float MONO_TEXT_SIZE = 15.0f;
inline constexpr float BALANCE_TEXT_SIZE = 28.0f;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb ACTIVE_GREEN{0, 255, 0};
inline constexpr Rgb OUTGOING_RED{255, 0, 0};
inline constexpr Rgb STATUS_GREEN{50, 200, 50};
inline constexpr Rgb BALANCE_BLUE{102, 126, 234};

enum class Style { Body, Heading, Mono, Balance };

// The fonts of the toolkit set-up, one per text style (null: the toolkit's own font).
struct Fonts {
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    ImFont* mono = nullptr;
    ImFont* balance = nullptr;
};
void set_fonts(const Fonts& fonts);
ImFont* font_for(Style style);

void set_scale(float content_scale);
float points(float logical);

// A place on the screen, in pixels from the top left corner.
struct Point {
    float x, y;
};

// What a test reads back: one entry per item drawn while a recorder is attached.
enum class ItemKind { Text, Button, Selectable, Separator, Field, Frame };
struct DrawnItem {
    ItemKind kind;
    std::string text;  // a field's text is its content
    Style style = Style::Body;
    Rgb color{};
    bool selected = false;
    std::string panel;  // the name of the panel the item is in (the *_PANEL names below)
    Point min, max;
    std::string id;  // a field's name
    bool focused = false;  // a control with the keyboard focus, its marker drawn
};
struct Recorder {
    std::vector<DrawnItem> items;
};
void attach_recorder(Recorder* recorder);

// Text items.
void heading(std::string_view text);
void label(std::string_view text);
void mono_label(std::string_view text);
void colored_label(std::string_view text, Rgb color);
void styled_label(std::string_view text, Style style, const Rgb* color = nullptr);

// A button; `name`, when given, tells it apart instead of its text, so that a button
// whose text changes keeps the keyboard focus.
bool button(std::string_view text, std::string_view name = {});
bool selectable(std::string_view text, bool selected);
// A single-line text field of the toolkit's default width, edited in place; `name`
// tells fields apart (it is not shown). While it is typed in, keys only edit it, and
// Tab and Shift+Tab leave it.
void text_field(const char* name, std::string& text);
void separator();
void space(float logical);
// Hands `text` to the toolkit as this frame's clipboard output.
void copy_to_clipboard(const std::string& text);
// A row of the address in the monospace style and its copy button, centred on each
// other. The button copies the address; returns whether it was clicked.
bool address_row(const std::string& address, std::string_view button_text);

// A horizontal row: items left to right, each centred vertically in `height` pixels.
void begin_row(float height);
void end_row();
// A centred column: items top to bottom, each centred in `width` pixels.
void begin_column(float width);
void end_column();
// A group frame: an outline with a 6-point inner margin around content laid out top
// to bottom; `min_width` (pixels) is the least width of the content. A row can only
// centre a frame whose `content_height` (pixels) it is told before the frame is drawn.
void begin_group_frame(float min_width = 0, float content_height = 0);
void end_group_frame();
float group_frame_margin();
// The height of a frame around content `content_height` pixels tall.
float group_frame_height(float content_height);
// The height of items of these heights laid out top to bottom, with the gaps between.
float stacked_height(std::initializer_list<float> item_heights);
// `count` rows, each `row_height` pixels tall, top to bottom: `draw_row` is called only
// for the rows inside the scroll area's view, and the others keep their place, so the
// area scrolls as if all were drawn.
void clipped_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& draw_row);

// +1 when Ctrl+Tab was pressed in this frame, -1 for Ctrl+Shift+Tab, else 0; always
// 0 while a field is being typed in.
int screen_step();

float text_height(Style style);
float text_width(std::string_view text, Style style);
float button_height();
float button_width(std::string_view text);

// The part of the central area a screen draws into.
struct Region {
    float width;  // pixels available for the screen's content
};
// The width in pixels left for content at the cursor of the current panel.
float content_width();

// Panels: a top or bottom bar fitted to one row `row_height` pixels tall, and the
// central area between them, which scrolls vertically. A panel's name is its window's
// in the toolkit and what its items record.
inline constexpr char MENU_PANEL[] = "menu";
inline constexpr char STATUS_PANEL[] = "status";
inline constexpr char CENTRAL_PANEL[] = "central";
enum class Edge { Top, Bottom };
float bar_height(float row_height);
void begin_bar(const char* id, Edge edge, float row_height);
void end_bar();
// `top` and `bottom`: the heights in pixels of the bars above and below it. `screen`
// tells the screens apart: a screen other than the last frame's starts the keyboard
// over at its first control.
void begin_central(const char* id, float top, float bottom, int screen);
void end_central();

}  // namespace ui
