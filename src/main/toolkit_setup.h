#pragma once

#include <imgui.h>

// Creates the toolkit's context as the wallet runs it: no settings or log file,
// keyboard navigation, the style and the layout vocabulary scaled by `scale` (the
// display's content scale), and the wallet's fonts in the atlas. The window shell and
// the headless tests both set the toolkit up here, so that they lay out alike.
ImGuiIO& set_up_toolkit(float scale);
