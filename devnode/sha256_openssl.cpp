// The low-level SHA-256 calls are deprecated in OpenSSL 3 but remain the only way to
// run single compression rounds from a saved midstate.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "sha256.h"

#include <cstring>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {
void put_be32(std::uint8_t* out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
}  // namespace

Sha256Digest sha256(const std::uint8_t* data, std::size_t size)
{
    Sha256Digest out{};
    unsigned int n = 0;
    EVP_Digest(data, size, out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

// Whole padded blocks go straight to the compression function: no buffering, no
// padding at each message.
struct Sha256dMidstate::State {
    SHA256_CTX initial;
    SHA256_CTX midstate;
    std::uint8_t tail[64] = {};    // the last 16 bytes, the padding and the 640-bit length
    std::uint8_t second[64] = {};  // 32 bytes of digest, the padding and the 256-bit length
};

Sha256dMidstate::Sha256dMidstate(const std::uint8_t* first_64_bytes) : state_(std::make_unique<State>())
{
    SHA256_Init(&state_->initial);
    state_->midstate = state_->initial;
    SHA256_Transform(&state_->midstate, first_64_bytes);
    state_->tail[16] = 0x80;
    put_be32(state_->tail + 60, 80 * 8);
    state_->second[32] = 0x80;
    put_be32(state_->second + 60, 32 * 8);
}

Sha256dMidstate::~Sha256dMidstate() = default;

Sha256Digest Sha256dMidstate::finish(const std::uint8_t* last_16_bytes)
{
    State& s = *state_;
    std::memcpy(s.tail, last_16_bytes, 16);
    SHA256_CTX ctx = s.midstate;
    SHA256_Transform(&ctx, s.tail);
    for (int i = 0; i < 8; ++i) put_be32(s.second + 4 * i, ctx.h[i]);
    ctx = s.initial;
    SHA256_Transform(&ctx, s.second);
    Sha256Digest out;
    for (int i = 0; i < 8; ++i) put_be32(out.data() + 4 * i, ctx.h[i]);
    return out;
}
