#include "platform/session_bus.h"

// Windows has no session bus: nothing connects, and the work handed over is dropped.

namespace platform {

void start_session_bus(const std::string&) {}
void on_session_bus(std::function<void()>) {}
BusReply call_bus_method(const BusCall&, int) { return {false, "no session bus on this system", {}}; }
bool match_bus_signal(const BusSignal&, std::function<void(const BusMessage&)>) { return false; }
bool export_bus_object(const std::string&, std::function<BusReply(const BusMessage&)>) { return false; }
bool emit_bus_signal(const std::string&, const std::string&, const std::string&, const std::vector<BusValue>&)
{
    return false;
}
bool own_bus_name(const std::string&) { return false; }
std::string bus_signature(const BusValue& value) { return std::string(1, value.type); }
void stop_session_bus() {}

}  // namespace platform
