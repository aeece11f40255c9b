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
                 "usage: zelk-devnode [--port N] [--while-locked FILE] [--version]\n"
                 "Serves the explorer API on http://127.0.0.1:N/api (default %d; 0 picks a free port).\n"
                 "With --while-locked, stops once no other program holds a lock on FILE.\n",
                 DEFAULT_PORT);
}

}  // namespace

int main(int argc, char** argv)
{
    int port = DEFAULT_PORT;
    std::string hold_path;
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
        } else if (arg == "--while-locked" && i + 1 < argc) {
            hold_path = argv[++i];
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

    long hold = -1;
    if (!hold_path.empty()) {
        std::string error;
        hold = open_hold_file(hold_path, error);
        if (hold < 0) {
            std::fprintf(stderr, "zelk-devnode: cannot open %s: %s\n", hold_path.c_str(), error.c_str());
            return 2;
        }
    }

    Node node;
    NodeServer server(node);
    int bound = server.bind(port);
    if (bound < 0) {
        // Standard output ends here, so that a program waiting for the address line
        // learns at once that none comes, while the port's holder is looked at.
        std::fclose(stdout);
        if (port != 0 && node_answers(port)) {
            std::fprintf(stderr, "zelk-devnode: a ZELK node already answers on 127.0.0.1:%d\n", port);
            return 3;
        }
        std::fprintf(stderr, "zelk-devnode: cannot listen on 127.0.0.1:%d: the port is taken by a program "
                             "that is not a ZELK node\n", port);
        return 1;
    }
    std::printf("zelk-devnode listening on http://127.0.0.1:%d/api\n", bound);
    std::fflush(stdout);

    if (hold >= 0) {
        std::thread([hold] {
            wait_until_unheld(hold);
            std::fprintf(stderr, "zelk-devnode: no program holds the lock any more\n");
            end_stop_wait();
        }).detach();
    }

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
