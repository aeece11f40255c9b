/*
 * Checks the path from an address to a picture: payment_uri puts the scheme before it, encode_qr
 * turns the text into a square of modules, and qr_picture paints each module as a square of whole
 * pixels. The picture test works out which module lies under each pixel and compares the two, so
 * layout and scaling are tested together.
 */
#include <gtest/gtest.h>

#include "app/qr_code.h"

namespace {

bool dark_pixel(const Picture& p, int x, int y)
{
    // A pixel is four bytes, stored row by row, and a first byte of 0 counts as dark. The cast
    // comes first so that the whole index is computed in size_t.
    return p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4] == 0;
}

}  // namespace

TEST(QrCode, TheUriIsTheSchemeAndTheAddressUnchanged)
{
    EXPECT_EQ(payment_uri("ZELK_0123abcd"), "zelk:ZELK_0123abcd");
    EXPECT_EQ(payment_uri(""), "zelk:");
}

TEST(QrCode, ModulesAreWholePixelsOfAtLeastFourAtEveryScale)
{
    struct Case {
        float scale;
        int pixels;
    };
    // Four pixels times the scale: 1.25 gives 5. At 0.5 that would be 2, so the minimum of 4
    // holds.
    for (Case c : {Case{1.0f, 4}, Case{1.25f, 5}, Case{1.5f, 6}, Case{2.0f, 8}, Case{3.0f, 12}, Case{0.5f, 4}}) {
        EXPECT_EQ(qr_module_pixels(c.scale), c.pixels) << c.scale;
    }
}

TEST(QrCode, ThePictureIsTheSymbolInItsQuietZoneWithEachModuleASquareOfPixels)
{
    std::optional<QrModules> modules = encode_qr(payment_uri("ZELK_" + std::string(32, 'f')));
    ASSERT_TRUE(modules);
    ASSERT_GE(modules->size, 21);
    EXPECT_EQ((modules->size - 17) % 4, 0) << "a symbol is 17 + 4 × version modules wide";
    // The finder pattern in the top-left corner: a dark ring, a light ring, a dark 3 × 3.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            EXPECT_EQ(modules->dark[y * modules->size + x], ring || centre) << x << "," << y;
        }
    }

    for (int px : {4, 6}) {
        Picture picture = qr_picture(*modules, px);
        int side = (modules->size + 2 * QR_QUIET_ZONE) * px;
        ASSERT_EQ(picture.width, side);
        ASSERT_EQ(picture.height, side);
        ASSERT_EQ(picture.rgba.size(), static_cast<std::size_t>(side) * side * 4);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // At 4 px, x from 0 to 3 gives column -QR_QUIET_ZONE. Positions outside the symbol
                // are quiet zone, and the test of inside keeps them from indexing the modules.
                int row = y / px - QR_QUIET_ZONE, column = x / px - QR_QUIET_ZONE;
                bool inside = row >= 0 && row < modules->size && column >= 0 && column < modules->size;
                bool dark = inside && modules->dark[row * modules->size + column];
                ASSERT_EQ(dark_pixel(picture, x, y), dark) << px << " px: " << x << "," << y;
                ASSERT_EQ(picture.rgba[(static_cast<std::size_t>(y) * side + x) * 4 + 3], 0xff);
            }
        }
    }
}

TEST(QrCode, ATextNoSymbolHoldsGivesNone)
{
    EXPECT_FALSE(encode_qr(std::string(3000, 'a')));
    EXPECT_TRUE(encode_qr(std::string(2000, 'a'))) << "a version-40 symbol at M holds 2331 bytes";
}
