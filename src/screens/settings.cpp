/*
 * Edits the API URL in place, with a button that restores the default.
 */
#include "screens/screens.h"

void show_settings(WalletApp& app)
{
    ui::heading("Settings");
    ui::space(10);

    ui::begin_group();
    ui::label("API URL:");
    ui::text_field("api_url", app.api_url);
    if (ui::button("Reset")) app.api_url = DEFAULT_API_URL;
    ui::end_group();
}
