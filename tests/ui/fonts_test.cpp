/*
 * Checks the emoji glyphs at two levels: first the metadata each style's font holds, then the
 * atlas pixels that the glyphs' texture coordinates point to. Both tests create a UiHarness before
 * touching any font and walk the same EMOJI_CODEPOINTS, so a codepoint added there is checked by
 * both.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "font_ranges.h"
#include "support/ui_harness.h"

// Every emoji of the wallet's texts is a colour glyph of its own in the styles that
// show them (body and heading), and the variation selector takes no room anywhere.
TEST(Fonts, EmojiAreColourGlyphsAndTheVariationSelectorIsInvisible)
{
    UiHarness ui;
    for (ui::Style style : {ui::Style::Body, ui::Style::Heading, ui::Style::Mono, ui::Style::Balance}) {
        ImFont* font = ui::font_for(style);
        ASSERT_NE(font, nullptr);
        bool with_emoji = style == ui::Style::Body || style == ui::Style::Heading;
        for (ImWchar cp : EMOJI_CODEPOINTS) {
            // The NoFallback lookup returns null for a missing glyph; plain FindGlyph would hand
            // back the fallback glyph and hide the gap.
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(cp);
            if (!with_emoji) {
                EXPECT_EQ(glyph, nullptr) << "the address and amount styles carry no emoji";
                continue;
            }
            ASSERT_NE(glyph, nullptr) << std::hex << cp;
            EXPECT_TRUE(glyph->Colored) << std::hex << cp;
            EXPECT_TRUE(glyph->Visible) << std::hex << cp;
            EXPECT_NEAR(glyph->Y1 - glyph->Y0, font->FontSize, 1.0f) << "emoji at text size";
        }
        const ImFontGlyph* selector = font->FindGlyphNoFallback(0xFE0F);
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->AdvanceX, 0.0f);
        EXPECT_FALSE(selector->Visible);
        EXPECT_NE(font->FindGlyphNoFallback('Z'), nullptr);
    }
}

// The pixels behind an emoji glyph carry colour, not the white of text glyphs.
TEST(Fonts, EmojiPixelsAreColoured)
{
    UiHarness ui;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (ImWchar cp : EMOJI_CODEPOINTS) {
        const ImFontGlyph* glyph = ui::font_for(ui::Style::Body)->FindGlyphNoFallback(cp);
        ASSERT_NE(glyph, nullptr);
        // Texture coordinates are fractions of the atlas: U0 = 0.25 in a 512 pixel wide atlas is
        // column 256. The end column and row are exclusive.
        int x0 = static_cast<int>(glyph->U0 * width), x1 = static_cast<int>(glyph->U1 * width);
        int y0 = static_cast<int>(glyph->V0 * height), y1 = static_cast<int>(glyph->V1 * height);
        int coloured = 0, opaque = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
                if (p[3] > 128) ++opaque;
                // White or grey has equal channels and never counts; (250, 200, 60) differs by 50
                // and 140 and does.
                if (p[3] > 128 && (std::abs(p[0] - p[1]) > 40 || std::abs(p[1] - p[2]) > 40)) ++coloured;
            }
        }
        // A 20 by 20 box needs more than 50 opaque pixels, so an empty one fails here.
        EXPECT_GT(opaque, (x1 - x0) * (y1 - y0) / 8) << std::hex << cp;
        EXPECT_GT(coloured, opaque / 10) << std::hex << cp;
    }
}
