#include "sha256.h"

#include <nettle/sha2.h>

Sha256Digest sha256(const std::uint8_t* data, std::size_t size)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, size, data);
    Sha256Digest out;
    sha256_digest(&ctx, out.size(), out.data());
    return out;
}

// After a whole block the context holds no buffered bytes: a copy of it is the midstate.
struct Sha256dMidstate::State {
    sha256_ctx midstate;
};

Sha256dMidstate::Sha256dMidstate(const std::uint8_t* first_64_bytes) : state_(std::make_unique<State>())
{
    sha256_init(&state_->midstate);
    sha256_update(&state_->midstate, 64, first_64_bytes);
}

Sha256dMidstate::~Sha256dMidstate() = default;

Sha256Digest Sha256dMidstate::finish(const std::uint8_t* last_16_bytes)
{
    sha256_ctx ctx = state_->midstate;
    sha256_update(&ctx, 16, last_16_bytes);
    Sha256Digest first;
    sha256_digest(&ctx, first.size(), first.data());
    return sha256(first.data(), first.size());
}
