/*
 * Draws the send form, whose recipient, amount and fee are strings in the application object, so a
 * half-filled form survives a change of tab. Send passes them as typed, with the snapshot's
 * balance, to check_send, and the outcome becomes the status text.
 */
#include "app/send_form.h"
#include "screens/screens.h"

void show_send(WalletApp& app, const WalletState& wallet)
{
    ui::heading("Send ZELK");
    ui::space(10);

    ui::begin_group();
    ui::label("Recipient:");
    ui::text_field("send_recipient", app.send_recipient);
    ui::space(5);
    ui::begin_row(ui::button_height());
    ui::label("Amount:");
    ui::text_field("send_amount", app.send_amount);
    ui::label("ZELK");
    ui::end_row();
    ui::begin_row(ui::button_height());
    ui::label("Fee:");
    ui::text_field("send_fee", app.send_fee);
    ui::describe_next(std::string("Sets the fee to ") + MIN_FEE_TEXT + " ZELK");
    if (ui::button("Min")) app.send_fee = MIN_FEE_TEXT;
    ui::describe_next(std::string("Sets the fee to ") + NORMAL_FEE_TEXT + " ZELK");
    if (ui::button("Normal")) app.send_fee = NORMAL_FEE_TEXT;
    ui::end_row();
    ui::space(10);
    if (ui::button("💸 Send")) {
        SendOutcome outcome = check_send(app.send_recipient, app.send_amount, app.send_fee, wallet.balance);
        app.status_message = send_outcome_text(outcome);
        // Other outcomes leave the recipient and amount in place for correcting; the fee is kept
        // either way.
        if (outcome.kind == SendOutcome::Kind::Sent) {
            app.send_recipient.clear();
            app.send_amount.clear();
        }
    }
    ui::end_group();
}
