#include "platform/curl_library.h"

#include <sys/stat.h>
#include <unistd.h>

// The Linux build for every distribution links libcurl statically, with a TLS library
// that does not know where the system it runs on keeps its certificates: the wallet
// names the first trust store it finds where each family of distributions keeps one.
namespace {

constexpr const char* CA_FILES[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Mint, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL, where the above is missing
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/ssl/cert.pem",                                  // Alpine, Void and others
};

const char* system_ca_file()
{
    for (const char* path : CA_FILES) {
        struct stat info {};
        if (stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, R_OK) == 0) return path;
    }
    return nullptr;
}

}  // namespace

const CurlLibrary* curl_library()
{
#define ZELK_CURL_LINKED(name) &::curl_##name,
    static CurlLibrary linked{ZELK_CURL_FUNCTIONS(ZELK_CURL_LINKED)};
#undef ZELK_CURL_LINKED
    static const CurlLibrary* const library = [] {
        if (linked.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return static_cast<const CurlLibrary*>(nullptr);
        linked.ca_file = system_ca_file();
        return static_cast<const CurlLibrary*>(&linked);
    }();
    return library;
}
