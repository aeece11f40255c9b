// The window going to a monitor of another content scale: the toolkit follows it
// between two frames, as a start at that scale would have set it up.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/ui_harness.h"
#include "toolkit/draw_fingerprint.h"
#include "toolkit/fonts.h"
#include "toolkit/toolkit_setup.h"

namespace {

constexpr char BUTTON[] = "🔄 Refresh Balance";  // on the Overview screen
constexpr char LINE[] = "Balance: 1234.5 ZELK, mined today";

constexpr ImWchar GLYPH = 'W';

struct Sizes {
    float body_line, heading_line, line_width, button_height, button_width;
    ImVec2 frame_padding, window_padding, item_spacing;
    // A body glyph as drawn (its quad, in pixels) and as rasterised (its rows of the
    // atlas): the same when it is sharp, fewer rows when a smaller one is stretched.
    float glyph_pixels, glyph_texels;
};

void measure_glyph(Sizes& sizes)
{
    const ImFont* font = ui::font_for(ui::Style::Body);
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(GLYPH);
    if (!glyph) {
        ADD_FAILURE() << "no glyph for " << char(GLYPH);
        return;
    }
    float drawn_scale = font->Scale * ImGui::GetIO().FontGlobalScale;
    sizes.glyph_pixels = (glyph->Y1 - glyph->Y0) * drawn_scale;
    sizes.glyph_texels = (glyph->V1 - glyph->V0) * static_cast<float>(ImGui::GetIO().Fonts->TexHeight);
}

Sizes measure(UiHarness& ui)
{
    ui.app.current_tab = Tab::Overview;
    ui.frame();
    const ui::DrawnItem* button = ui.find(BUTTON);
    if (!button) ADD_FAILURE() << "no \"" << BUTTON << "\" drawn";
    const ImGuiStyle& style = ImGui::GetStyle();
    Sizes sizes{ui::text_height(ui::Style::Body),
                ui::text_height(ui::Style::Heading),
                ui::text_width(LINE, ui::Style::Body),
                button ? button->max.y - button->min.y : 0.0f,
                button ? button->max.x - button->min.x : 0.0f,
                style.FramePadding,
                style.WindowPadding,
                style.ItemSpacing,
                0.0f,
                0.0f};
    measure_glyph(sizes);
    return sizes;
}

// Every screen as drawn: each item's kind, text and rectangle, and the fingerprint of
// all that the frame would put on the screen (vertices, atlas coordinates, clipping).
struct Screen {
    std::vector<std::string> items;
    std::uint64_t fingerprint;
    bool operator==(const Screen&) const = default;
};

std::vector<Screen> every_screen(UiHarness& ui)
{
    std::vector<Screen> out;
    for (const TabEntry& entry : TABS) {
        ui.app.current_tab = entry.tab;
        ui.frame();
        ui.frame();
        Screen screen{{}, draw_fingerprint(*ImGui::GetDrawData())};
        for (const ui::DrawnItem& item : ui.drawn.items) {
            screen.items.push_back(std::string(ui::item_kind_name(item.kind)) + " \"" + item.text + "\" " +
                                   std::to_string(item.min.x) + "," + std::to_string(item.min.y) + " " +
                                   std::to_string(item.max.x) + "," + std::to_string(item.max.y));
        }
        out.push_back(std::move(screen));
    }
    return out;
}

// Each wallet is made with an address of its own, which the screens show: a second
// one (the toolkit has one context at a time) is given the first one's.
void give_address(UiHarness& ui, const std::string& address)
{
    ui.app.wallet.update([&](WalletState& w) { w.address = address; });
    ui.app.mining_address = address;
}

}  // namespace

