#include "mining_check.h"

#include "address.h"
#include "parse.h"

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
