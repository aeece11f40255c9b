#include "app/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

std::string payment_uri(std::string_view address)
{
    return "zelk:" + std::string(address);
}

std::optional<QrModules> encode_qr(std::string_view text)
{
    std::string data(text);
    // Version 0: the smallest symbol that holds the text.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M),
                                                         &QRcode_free);
    if (!code) return std::nullopt;
    QrModules modules{code->width, std::vector<bool>(static_cast<std::size_t>(code->width) * code->width)};
    // The low bit of each byte is the module's colour; the others say what part it is.
    for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

int qr_module_pixels(float content_scale)
{
    return std::max(4, static_cast<int>(std::lround(4.0f * content_scale)));
}

Picture qr_picture(const QrModules& modules, int module_pixels)
{
    int side = (modules.size + 2 * QR_QUIET_ZONE) * module_pixels;
    Picture picture{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 0xff)};
    for (int y = 0; y < side; ++y) {
        int row = y / module_pixels - QR_QUIET_ZONE;
        for (int x = 0; x < side; ++x) {
            int column = x / module_pixels - QR_QUIET_ZONE;
            bool inside = row >= 0 && row < modules.size && column >= 0 && column < modules.size;
            if (!inside || !modules.dark[static_cast<std::size_t>(row) * modules.size + column]) continue;
            std::uint8_t* pixel = &picture.rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = 0;  // alpha stays opaque
        }
    }
    return picture;
}
