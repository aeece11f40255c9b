#pragma once

// The look every item shares: text sizes, colours, the fonts of the text styles, and
// the content scale. Sizes are logical points; the window shell sets the display's
// content scale.

#include <cstdint>
#include <string_view>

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

float text_height(Style style);
float text_width(std::string_view text, Style style);

}  // namespace ui
