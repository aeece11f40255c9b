#pragma once

#include <imgui.h>

// Builds the toolkit's font atlas from the fonts embedded in the program: body,
// heading, monospace and balance styles at `scale` times their point sizes, each with
// the wallet's emoji in colour. Installs them as the layout's fonts. The atlas is
// ready to upload when this returns; it opens no file.
void load_fonts(ImFontAtlas& atlas, float scale);

// How many times load_fonts has built an atlas in this process.
int font_atlas_builds();
