#pragma once

#include <optional>

#include <imgui.h>

// Creates the toolkit's context as the wallet runs it: no settings or log file,
// keyboard navigation, the style and the layout vocabulary scaled by `scale` (the
// display's content scale), and the wallet's fonts in the atlas. The window shell and
// the headless tests both set the toolkit up here, so that they lay out alike.
ImGuiIO& set_up_toolkit(float scale);

struct ScaleChange {
    float from, to;
};

// Between two frames, sets the toolkit up again at the window's content scale `scale`
// when it is set up at another: the style made anew from its unscaled base, the layout
// vocabulary's scale, and the font atlas rasterised at the new size (its texture is then
// to be uploaded again). At an unchanged scale it costs one comparison and returns none.
std::optional<ScaleChange> follow_content_scale(float scale);

// `logical` points in whole pixels at `scale`, rounded to the nearest.
int scaled_size(float logical, float scale);

// The size in pixels that keeps the logical size of `pixels` through `change`.
int rescaled_size(int pixels, const ScaleChange& change);
