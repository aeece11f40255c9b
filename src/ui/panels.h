#pragma once

// The panels: a top or bottom bar fitted to one row, and the central area between
// them, which scrolls vertically and holds the screen. A panel's name is its window's
// in the toolkit and what its items record.

namespace ui {

inline constexpr char MENU_PANEL[] = "menu";
inline constexpr char STATUS_PANEL[] = "status";
inline constexpr char CENTRAL_PANEL[] = "central";

// The status bar's labels, named so that a screen reader follows each as one object.
inline constexpr char STATUS_BALANCE[] = "balance";
inline constexpr char STATUS_HASH_RATE[] = "hash_rate";
inline constexpr char STATUS_TEXT[] = "status";

enum class Edge { Top, Bottom };
// The height of a bar around one row `row_height` pixels tall.
float bar_height(float row_height);
// The bar's items are laid out as one row (see begin_row).
void begin_bar(const char* id, Edge edge, float row_height);
void end_bar();
// `top` and `bottom`: the heights in pixels of the bars above and below it. `screen`
// tells the screens apart: a screen other than the last frame's starts the keyboard
// over at its first control.
void begin_central(const char* id, float top, float bottom, int screen);
void end_central();

// The part of the central area a screen draws into.
struct Region {
    float width;  // pixels available for the screen's content
};
// The width in pixels left for content at the cursor of the current panel.
float content_width();

}  // namespace ui
