#include "platform/session_bus.h"

// Windows has no session bus: nothing connects, and the work handed over is dropped.

namespace platform {

void start_session_bus(const std::string&) {}
void on_session_bus(std::function<void()>) {}
BusReply call_bus_method(const BusCall&, int) { return {false, "no session bus on this system", {}}; }
bool match_bus_signal(const BusSignal&, std::function<void(const BusMessage&)>) { return false; }
void stop_session_bus() {}

}  // namespace platform
