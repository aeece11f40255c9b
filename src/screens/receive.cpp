#include "app/qr_code.h"
#include "screens/screens.h"

namespace {

// Made once for each address and content scale (the vocabulary keeps the texture).
ui::Pixels payment_qr_pixels(const std::string& uri, float scale)
{
    std::optional<QrModules> modules = encode_qr(uri);
    if (!modules) return {};
    Picture made = qr_picture(*modules, qr_module_pixels(scale));
    return {made.width, made.height, std::move(made.rgba)};
}

}  // namespace

void show_receive(const WalletState& wallet, std::string& status_message)
{
    ui::heading("Receive ZELK");
    ui::space(10);

    ui::begin_group();
    ui::label("Your Address:");
    ui::space(5);
    ui::describe_next("Copies the wallet address to the clipboard");
    if (ui::address_row(wallet.address, "📋 Copy")) status_message = "Address copied!";
    ui::end_group();

    // What a payer's phone reads: the payment URI, with a button that copies it.
    ui::space(10);
    std::string uri = payment_uri(wallet.address);
    ui::begin_row(0);
    ui::picture("receive_qr", uri, [&](float scale) { return payment_qr_pixels(uri, scale); }, "QR code", uri);
    ui::describe_next("Copies the payment URI to the clipboard");
    if (ui::button("Copy URI")) {
        ui::copy_to_clipboard(uri);
        status_message = "URI copied!";
    }
    ui::end_row();
}
