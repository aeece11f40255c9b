// The local node's hash rate per mining thread beside the machine's single-thread
// SHA-256 rate for 64-byte messages (`openssl speed -bytes 64 sha256`, which also
// costs two compression rounds per hash). Prints min / median / max of each, and the
// ratio of the medians.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node.h"

namespace {

constexpr int ROUNDS = 5;
constexpr std::uint32_t NEVER = 0x1B00FFFF;  // no block during a round: pure hashing

double node_rate_one_thread()
{
    Node node;
    node.start("ZELK_bench", NEVER, *target_from_compact(NEVER), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    double rate = node.status().hash_rate;
    node.stop();
    return rate;
}

double openssl_rate()
{
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen("openssl speed -bytes 64 -seconds 2 sha256 2>/dev/null", "r"),
                                              pclose);
    if (!out) return 0.0;
    std::array<char, 512> line{};
    double rate = 0.0;
    while (std::fgets(line.data(), line.size(), out.get())) {
        double kbytes = 0.0;
        if (std::sscanf(line.data(), "sha256 %lfk", &kbytes) == 1) rate = kbytes * 1000.0 / 64.0;
    }
    return rate;
}

struct Figures {
    double min, median, max;
};
Figures summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main()
{
    std::vector<double> node, openssl;
    for (int i = 0; i < ROUNDS; ++i) {  // alternating, so drift in the machine hits both alike
        node.push_back(node_rate_one_thread());
        openssl.push_back(openssl_rate());
    }
    Figures n = summarise(node), o = summarise(openssl);
    std::printf("%-34s %12s %12s %12s\n", "hashes per second, one thread", "min", "median", "max");
    std::printf("%-34s %12.0f %12.0f %12.0f\n", "zelk-devnode miner (80-byte hdr)", n.min, n.median, n.max);
    std::printf("%-34s %12.0f %12.0f %12.0f\n", "openssl speed sha256, 64 bytes", o.min, o.median, o.max);
    std::printf("ratio of medians (node / openssl): %.2f\n", o.median > 0 ? n.median / o.median : 0.0);
}
