/*
 * Feeds check_send a recipient, amount, fee and balance, and compares the text send_outcome_text
 * makes of the result. The rows fix the order of the checks: address, amount, fee, then balance,
 * with the first failure being the one reported.
 */
#include <gtest/gtest.h>

#include "app/send_form.h"

TEST(SendCheck, OutcomesInTheOrderOfTheChecks)
{
    struct Case {
        const char* recipient;
        const char* amount;
        const char* fee;
        double balance;
        const char* status;
    };
    // Rows that fail twice show the order: amount 0 with fee -1 is an invalid amount, and inf with
    // fee -inf is an invalid fee, not a short balance. An unreadable fee counts as zero, so 10 can
    // be sent from a balance of 10. Amount plus fee may equal the balance: with 10, 9.5 + 0.5
    // passes and 9.5 + 0.6 does not.
    const Case cases[] = {
        {"", "abc", "0.0001", 0, "❌ Invalid address"},
        {"zelk_abc", "1", "0", 10, "❌ Invalid address"},
        {" ZELK_abc", "1", "0", 10, "❌ Invalid address"},
        {"ZELK", "1", "0", 10, "❌ Invalid address"},
        {"ZELK_", "1", "0", 10, "✅ Sent 1.00000000 ZELK"},
        {"ZELK_x", "", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "abc", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "0", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "-1", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "1,5", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", " 1", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "nan", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "-inf", "0", 10, "❌ Invalid amount"},
        {"ZELK_x", "inf", "0", 10, "❌ Insufficient balance"},
        {"ZELK_x", "1", "0.0001", 0, "❌ Insufficient balance"},
        {"ZELK_x", "9.5", "0.5", 10, "✅ Sent 9.50000000 ZELK"},
        {"ZELK_x", "9.5", "0.6", 10, "❌ Insufficient balance"},
        {"ZELK_x", "10", "nan", 10, "✅ Sent 10.00000000 ZELK"},
        {"ZELK_x", "10", "fee", 10, "✅ Sent 10.00000000 ZELK"},
        {"ZELK_x", "0.123456789", "0", 10, "✅ Sent 0.12345679 ZELK"},
        {"ZELK_x", "2e-3", "0", 10, "✅ Sent 0.00200000 ZELK"},
        // A negative or infinite fee must not pay for the amount or hide it.
        {"ZELK_x", "5", "-1", 0, "❌ Invalid fee"},
        {"ZELK_x", "5", "-100", 0, "❌ Invalid fee"},
        {"ZELK_x", "inf", "-inf", 0, "❌ Invalid fee"},
        {"ZELK_x", "1", "inf", 1e300, "❌ Invalid fee"},
        {"ZELK_x", "1", "-0", 1, "✅ Sent 1.00000000 ZELK"},
        {"ZELK_x", "0", "-1", 0, "❌ Invalid amount"},
    };
    for (const Case& c : cases) {
        // The amount is shown rounded to eight decimals: 0.123456789 becomes 0.12345679.
        EXPECT_EQ(send_outcome_text(check_send(c.recipient, c.amount, c.fee, c.balance)), c.status)
            << c.recipient << " | " << c.amount << " | " << c.fee << " | " << c.balance;
    }
}
