#include "reader/atk/reader_check.h"

#include <string>

namespace reader {
namespace {

// How long the check for a reader waits for the session bus to answer.
constexpr int STATUS_REPLY_TIMEOUT_MS = 2000;

constexpr char A11Y_BUS[] = "org.a11y.Bus";
constexpr char A11Y_BUS_PATH[] = "/org/a11y/bus";
constexpr char STATUS[] = "org.a11y.Status";
constexpr char PROPERTIES[] = "org.freedesktop.DBus.Properties";
// Either says a reader is on: a reader sets the first, a desktop's switch the second.
constexpr const char* READER_PROPERTIES[] = {"ScreenReaderEnabled", "IsEnabled"};

bool true_boolean(const platform::BusValue& value)
{
    const platform::BusValue& inner = value.type == 'v' && value.items.size() == 1 ? value.items[0] : value;
    return inner.type == 'b' && inner.number != 0;
}

bool status_property(const char* property)
{
    platform::BusCall get{A11Y_BUS, A11Y_BUS_PATH, PROPERTIES, "Get", {platform::bus_string(STATUS), platform::bus_string(property)}};
    // Asking must not start the accessibility bus: a desktop with a reader runs it.
    get.auto_start = false;
    platform::BusReply reply = platform::call_bus_method(get, STATUS_REPLY_TIMEOUT_MS);
    return reply.ok && reply.args.size() == 1 && true_boolean(reply.args[0]);
}

}  // namespace

bool screen_reader_announced()
{
    for (const char* property : READER_PROPERTIES) {
        if (status_property(property)) return true;
    }
    return false;
}

platform::BusSignal status_changes() { return {A11Y_BUS_PATH, PROPERTIES, "PropertiesChanged", STATUS}; }

bool reader_turned_on(const platform::BusMessage& change)
{
    // (interface, {property: value}, [invalidated])
    if (change.args.size() < 2 || change.args[0].text != STATUS || change.args[1].type != 'a') return false;
    for (const platform::BusValue& entry : change.args[1].items) {
        if (entry.type != 'e' || entry.items.size() != 2) continue;
        for (const char* property : READER_PROPERTIES) {
            if (entry.items[0].text == property && true_boolean(entry.items[1])) return true;
        }
    }
    return false;
}

}  // namespace reader
