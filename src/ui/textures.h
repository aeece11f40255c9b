#pragma once

// How the vocabulary's pictures become textures: the window shell makes them with its
// renderer, and the headless tests with a stand-in that counts them.

#include <cstdint>

#include "ui/widgets.h"

namespace ui {

struct TextureMaker {
    // Returns the texture's id for the toolkit's draw lists (0: none made).
    std::uintptr_t (*make)(const Pixels& pixels) = nullptr;
    void (*release)(std::uintptr_t texture) = nullptr;
};
// Until one is set, pictures take their place and are recorded, but nothing is drawn.
void set_texture_maker(TextureMaker maker);

}  // namespace ui
