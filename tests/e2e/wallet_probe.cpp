// The wallet as the product builds it, plus a probe for the end-to-end tests: whenever
// what the status bar or the central area shows changes, one JSON line on standard
// output lists their texts.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/frame.h"
#include "screens/layout.h"
#include "shell.h"

int main()
{
    ui::Recorder recorder;
    std::string last;
    auto probed_frame = [&](WalletApp& app) {
        recorder.items.clear();
        ui::attach_recorder(&recorder);
        std::chrono::nanoseconds next = draw_frame(app);
        ui::attach_recorder(nullptr);
        nlohmann::json shown = {{"status", nlohmann::json::array()}, {"central", nlohmann::json::array()}};
        for (const ui::DrawnItem& item : recorder.items) {
            if (item.text.empty() && item.kind != ui::ItemKind::Field) continue;
            if (item.panel == "status" || item.panel == "central") shown[item.panel].push_back(item.text);
        }
        std::string line = shown.dump();
        if (line != last) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            last = line;
        }
        return next;
    };
    auto error = run_shell("ZELK Wallet", {900, 700, 800, 600}, [] { return std::make_unique<WalletApp>(); },
                           probed_frame);
    if (error) std::fprintf(stderr, "Error: %s\n", error->c_str());
    std::fflush(nullptr);
    std::_Exit(error ? 1 : 0);
}
