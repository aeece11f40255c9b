#include <cstdio>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <imgui.h>

#include "fonts/font_ranges.h"
#include "support/test_server.h"
#include "support/ui_harness.h"
#include "ui/toolkit_internals.h"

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
        int x0 = static_cast<int>(glyph->U0 * width), x1 = static_cast<int>(glyph->U1 * width);
        int y0 = static_cast<int>(glyph->V0 * height), y1 = static_cast<int>(glyph->V1 * height);
        int coloured = 0, opaque = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
                if (p[3] > 128) ++opaque;
                if (p[3] > 128 && (std::abs(p[0] - p[1]) > 40 || std::abs(p[1] - p[2]) > 40)) ++coloured;
            }
        }
        EXPECT_GT(opaque, (x1 - x0) * (y1 - y0) / 8) << std::hex << cp;
        EXPECT_GT(coloured, opaque / 10) << std::hex << cp;
    }
}

namespace {

const char* style_name(ui::Style style)
{
    switch (style) {
    case ui::Style::Body: return "body";
    case ui::Style::Heading: return "heading";
    case ui::Style::Mono: return "monospace";
    case ui::Style::Balance: return "balance";
    }
    return "?";
}

// The characters of `text` that `style`'s font would draw as its fallback "?".
std::vector<unsigned> missing_glyphs(std::string_view text, ui::Style style)
{
    std::vector<unsigned> missing;
    const ImFont* font = ui::font_for(style);
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        unsigned int c = ui::next_code_point(at, end);
        if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c))) missing.push_back(c);
    }
    return missing;
}

// Everything a frame drew, in any panel, that some style cannot draw.
void expect_glyphs_for(const ui::Recorder& drawn, std::set<std::string>& reported)
{
    for (const ui::DrawnItem& item : drawn.items) {
        for (unsigned c : missing_glyphs(item.text, item.style)) {
            char where[160];
            std::snprintf(where, sizeof where, "U+%04X in %s style, in \"", c, style_name(item.style));
            if (reported.insert(where + item.text).second) ADD_FAILURE() << where << item.text << "\"";
        }
    }
}

}  // namespace

// Every text the screens draw, their status texts included, has a glyph for each of its
// characters in the style it is drawn in: a new emoji in a label can never show as "?".
// Each setup is walked through every tab, pressing every button of the screen.
TEST(Fonts, EveryCharacterTheScreensDrawHasAGlyph)
{
    const RefusedPort refused;
    const std::string nowhere = refused.url() + "/api";
    const std::function<void(WalletApp&)> setups[] = {
        [](WalletApp&) {},  // as started: the send and mining checks reject the empty form
        [](WalletApp& app) {
            app.send_recipient = "ZELK_friend";  // an amount still missing
            app.mining_address = "not an address";
        },
        [](WalletApp& app) {
            app.send_recipient = "ZELK_friend";
            app.send_amount = "1";  // more than the balance of 0
        },
        [](WalletApp& app) {
            app.send_recipient = "ZELK_friend";
            app.send_amount = "1.5";
            app.wallet.update([](WalletState& w) {
                w.balance = 12.5;
                w.transactions = {{true, 2.0, "abc"}, {false, 0.5, "rent"}};
            });
            app.mining_status.update([](MiningStatus& m) { m = {true, 1234.5, 42}; });
        },
    };
    std::set<std::string> reported;
    std::size_t texts_checked = 0;
    for (const auto& setup : setups) {
        UiHarness ui;
        ui.app.api_url = nowhere;
        ui.app.worker_settings.balance_base = nowhere;
        ui.app.worker_settings.poll_interval = std::chrono::hours(1);
        setup(ui.app);
        for (const TabEntry& entry : TABS) {
            ui.app.current_tab = entry.tab;
            ui.frame();
            expect_glyphs_for(ui.drawn, reported);
            std::vector<std::string> buttons;
            for (const ui::DrawnItem& item : ui.in_panel(ui::CENTRAL_PANEL)) {
                if (item.kind == ui::ItemKind::Button) buttons.push_back(item.text);
            }
            for (const std::string& button : buttons) {
                ui.frame();
                ui.click(button);
                ui.frame();  // the status bar shows what the click set
                expect_glyphs_for(ui.drawn, reported);
                texts_checked += ui.drawn.items.size();
            }
        }
    }
    EXPECT_GT(texts_checked, 100u);
}

// Text typed in Latin with its accents and extensions, Greek or Cyrillic is drawn as
// glyphs in the fields' body style and in the monospace style, never as "?".
TEST(Fonts, TypedLatinGreekAndCyrillicHaveGlyphs)
{
    UiHarness ui;
    ui.app.current_tab = Tab::Send;
    ui.frame();
    const char* const typed[] = {
        "Ærøskøbing Łódź Şişli Ðorđe ẞtraße œuvre",       // Latin-1 and Extended-A
        "Nguyễn Thị Ầu ǅ Ǆ ȘȚ ș ț ǎ ɐ ə ʃ ˈ",             // Extended-B, Additional, IPA
        "a\u0301 e\u0308",                                 // combining accents
        "Ελληνικά ΑΒΓΔ αβγδ ω ἀρχή ᾅ",                    // Greek, monotonic and polytonic
        "Привет ЁЖЯ ёжя Ґґ Єє Ўў Ӂ Ԥ",                    // Cyrillic and its supplement
        "٠١٢٣٤٥٦٧٨٩ ۰۱۲",                                 // Arabic-Indic digits
    };
    for (const char* text : typed) {
        ui.type_into("send_recipient", text);
        ASSERT_EQ(ui.app.send_recipient, text);
        ui.frame();
        const ui::DrawnItem* field = ui.find_field("send_recipient");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->style, ui::Style::Body);
        for (ui::Style style : {ui::Style::Body, ui::Style::Mono}) {
            EXPECT_EQ(missing_glyphs(text, style), std::vector<unsigned>{}) << style_name(style) << ": " << text;
        }
    }
}
