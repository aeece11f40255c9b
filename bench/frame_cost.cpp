// CPU time of one call of the frame function on each screen, headless with the real
// fonts, and on the History screen with 10 000 records; and the time the toolkit takes
// to follow a change of the content scale (style, layout scale, font atlas), without
// the upload of the atlas to the GL texture.
#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "screens/window.h"
#include "support/ui_harness.h"
#include "toolkit/toolkit_setup.h"

namespace {

// Runs one screen's benchmark against app state filled in beforehand. Only the time around
// draw_frame is handed to the benchmark; the toolkit's NewFrame and Render must bracket that call
// but stay outside the clock.
void frame_function(benchmark::State& state, Tab tab, std::size_t records)
{
    UiHarness ui;
    ui.app.current_tab = tab;
    ui.app.status_message = "✅ Mining started";
    ui.app.mining_status.update([](MiningStatus& m) { m = {true, 1234567.89, 42}; });
    ui.app.wallet.update([&](WalletState& w) {
        w.balance = 1234.5;
        // Record 3, for instance, gets false, 0.75 and "payment #3"; with zero records the list
        // gains nothing.
        for (std::size_t i = 0; i < records; ++i) {
            w.transactions.push_back({i % 2 == 0, static_cast<double>(i) * 0.25, "payment #" + std::to_string(i)});
        }
    });
    // One frame runs untimed, so work done only on a first frame stays out of the figures.
    ui.frame();
    for (auto _ : state) {
        ImGui::NewFrame();
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(draw_frame(ui.app));
        auto took = std::chrono::steady_clock::now() - started;
        ImGui::Render();
        // Counts because registration chose UseManualTime; without that the library would use its
        // own timers, which span the whole loop body.
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

// Each iteration times the change from `from` to `to`; the change back is not timed.
void rescale(benchmark::State& state, float from, float to)
{
    UiHarness ui(900 * from, 700 * from, from);
    ui.frame();
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(follow_content_scale(to));
        auto took = std::chrono::steady_clock::now() - started;
        follow_content_scale(from);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    auto add = [](const std::string& name, Tab tab, std::size_t records) {
        benchmark::RegisterBenchmark(("frame_function/" + name).c_str(), frame_function, tab, records)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    };
    for (const TabEntry& entry : TABS) {
        add(tab_name(entry), entry.tab, 0);
        if (entry.tab == Tab::History) add(tab_name(entry) + "_10000", entry.tab, 10000);
    }
    for (auto [from, to, name] : {std::tuple{1.0f, 2.0f, "1_to_2"}, {2.0f, 1.0f, "2_to_1"}, {1.0f, 1.5f, "1_to_1.5"}}) {
        benchmark::RegisterBenchmark((std::string("content_scale/") + name).c_str(), rescale, from, to)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
