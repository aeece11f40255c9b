#include "toolkit/fonts.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonts/font_ranges.h"
#include "ui/style.h"

extern "C" {
extern const unsigned char zelk_font_sans[], zelk_font_sans_end[];
extern const unsigned char zelk_font_sans_bold[], zelk_font_sans_bold_end[];
extern const unsigned char zelk_font_mono[], zelk_font_mono_end[];
extern const unsigned char zelk_font_emoji[], zelk_font_emoji_end[];
}

namespace {

struct Blob {
    const unsigned char* begin;
    const unsigned char* end;
    int size() const { return static_cast<int>(end - begin); }
};

// One emoji as the colour font draws it, in FreeType's premultiplied BGRA: averaging
// premultiplied colour keeps the transparent edges from darkening the shrunk glyph.
struct EmojiBitmap {
    ImWchar codepoint;
    int width = 0, height = 0;
    std::vector<unsigned char> bgra;
};

// The colour font has a single bitmap strike (109 px), which the atlas builder cannot
// scale; so each emoji is rasterised once here and shrunk into the atlas below.
std::vector<EmojiBitmap> rasterise_emoji(const Blob& font)
{
    std::vector<EmojiBitmap> out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return out;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, font.begin, font.size(), 0, &face) == 0) {
        if (face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0) {
            for (ImWchar cp : EMOJI_CODEPOINTS) {
                if (FT_Load_Char(face, cp, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) continue;
                const FT_Bitmap& bm = face->glyph->bitmap;
                if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) continue;
                EmojiBitmap e{cp, static_cast<int>(bm.width), static_cast<int>(bm.rows), {}};
                e.bgra.resize(static_cast<size_t>(e.width) * e.height * 4);
                for (int y = 0; y < e.height; ++y) {
                    std::copy_n(bm.buffer + y * bm.pitch, e.width * 4, e.bgra.data() + y * e.width * 4);
                }
                out.push_back(std::move(e));
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

// Area-averages `src` into a w×h RGBA block of the atlas and un-premultiplies it.
void shrink_into(const EmojiBitmap& src, unsigned char* atlas, int atlas_width, int x0, int y0, int w, int h)
{
    double sx = static_cast<double>(src.width) / w;
    double sy = static_cast<double>(src.height) / h;
    for (int dy = 0; dy < h; ++dy) {
        double top = dy * sy, bottom = (dy + 1) * sy;
        for (int dx = 0; dx < w; ++dx) {
            double left = dx * sx, right = (dx + 1) * sx;
            double acc[4] = {0, 0, 0, 0}, area = 0;
            for (int y = static_cast<int>(top); y < std::min(src.height, static_cast<int>(std::ceil(bottom))); ++y) {
                double wy = std::min(bottom, y + 1.0) - std::max(top, static_cast<double>(y));
                for (int x = static_cast<int>(left); x < std::min(src.width, static_cast<int>(std::ceil(right))); ++x) {
                    double wx = std::min(right, x + 1.0) - std::max(left, static_cast<double>(x));
                    const unsigned char* p = &src.bgra[(static_cast<size_t>(y) * src.width + x) * 4];
                    for (int c = 0; c < 4; ++c) acc[c] += p[c] * wx * wy;
                    area += wx * wy;
                }
            }
            unsigned char* out = atlas + (static_cast<size_t>(y0 + dy) * atlas_width + (x0 + dx)) * 4;
            double alpha = area > 0 ? acc[3] / area : 0;
            auto straight = [&](double premultiplied) {
                if (alpha <= 0) return static_cast<unsigned char>(0);
                return static_cast<unsigned char>(std::clamp(premultiplied / area * 255.0 / alpha, 0.0, 255.0) + 0.5);
            };
            out[0] = straight(acc[2]);
            out[1] = straight(acc[1]);
            out[2] = straight(acc[0]);
            out[3] = static_cast<unsigned char>(std::clamp(alpha, 0.0, 255.0) + 0.5);
        }
    }
}

struct Slot {
    int rect;
    const EmojiBitmap* emoji;
    ImFont* font;
};

// `merge`: fills in the glyphs the font added before lacks, instead of a font of its own.
ImFont* add_text_font(ImFontAtlas& atlas, const Blob& blob, float pixels, const ImWchar* ranges, bool merge = false)
{
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the data is part of the program image
    config.MergeMode = merge;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(blob.begin), blob.size(), pixels, &config, ranges);
}

int atlas_builds = 0;

}  // namespace

int font_atlas_builds() { return atlas_builds; }

void load_fonts(ImFontAtlas& atlas, float scale)
{
    atlas.Clear();
    ui::Fonts fonts;
    // The body font comes first: it is the toolkit's default font. Body and monospace
    // also draw what a user types; headings and the balance only the wallet's own texts.
    fonts.body = add_text_font(atlas, {zelk_font_sans, zelk_font_sans_end}, ui::BODY_TEXT_SIZE * scale,
                               TYPED_GLYPH_RANGES);
    fonts.heading = add_text_font(atlas, {zelk_font_sans_bold, zelk_font_sans_bold_end},
                                  ui::HEADING_TEXT_SIZE * scale, SHOWN_GLYPH_RANGES);
    fonts.mono = add_text_font(atlas, {zelk_font_mono, zelk_font_mono_end}, ui::MONO_TEXT_SIZE * scale,
                               TYPED_GLYPH_RANGES);
    // The few letters the monospace face lacks (ẞ, ǅ, some Vietnamese) come from the
    // body face, which is better than "?"; the atlas skips what the first face has.
    add_text_font(atlas, {zelk_font_sans, zelk_font_sans_end}, ui::MONO_TEXT_SIZE * scale, TYPED_GLYPH_RANGES, true);
    fonts.balance = add_text_font(atlas, {zelk_font_sans, zelk_font_sans_end}, ui::BALANCE_TEXT_SIZE * scale,
                                  SHOWN_GLYPH_RANGES);

    std::vector<EmojiBitmap> emoji = rasterise_emoji({zelk_font_emoji, zelk_font_emoji_end});
    std::vector<Slot> slots;
    const std::pair<ImFont*, float> sized[] = {{fonts.body, ui::BODY_TEXT_SIZE},
                                               {fonts.heading, ui::HEADING_TEXT_SIZE},
                                               {fonts.mono, ui::MONO_TEXT_SIZE},
                                               {fonts.balance, ui::BALANCE_TEXT_SIZE}};
    for (auto [font, points] : sized) {
        // The monospace and balance styles show only an address and an amount. Their
        // fonts go without emoji, whose high code points would cost each font a
        // glyph index of a megabyte.
        if (font == fonts.mono || font == fonts.balance) continue;
        // An emoji is as tall as the text line it sits in.
        float line = points * scale;
        for (const EmojiBitmap& e : emoji) {
            int h = std::max(1, static_cast<int>(std::lround(line)));
            int w = std::max(1, static_cast<int>(std::lround(line * static_cast<float>(e.width) / static_cast<float>(e.height))));
            slots.push_back({atlas.AddCustomRectFontGlyph(font, e.codepoint, w, h, static_cast<float>(w)), &e, font});
        }
    }
    atlas.Build();

    unsigned char* pixels = nullptr;
    int atlas_width = 0, atlas_height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    for (const Slot& slot : slots) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(slot.rect);
        shrink_into(*slot.emoji, pixels, atlas_width, r->X, r->Y, r->Width, r->Height);
    }
    for (ImFont* font : {fonts.body, fonts.heading}) {
        for (ImFontGlyph& glyph : font->Glyphs) {
            for (ImWchar cp : EMOJI_CODEPOINTS) {
                if (glyph.Codepoint == static_cast<unsigned>(cp)) glyph.Colored = 1;  // text colour must not tint it
            }
        }
    }
    for (ImFont* font : {fonts.body, fonts.heading, fonts.mono, fonts.balance}) {
        // Variation selectors and joiners draw as nothing instead of the fallback "?".
        for (ImWchar cp : ZERO_WIDTH_CODEPOINTS) font->AddGlyph(nullptr, cp, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        font->BuildLookupTable();
    }
    atlas.TexPixelsUseColors = true;
    ui::set_fonts(fonts);
    ++atlas_builds;
}
