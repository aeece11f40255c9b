#pragma once

// The Receive screen's picture: the payment URI of an address as a QR code, drawn as
// whole-pixel modules so that a camera or a screenshot reader decodes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a payer's wallet opens: the coin's scheme, then the address.
std::string payment_uri(std::string_view address);

// The symbol's modules, row by row, `size` by `size`; true is dark.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;
};
// Error correction M, 8-bit bytes as given (the URI is case-sensitive); none when the
// text does not fit a symbol.
std::optional<QrModules> encode_qr(std::string_view text);

// Modules light around the symbol, as readers need to find it.
inline constexpr int QR_QUIET_ZONE = 4;
// A module's side in pixels at a content scale: whole pixels, never fewer than 4.
int qr_module_pixels(float content_scale);

// An RGBA image, row by row from the top, 4 bytes a pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// Black modules on white, with the quiet zone, each module `module_pixels` square.
Picture qr_picture(const QrModules& modules, int module_pixels);
