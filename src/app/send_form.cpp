#include "app/send_form.h"

#include <cmath>

#include "app/address.h"
#include "app/format.h"
#include "app/parse.h"

SendOutcome check_send(std::string_view recipient, std::string_view amount_text, std::string_view fee_text,
                       double balance)
{
    double amount = parse_decimal(amount_text).value_or(0.0);
    double fee = parse_decimal(fee_text).value_or(0.0);
    if (!recipient.starts_with(ADDRESS_PREFIX)) return {SendOutcome::Kind::InvalidAddress};
    if (!(amount > 0)) return {SendOutcome::Kind::InvalidAmount};
    // A negative or infinite fee would otherwise pay for the amount or hide it.
    if (fee < 0 || std::isinf(fee)) return {SendOutcome::Kind::InvalidFee};
    if (amount + fee > balance) return {SendOutcome::Kind::InsufficientBalance};
    return {SendOutcome::Kind::Sent, amount};
}

std::string send_outcome_text(const SendOutcome& outcome)
{
    switch (outcome.kind) {
    case SendOutcome::Kind::Sent: return "✅ Sent " + format_amount(outcome.amount);
    case SendOutcome::Kind::InvalidAddress: return "❌ Invalid address";
    case SendOutcome::Kind::InvalidAmount: return "❌ Invalid amount";
    case SendOutcome::Kind::InvalidFee: return "❌ Invalid fee";
    case SendOutcome::Kind::InsufficientBalance: return "❌ Insufficient balance";
    }
    return {};
}
