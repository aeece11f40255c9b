#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// The Windows build links its own libcurl (scripts/windows-release.sh), cut down to what the
// wallet asks of it: Linux loads the system's, which speaks many more protocols.

namespace {

std::vector<std::string> names(const char* const* list)
{
    std::vector<std::string> out;
    for (const char* const* p = list; p && *p; ++p) out.emplace_back(*p);
    return out;
}

}  // namespace

TEST(WindowsCurl, SpeaksOnlyHttpAndHttpsOverSchannel)
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(names(info->protocols), (std::vector<std::string>{"http", "https"}));
    EXPECT_STREQ(info->ssl_version, "Schannel");
    // No HTTP/2, proxy, authentication, cookies, HSTS, alt-svc, IDN or compression.
    EXPECT_EQ(names(info->feature_names),
              (std::vector<std::string>{"AsynchDNS", "IPv6", "Largefile", "SSL", "SSPI", "threadsafe"}));
}
