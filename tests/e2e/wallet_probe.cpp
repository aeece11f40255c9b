// The wallet as the product builds it, plus a probe for end-to-end tests and benchmarks:
// whenever what a frame shows changes (with --every-frame: after every frame), one JSON
// line on standard output gives
//   "status", "central": the texts of the status bar and the central area, in order;
//   "items": every item drawn with a text or a name (tabs, buttons, fields, labels), with
//            its kind, panel and rectangle in window pixels, so that a test clicks a
//            widget where this frame drew it, whether it is selected (a tab), and
//            whether it holds the keyboard focus with its marker drawn, and whether a
//            screen reader is told of its changes as they come (live);
//   "clicks": how many left-button clicks the toolkit has taken so far (it takes one
//             press or release a frame, so a click takes two);
//   "mouse": where the toolkit saw the pointer in this frame, null when it has none;
//   "window": the window's size as the program sees it, in points;
//   "t": the monotonic time the frame began (seconds), "frame_us": how long the frame
//        function took.
// With --balance-base URL the balance is asked there instead of the built-in address, so
// a test's node can take a free port of its own. On Windows, with --reader-on-when FILE
// the probe says a screen reader runs once FILE exists, as a reader says it when it
// starts (SPI_SETSCREENREADER, the change sent to every window): from the window's own
// process, as Wine keeps each process's own copy of the flag, read once.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "screens/window.h"
#include "shell/environment.h"
#include "shell/shell.h"
#include "ui/panels.h"
#include "ui/recorder.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>

namespace {

void reader_on_when(std::string file)
{
    std::thread([file] {
        for (int tries = 0; tries < 1200; ++tries) {
            if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
                SystemParametersInfoW(SPI_SETSCREENREADER, TRUE, nullptr, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
                return;
            }
            Sleep(100);
        }
    }).detach();
}

}  // namespace
#endif

int main(int argc, char** argv)
{
    drop_file_writing_environment();
    bool every_frame = false;
    std::optional<std::string> balance_base;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--every-frame") == 0) {
            every_frame = true;
        } else if (std::strcmp(argv[i], "--balance-base") == 0 && i + 1 < argc) {
            balance_base = argv[++i];
#ifdef _WIN32
        } else if (std::strcmp(argv[i], "--reader-on-when") == 0 && i + 1 < argc) {
            reader_on_when(argv[++i]);
#endif
        } else {
            std::fprintf(stderr, "usage: wallet_probe [--every-frame] [--balance-base URL]\n");
            return 2;
        }
    }
    ui::Recorder recorder;
    nlohmann::json last;
    std::uint64_t clicks = 0;
    auto probed_frame = [&](WalletApp& app) {
        recorder.items.clear();
        // While a screen reader is served the shell records the frame too, for the
        // reader's tree: it is handed what this one recorded.
        ui::Recorder* served = ui::attach_recorder(&recorder);
        auto began = std::chrono::steady_clock::now();
        std::chrono::nanoseconds next = draw_frame(app);
        auto took = std::chrono::steady_clock::now() - began;
        ui::attach_recorder(served);
        if (served) *served = recorder;
        const ImGuiIO& io = ImGui::GetIO();
        if (io.MouseReleased[ImGuiMouseButton_Left]) ++clicks;
        nlohmann::json shown = {{ui::STATUS_PANEL, nlohmann::json::array()},
                                {ui::CENTRAL_PANEL, nlohmann::json::array()},
                                {"items", nlohmann::json::array()},
                                {"clicks", clicks},
                                {"mouse", nullptr},
                                {"window", {io.DisplaySize.x, io.DisplaySize.y}}};
        if (ImGui::IsMousePosValid(&io.MousePos)) shown["mouse"] = {io.MousePos.x, io.MousePos.y};
        for (const ui::DrawnItem& item : recorder.items) {
            if (item.text.empty() && item.kind != ui::ItemKind::Field) continue;
            if (item.panel == ui::STATUS_PANEL || item.panel == ui::CENTRAL_PANEL) {
                shown[item.panel].push_back(item.text);
            }
            shown["items"].push_back({{"text", item.text},
                                      {"id", item.id},
                                      {"kind", ui::item_kind_name(item.kind)},
                                      {"panel", item.panel},
                                      {"rect", {item.min.x, item.min.y, item.max.x, item.max.y}},
                                      {"selected", item.selected},
                                      {"focused", item.focused},
                                      {"live", item.live}});
        }
        if (every_frame || shown != last) {
            last = shown;
            shown["t"] = std::chrono::duration<double>(began.time_since_epoch()).count();
            shown["frame_us"] = std::chrono::duration<double, std::micro>(took).count();
            std::printf("%s\n", shown.dump().c_str());
            std::fflush(stdout);
        }
        return next;
    };
    auto create = [&] {
        auto app = std::make_unique<WalletApp>();
        if (balance_base) app->worker_settings.balance_base = *balance_base;
        return app;
    };
    auto error = run_shell(APP_NAME, WALLET_WINDOW, create, probed_frame);
    if (error) std::fprintf(stderr, "Error: %s\n", error->c_str());
    std::fflush(nullptr);
    std::_Exit(error ? 1 : 0);
}
