/* What one wake-up a second costs a process that does nothing else, as a function of
 * the memory it holds: it touches MIB mebibytes once, then sleeps a second at a time
 * and touches nothing. On a bare machine the figure hardly moves with MIB; on a virtual
 * machine a switch back to the process can cost time for what it has mapped, and that
 * sets a floor under every program that wakes once a second.
 *   idle_floor MIB
 * runs until it is killed. */
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv)
{
    size_t bytes = (size_t)(argc > 1 ? atol(argv[1]) : 0) << 20;
    /* volatile: the compiler would drop stores to memory that nothing reads */
    volatile char* memory = bytes ? malloc(bytes) : NULL;
    if (bytes && !memory) return 1;
    for (size_t at = 0; at < bytes; at += 4096) memory[at] = 1;
    struct timespec second = {1, 0};
    for (;;) nanosleep(&second, NULL);
}
