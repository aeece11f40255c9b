#include "app/mining_form.h"

#include "app/address.h"
#include "app/parse.h"

std::uint64_t parse_thread_count(std::string_view text)
{
    return parse_unsigned(text).value_or(DEFAULT_THREAD_COUNT);
}

std::uint32_t parse_difficulty_bits(std::string_view text)
{
    return static_cast<std::uint32_t>(parse_unsigned(text, UINT32_MAX).value_or(DEFAULT_DIFFICULTY_BITS));
}

MiningStartOutcome check_mining_start(std::string_view address, std::string_view threads_text,
                                      std::string_view difficulty_text)
{
    if (!address.starts_with(ADDRESS_PREFIX)) return {MiningStartOutcome::Kind::InvalidAddress};
    return {MiningStartOutcome::Kind::Started, parse_thread_count(threads_text),
            parse_difficulty_bits(difficulty_text)};
}

std::string mining_start_text(const MiningStartOutcome& outcome)
{
    switch (outcome.kind) {
    case MiningStartOutcome::Kind::Started: return "✅ Mining started";
    case MiningStartOutcome::Kind::InvalidAddress: return "❌ Invalid mining address";
    }
    return {};
}
