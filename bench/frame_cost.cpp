// CPU time of one call of the frame function on each screen, headless with the real
// fonts, and on the History screen with 10 000 records.
#include <chrono>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/frame.h"
#include "support/ui_harness.h"

namespace {

void frame_function(benchmark::State& state, Tab tab, std::size_t records)
{
    UiHarness ui;
    ui.app.current_tab = tab;
    ui.app.status_message = "✅ Mining started";
    ui.app.mining_status.update([](MiningStatus& m) { m = {true, 1234567.89, 42}; });
    ui.app.wallet.update([&](WalletState& w) {
        w.balance = 1234.5;
        for (std::size_t i = 0; i < records; ++i) {
            w.transactions.push_back({i % 2 == 0, static_cast<double>(i) * 0.25, "payment #" + std::to_string(i)});
        }
    });
    ui.frame();
    for (auto _ : state) {
        ImGui::NewFrame();
        auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(draw_frame(ui.app));
        auto took = std::chrono::steady_clock::now() - started;
        ImGui::Render();
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

}  // namespace

BENCHMARK_CAPTURE(frame_function, overview, Tab::Overview, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_function, send, Tab::Send, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_function, receive, Tab::Receive, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_function, history_empty, Tab::History, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_function, history_10000, Tab::History, 10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_function, mining, Tab::Mining, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_function, settings, Tab::Settings, 0)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
