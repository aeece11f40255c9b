#pragma once

#include <string>
#include <string_view>

// The send form's fee presets as the field shows them; the field starts at the least.
inline constexpr char MIN_FEE_TEXT[] = "0.0001";
inline constexpr char NORMAL_FEE_TEXT[] = "0.001";

// The local check behind "💸 Send": nothing is transmitted or recorded.
struct SendOutcome {
    enum class Kind { Sent, InvalidAddress, InvalidAmount, InvalidFee, InsufficientBalance };
    Kind kind;
    double amount = 0.0;  // with Sent
};

// Texts that are not numbers count as 0. The checks run in order and the first that
// fails decides: recipient prefix, amount above 0, a fee neither negative nor
// infinite, amount plus fee within the balance.
SendOutcome check_send(std::string_view recipient, std::string_view amount_text, std::string_view fee_text,
                       double balance);

// The status text for an outcome.
std::string send_outcome_text(const SendOutcome& outcome);