// From 1 to 2 and back: one atlas build each way and none in the frames after, every
// size doubled at 2, and at 1 again exactly what it was.
TEST(Scale, AChangeRebuildsTheFontsOnceAndDoublesEverySize)
{
    UiHarness ui;
    const Sizes at_1 = measure(ui);
    ASSERT_GT(at_1.button_height, 0.0f);
    int builds = font_atlas_builds();

    ui.content_scale = 2.0f;
    const Sizes at_2 = measure(ui);
    for (int i = 0; i < 3; ++i) ui.frame();
    EXPECT_EQ(font_atlas_builds(), builds + 1);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 1800.0f);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 1400.0f);
    EXPECT_EQ(at_2.body_line, 2 * at_1.body_line);
    EXPECT_EQ(at_2.heading_line, 2 * at_1.heading_line);
    EXPECT_EQ(at_2.button_height, 2 * at_1.button_height);
    // Glyphs rasterised at the new size advance by their own rounded widths.
    EXPECT_NEAR(at_2.line_width, 2 * at_1.line_width, 0.02f * at_1.line_width);
    EXPECT_NEAR(at_2.button_width, 2 * at_1.button_width, 0.02f * at_1.button_width);
    EXPECT_EQ(at_2.frame_padding.x, 2 * at_1.frame_padding.x);
    EXPECT_EQ(at_2.frame_padding.y, 2 * at_1.frame_padding.y);
    EXPECT_EQ(at_2.window_padding.y, 2 * at_1.window_padding.y);
    EXPECT_EQ(at_2.item_spacing.x, 2 * at_1.item_spacing.x);
    EXPECT_NEAR(at_2.glyph_pixels, 2 * at_1.glyph_pixels, 2.0f);
    EXPECT_FLOAT_EQ(at_1.glyph_texels, at_1.glyph_pixels) << "sharp at 1";
    EXPECT_FLOAT_EQ(at_2.glyph_texels, at_2.glyph_pixels) << "sharp at 2";

    ui.content_scale = 1.0f;
    const Sizes again = measure(ui);
    for (int i = 0; i < 3; ++i) ui.frame();
    EXPECT_EQ(font_atlas_builds(), builds + 2);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 900.0f);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 700.0f);
    EXPECT_EQ(again.body_line, at_1.body_line);
    EXPECT_EQ(again.line_width, at_1.line_width);
    EXPECT_EQ(again.button_height, at_1.button_height);
    EXPECT_EQ(again.button_width, at_1.button_width);
    EXPECT_EQ(again.frame_padding.x, at_1.frame_padding.x);
    EXPECT_EQ(again.frame_padding.y, at_1.frame_padding.y);
    EXPECT_EQ(again.window_padding.y, at_1.window_padding.y);
    EXPECT_EQ(again.item_spacing.x, at_1.item_spacing.x);
}

// Each screen reached by a change lays out, item for item and vertex for vertex, as it
// does in a start at that scale.
TEST(Scale, EveryScreenAfterAChangeIsThatOfAStartAtItsScale)
{
    struct Case {
        float start;
        std::vector<float> changes;
        const char* why;
    };
    const Case cases[] = {
        {1.0f, {2.0f}, "to a monitor at 200 %"},
        {1.0f, {2.0f, 1.0f}, "there and back"},
        {2.0f, {1.5f}, "from 200 % to 150 %"},
        {1.0f, {1.25f, 1.75f, 2.0f}, "across three monitors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        float end = c.changes.back();
        std::string address;
        std::vector<Screen> changed;
        {
            UiHarness ui(900 * c.start, 700 * c.start, c.start);
            address = ui.app.wallet.snapshot().address;
            ASSERT_EQ(ui.app.mining_address, address);
            every_screen(ui);
            for (float scale : c.changes) {
                ui.content_scale = scale;
                ui.frame();
            }
            changed = every_screen(ui);
        }
        UiHarness started(900 * end, 700 * end, end);
        give_address(started, address);
        std::vector<Screen> fresh = every_screen(started);
        ASSERT_EQ(changed.size(), fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(changed[i].items, fresh[i].items) << tab_name(TABS[i]);
            EXPECT_EQ(changed[i].fingerprint, fresh[i].fingerprint) << tab_name(TABS[i]);
        }
    }
}

// The window keeps its logical size, also after a user resized it to one that the
// scale does not divide evenly.
TEST(Scale, TheWindowKeepsItsLogicalSize)
{
    struct Case {
        int pixels;
        float from, to;
        int expected;
        const char* why;
    };
    const Case cases[] = {
        {900, 1.0f, 2.0f, 1800, "the start size, to 200 %"},
        {1800, 2.0f, 1.0f, 900, "and back"},
        {1350, 1.5f, 1.0f, 900, "from 150 %"},
        {1013, 1.5f, 2.0f, 1351, "resized by the user: 675.3 points, rounded"},
        {1351, 2.0f, 1.5f, 1013, "and back to the same pixel"},
        {800, 1.0f, 1.25f, 1000, "the minimum width, to 125 %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rescaled_size(c.pixels, {c.from, c.to}), c.expected) << c.why;
    }
}
