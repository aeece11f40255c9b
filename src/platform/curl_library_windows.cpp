#include "platform/curl_library.h"

// The Windows build links libcurl statically: nothing to load, and no libraries with it.
const CurlLibrary* curl_library()
{
#define ZELK_CURL_LINKED(name) &::curl_##name,
    static const CurlLibrary linked{ZELK_CURL_FUNCTIONS(ZELK_CURL_LINKED)};
#undef ZELK_CURL_LINKED
    static const CurlLibrary* const library = linked.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? &linked : nullptr;
    return library;
}
