// zelk-launch: what the menu starts. It starts the local node that ships beside the
// wallet, unless a node already answers at the wallet's address, then runs the wallet,
// and ends with it. The node stops once no launcher wants it any more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.h"

namespace {

constexpr char PROGRAM[] = "zelk-launch";
// The wallet's built-in node address: the node is started on this port or not at all.
constexpr char NODE_PORT[] = "18735";
constexpr char NODE_ADDRESS[] = "127.0.0.1:18735";
// The node's exit status when a ZELK node already answers on its port.
constexpr int OTHER_NODE_ANSWERS = 3;
// A node that has not listened by then is taken as failed, and the wallet starts anyway.
constexpr auto NODE_START_LIMIT = std::chrono::seconds(10);
// The log is started afresh at a start that finds it larger.
constexpr long LOG_LIMIT = 1 << 20;

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: zelk-launch [--no-local-node]\n"
                 "Runs ZELK Wallet. Unless a node already answers on %s, it first starts the local\n"
                 "node zelk-devnode there, which stops once no wallet started this way runs.\n"
                 "--no-local-node runs the wallet alone.\n",
                 NODE_ADDRESS);
}

// One line for the user, on standard error and in the log.
struct Report {
    std::FILE* log = nullptr;
    std::string log_path;
    std::mutex lock;

    void note(const std::string& line, const char* from = PROGRAM)  // the log alone
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!log) return;
        std::fprintf(log, "%s%s%s\n", from, *from ? ": " : "", line.c_str());
        std::fflush(log);
    }
    void say(const std::string& line)
    {
        std::string where = log ? " (log: " + log_path + ")" : "";
        std::fprintf(stderr, "%s: %s%s\n", PROGRAM, line.c_str(), where.c_str());
        note(line);
    }
};

// Starts the local node and returns once the wallet may start: the node listens, or
// will not. A watcher reports the node's end for as long as the wallet runs.
void start_local_node(Report& report, std::atomic<bool>& wallet_running)
{
    std::string error;
    std::string folder = user_state_folder(error);
    if (folder.empty()) return report.say("the local node was not started: " + error);
    std::string lock_path = folder + "devnode.lock";
    report.log_path = folder + "devnode.log";
    report.log = open_log_file(report.log_path, LOG_LIMIT);
    // Held until this process ends: the node serves while any launcher holds it.
    if (!hold_shared_lock(lock_path, error)) return report.say("the local node was not started: " + error);

    std::string program = program_beside_self("zelk-devnode");
    ChildOptions options;
    options.apart = true;
    options.error_to = report.log;
    auto node = start_child(program, {"--port", NODE_PORT, "--while-locked", lock_path}, options, error);
    if (!node) return report.say("the local node was not started: cannot run " + program + ": " + error);

    struct Start {
        std::mutex lock;
        std::condition_variable changed;
        bool known = false;      // the node listens, or will not
        bool abandoned = false;  // it took too long and was ended
    };
    auto start = std::make_shared<Start>();
    auto watch = [&report, &wallet_running, start, node = *node]() mutable {
        std::optional<std::string> line = read_child_line(node);
        if (line) report.note(*line, "");  // the node's own line, which names it
        {
            std::lock_guard<std::mutex> hold(start->lock);
            start->known = true;
        }
        start->changed.notify_all();
        ChildEnd end = wait_child(node);
        {
            std::lock_guard<std::mutex> hold(start->lock);
            if (start->abandoned) return;
        }
        if (!line && end.exited && end.code == OTHER_NODE_ANSWERS) {
            report.note(std::string("a ZELK node already answers on ") + NODE_ADDRESS + "; the wallet uses it");
        } else if (!line && end.exited && end.code == 1) {
            report.say(std::string("the local node was not started: ") + NODE_ADDRESS +
                       " is taken by a program that is not a ZELK node; the wallet goes on without a node");
        } else if (!line) {
            report.say("the local node did not start (" + describe_end(end) + "); the wallet goes on without it");
        } else if (wallet_running) {
            report.say("the local node ended (" + describe_end(end) +
                       ") and is not started again; the wallet goes on without it");
        }
    };
    std::thread(watch).detach();

    std::unique_lock<std::mutex> hold(start->lock);
    if (!start->changed.wait_for(hold, NODE_START_LIMIT, [&] { return start->known; })) {
        start->abandoned = true;
        kill_child(*node);
        report.say("the local node did not listen within " + std::to_string(NODE_START_LIMIT.count()) +
                   " s and was ended; the wallet goes on without it");
    }
}

[[noreturn]] void exit_now(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);  // the node's watcher may still be waiting
}

}  // namespace

int main(int argc, char** argv)
{
    title_own_console(CONSOLE_TITLE);
    bool local_node = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--no-local-node") {
            local_node = false;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("zelk-launch %s\n", ZELK_VERSION);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }

    static Report report;
    static std::atomic<bool> wallet_running{false};
    if (local_node) start_local_node(report, wallet_running);

    std::string wallet = program_beside_self("zelk-wallet");
    ChildOptions options;
    options.dies_with_us = true;
    std::string error;
    wallet_running = true;
    auto child = start_child(wallet, {}, options, error);
    if (!child) {
        report.say("cannot run " + wallet + ": " + error);
        exit_now(1);
    }
    ChildEnd end = wait_child(*child);
    wallet_running = false;
    exit_now(end.exited ? end.code : 128 + end.code);
}
