#include "desktop/desktop.h"

#include <mutex>
#include <utility>

#include "app/wake.h"
#include "app/wallet_app.h"
#include "desktop/tray.h"

namespace desktop {
namespace {

std::mutex requests_lock;
std::vector<Request> requests;

// From the system's thread: the window's thread carries it out before its next frame.
void asked(Request request)
{
    {
        std::lock_guard<std::mutex> hold(requests_lock);
        requests.push_back(request);
    }
    wake_frame();
}

}  // namespace

void start_desktop(GLFWwindow* window) { start_tray(window, asked); }

void end_desktop() { end_tray(); }

std::vector<Request> take_requests()
{
    std::vector<Request> taken;
    std::lock_guard<std::mutex> hold(requests_lock);
    taken.swap(requests);
    return taken;
}

void after_frame(DesktopSide& side, const WalletApp& app, const WindowFacts& window, Clock::time_point now)
{
    struct Read {
        bool mining;
        std::uint64_t blocks_found;
        double hash_rate;
    };
    Read mining = app.mining_status.read([](const MiningStatus& m) { return Read{m.is_mining, m.blocks_found, m.hash_rate}; });
    NoticeFacts facts{mining.mining, mining.blocks_found, mining.hash_rate, app.mining_stops_asked,
                      window.shown && window.focused, now};
    if (std::optional<Notice> notice = next_notice(side.notices, facts)) notify(*notice);

    if (!tray_shown()) {
        side.view_handed = false;
        return;
    }
    double balance = app.wallet.read([](const WalletState& w) { return w.balance; });
    // Compared before a view is made, so that an unchanged frame allocates nothing.
    const TrayInputs& last = side.inputs;
    bool same = side.view_handed && last.balance == balance && last.mining == mining.mining &&
                last.hash_rate == mining.hash_rate && last.window_shown == window.shown &&
                last.status_text == app.status_message;
    if (same) return;
    side.inputs = {balance, mining.mining, mining.hash_rate, app.status_message, window.shown};
    side.view_handed = true;
    show_tray_view(tray_view(balance, mining.mining, mining.hash_rate, app.status_message, window.shown));
}

}  // namespace desktop
