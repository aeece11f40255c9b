/*
 * Opens the system's libcurl, fills the table by symbol name and keeps the outcome, table or null.
 */
#include "platform/curl_library.h"

#include <dlfcn.h>

namespace {

// The soname of libcurl's ABI, the one the wallet is built against on every release.
constexpr char CURL_SONAME[] = "libcurl.so.4";

const CurlLibrary* load_curl()
{
    void* handle = dlopen(CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static CurlLibrary library;
    bool complete = true;
// easy_init is looked up as curl_easy_init; one missing symbol fails the whole load, so callers
// never meet a null function.
#define ZELK_CURL_LOAD(name)                                                                    \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "curl_" #name)); \
    complete = complete && library.name != nullptr;
    ZELK_CURL_FUNCTIONS(ZELK_CURL_LOAD)
#undef ZELK_CURL_LOAD
    if (!complete || library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &library;
}

}  // namespace

const CurlLibrary* curl_library()
{
    // Threads that arrive during the load wait here; a failure is kept too, not retried.
    static const CurlLibrary* const library = load_curl();
    return library;
}
