#include "shell/environment.h"

#include "platform/platform.h"

namespace {

// libcurl and OpenSSL would log every TLS session's secrets to SSLKEYLOGFILE, and QUIC
// traces to QLOGDIR. A wallet writes no file, and its session keys least of all.
constexpr const char* FILE_WRITING_VARIABLES[] = {"SSLKEYLOGFILE", "QLOGDIR"};

}  // namespace

void drop_file_writing_environment()
{
    for (const char* name : FILE_WRITING_VARIABLES) unset_environment(name);
}
