// The load test without a window: 1 000 Refresh clicks through the toolkit's input path
// as fast as frames run, against the node stub on the built-in address (which answers
// after 5 s). Prints the frame function's time per frame while the workers are alive,
// and the process's RSS and threads before, at their peak and once every worker ended.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <malloc.h>

#include "screens/window.h"
#include "support/ui_harness.h"

namespace {

struct Usage {
    double rss_mib = 0;
    int threads = 0;
};
Usage usage()
{
    Usage u;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") status >> u.rss_mib, u.rss_mib /= 1024;
        if (key == "Threads:") status >> u.threads;
    }
    return u;
}

}  // namespace

int main(int argc, char** argv)
{
    int clicks = argc > 1 ? std::atoi(argv[1]) : 1000;
    UiHarness ui;
    ui.frame();
    ui.frame();
    Usage before = usage(), peak = before;
    std::vector<double> frame_us;
    auto timed_frame = [&] {
        ImGui::NewFrame();
        auto t0 = std::chrono::steady_clock::now();
        draw_frame(ui.app);
        frame_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        ImGui::Render();
    };
    const ui::DrawnItem* button = ui.find("🔄 Refresh Balance");
    ImVec2 at((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2);
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < clicks; ++i) {
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        timed_frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        timed_frame();
    }
    double clicking = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Frames keep running, as the real loop does, until the last worker has ended.
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
        timed_frame();
        Usage now = usage();
        peak.rss_mib = std::max(peak.rss_mib, now.rss_mib);
        peak.threads = std::max(peak.threads, now.threads);
        if (now.threads <= before.threads && std::chrono::steady_clock::now() - began > std::chrono::seconds(6)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Usage after = usage();
    malloc_trim(0);
    Usage trimmed = usage();
    std::sort(frame_us.begin(), frame_us.end());
    auto pct = [&](double q) { return frame_us[static_cast<size_t>(q * static_cast<double>(frame_us.size() - 1))]; };
    std::printf("%d clicks in %.2f s (headless)\n", clicks, clicking);
    std::printf("| frames | frame function p50 (us) | p99 (us) | max (us) |\n|---|---|---|---|\n");
    std::printf("| %zu | %.0f | %.0f | %.0f |\n", frame_us.size(), pct(0.5), pct(0.99), frame_us.back());
    std::printf("| | before | peak | after |\n|---|---|---|---|\n");
    std::printf("| RSS (MiB) | %.1f | %.1f | %.1f |\n", before.rss_mib, peak.rss_mib, after.rss_mib);
    std::printf("| threads | %d | %d | %d |\n", before.threads, peak.threads, after.threads);
    std::printf("RSS once the allocator returns its free memory (malloc_trim): %.1f MiB\n", trimmed.rss_mib);
}
