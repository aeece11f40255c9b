#include "reader/atk/reader_check.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <dbus/dbus.h>

namespace reader {
namespace {

// How long the check for a reader waits for the session bus to answer.
constexpr int STATUS_REPLY_TIMEOUT_MS = 2000;

// The session bus's client library, loaded for the check alone (and let go after it
// when no reader is announced): a wallet that is never read keeps none of it.
constexpr char DBUS_LIBRARY[] = "libdbus-1.so.3";

#define ZELK_DBUS_FUNCTIONS(X)                                                                   \
    X(error_init) X(error_free) X(connection_open_private) X(connection_set_exit_on_disconnect)  \
    X(bus_register) X(connection_close) X(connection_unref) X(message_new_method_call)           \
    X(message_set_auto_start) X(message_append_args) X(connection_send_with_reply_and_block)     \
    X(message_unref) X(message_iter_init) X(message_iter_get_arg_type) X(message_iter_recurse)   \
    X(message_iter_get_basic) X(address_escape_value) X(free)

// Each member is the libdbus function of its name with "dbus_" before it.
struct DBusLibrary {
#define ZELK_DBUS_MEMBER(name) decltype(&::dbus_##name) name = nullptr;
    ZELK_DBUS_FUNCTIONS(ZELK_DBUS_MEMBER)
#undef ZELK_DBUS_MEMBER
};

void* load_dbus(DBusLibrary& dbus)
{
    void* library = dlopen(DBUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    bool complete = true;
#define ZELK_DBUS_LOAD(name)                                                            \
    dbus.name = reinterpret_cast<decltype(dbus.name)>(dlsym(library, "dbus_" #name)); \
    complete = complete && dbus.name != nullptr;
    ZELK_DBUS_FUNCTIONS(ZELK_DBUS_LOAD)
#undef ZELK_DBUS_LOAD
    if (complete) return library;
    dlclose(library);
    return nullptr;
}

// The session bus the desktop runs: the one the environment names, else the
// per-user bus's socket.
std::string session_bus_address(const DBusLibrary& dbus)
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string path = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    char* escaped = dbus.address_escape_value(path.c_str());
    if (!escaped) return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus.free(escaped);
    return address;
}

bool status_property(const DBusLibrary& dbus, DBusConnection* connection, const char* property)
{
    DBusMessage* call = dbus.message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (!call) return false;
    // Asking must not start the accessibility bus: a desktop with a reader runs it.
    dbus.message_set_auto_start(call, FALSE);
    const char* interface = "org.a11y.Status";
    dbus.message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus.error_init(&error);
    DBusMessage* reply = dbus.connection_send_with_reply_and_block(connection, call, STATUS_REPLY_TIMEOUT_MS, &error);
    dbus.message_unref(call);
    dbus.error_free(&error);
    if (!reply) return false;
    dbus_bool_t value = FALSE;
    DBusMessageIter iter, variant;
    if (dbus.message_iter_init(reply, &iter) && dbus.message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus.message_iter_recurse(&iter, &variant);
        if (dbus.message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) dbus.message_iter_get_basic(&variant, &value);
    }
    dbus.message_unref(reply);
    return value;
}

bool ask_bus(const DBusLibrary& dbus)
{
    std::string address = session_bus_address(dbus);
    if (address.empty()) return false;
    DBusError error;
    dbus.error_init(&error);
    DBusConnection* connection = dbus.connection_open_private(address.c_str(), &error);
    if (!connection) {
        dbus.error_free(&error);
        return false;
    }
    dbus.connection_set_exit_on_disconnect(connection, FALSE);
    bool announced = false;
    if (dbus.bus_register(connection, &error)) {
        announced = status_property(dbus, connection, "ScreenReaderEnabled") ||
                    status_property(dbus, connection, "IsEnabled");
    }
    dbus.error_free(&error);
    dbus.connection_close(connection);
    dbus.connection_unref(connection);
    return announced;
}

}  // namespace

bool screen_reader_announced()
{
    DBusLibrary dbus{};
    void* library = load_dbus(dbus);
    if (!library) return false;
    bool announced = ask_bus(dbus);
    if (!announced) dlclose(library);
    return announced;
}

}  // namespace reader
