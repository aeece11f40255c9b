// zelk-devnode: a local node for the wallet, with real proof-of-work mining.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "server.h"
#include "system.h"

namespace {

void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: zelk-devnode [--port N] [--version]\n"
                 "Serves the explorer API on http://127.0.0.1:N/api (default %d; 0 picks a free port).\n",
                 DEFAULT_PORT);
}

}  // namespace

int main(int argc, char** argv)
{
    int port = DEFAULT_PORT;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::fprintf(stderr, "zelk-devnode: not a port: %s\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(value);
        } else if (arg == "--version") {
            std::printf("zelk-devnode %s\n", ZELK_VERSION);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }

    // Ctrl-C and the like are taken by one thread that shuts the node down in order.
    take_stop_requests();

    Node node;
    NodeServer server(node);
    int bound = server.bind(port);
    if (bound < 0) {
        std::fprintf(stderr, "zelk-devnode: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("zelk-devnode listening on http://127.0.0.1:%d/api\n", bound);
    std::fflush(stdout);

    std::thread stopper([&] {
        wait_for_stop_request();
        std::fprintf(stderr, "zelk-devnode: stopping\n");
        node.stop();
        server.stop();
    });
    server.serve();
    // serve() also ends if the listener fails; then let the stopping thread go too.
    end_stop_wait();
    stopper.join();
    return 0;
}
