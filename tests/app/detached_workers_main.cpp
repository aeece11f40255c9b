// The API tests end the way the wallet does: workers are detached and may still be in
// the middle of a request, so the process ends without tearing down the libraries they
// use (static destructors, OpenSSL's and libcurl's exit handlers). Leaks are still
// checked first when the tests run under AddressSanitizer.
#include <gtest/gtest.h>

#include "support/process_end.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    end_process_now(result);
}
