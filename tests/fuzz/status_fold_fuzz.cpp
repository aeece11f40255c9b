// The status fold on arbitrary documents: never crashes, and keeps its rules: a reply
// that ends polling says "not mining" and leaves the other fields; a document that is
// not an object changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/node_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    const MiningStatus before{true, 7.5, 3};
    MiningStatus status = before;
    Polling polling = apply_status_reply(status, doc);
    if (polling == Polling::Ends) {
        if (status.is_mining || status.hash_rate != before.hash_rate || status.blocks_found != before.blocks_found) {
            std::abort();
        }
    }
    if (!doc.is_object() && (polling != Polling::Continues || status.is_mining != before.is_mining ||
                             status.hash_rate != before.hash_rate || status.blocks_found != before.blocks_found)) {
        std::abort();
    }
    return 0;
}
