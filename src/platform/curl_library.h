#pragma once

// libcurl's functions, reached through one table. On Linux the library is loaded by the
// first request instead of at start: with it come TLS, Kerberos, LDAP, SSH and IDN
// libraries whose loading takes megabytes and milliseconds of every start, though the
// wallet asks the node nothing until the user clicks.

#include <curl/curl.h>

#define ZELK_CURL_FUNCTIONS(X)                                                                 \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(multi_init)    \
    X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll) \
    X(multi_info_read) X(slist_append) X(slist_free_all) X(url) X(url_cleanup) X(url_set)     \
    X(url_get) X(free)

// Each member is the libcurl function of its name with "curl_" before it.
struct CurlLibrary {
#define ZELK_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    ZELK_CURL_FUNCTIONS(ZELK_CURL_MEMBER)
#undef ZELK_CURL_MEMBER
    // The trust store https is checked against, when the system's must be named to this
    // libcurl (one not built for the system it runs on); null leaves libcurl's own.
    const char* ca_file = nullptr;
};

// The library, loaded and set up by the first call from any thread, and never unloaded:
// workers may be inside it when the process ends. Null when it cannot be loaded or set
// up; every request then fails as one to an unreachable node does.
const CurlLibrary* curl_library();
