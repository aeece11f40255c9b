#pragma once

// Forced into every source of the node in the build for every distribution, whose floor
// is GCC 11's libstdc++. The HTTP server's thread pool waits on a condition variable, a
// function that GCC 12's libstdc++ (the build root's) versions anew, GLIBCXX_3.4.30,
// keeping the one every libstdc++ since GCC 4.5 has, GLIBCXX_3.4.11: calls are bound to
// that one.
__asm__(".symver _ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE,"
        "_ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE@GLIBCXX_3.4.11");
