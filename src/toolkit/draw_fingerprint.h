#pragma once

#include <cstdint>

#include <imgui.h>

// A 64-bit fingerprint of everything a frame's draw data would put on screen: when
// two frames' fingerprints match, rendering the second changes no pixel.
std::uint64_t draw_fingerprint(const ImDrawData& data);
