#pragma once

// The wallet's one connection to the desktop's session bus, for every part that talks
// to the desktop. It lives on a thread of its own, which sleeps until a message comes
// or work is handed to it. libdbus is loaded at run time, by the first start; a system
// with no session bus (Windows) has no connection, and the work handed over is dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One value of a message's body, as D-Bus types it: `type` is D-Bus's own code of it
// ('s', 'o', 'b', 'u', 'i', ..., 'v' a variant, 'a' an array, 'e' a dictionary's entry,
// 'r' a structure). A container's values are its `items`; an entry's are the key and
// the value. An array to send names its elements' signature in `text`, which an empty
// one needs; an array of bytes to send may hold them in `bytes` instead of `items`.
struct BusValue {
    char type = 's';
    std::string text;         // 's', 'o', 'g'; an array's element signature
    std::int64_t number = 0;  // the integers and 'b'
    std::vector<BusValue> items;
    std::string bytes;
};

inline BusValue bus_string(std::string text) { return {'s', std::move(text), 0, {}, {}}; }
inline BusValue bus_path(std::string path) { return {'o', std::move(path), 0, {}, {}}; }
inline BusValue bus_bool(bool value) { return {'b', {}, value ? 1 : 0, {}, {}}; }
inline BusValue bus_int32(std::int32_t value) { return {'i', {}, value, {}, {}}; }
inline BusValue bus_uint32(std::uint32_t value) { return {'u', {}, value, {}, {}}; }
inline BusValue bus_variant(BusValue inner) { return {'v', {}, 0, {std::move(inner)}, {}}; }
inline BusValue bus_array(std::string element, std::vector<BusValue> items = {})
{
    return {'a', std::move(element), 0, std::move(items), {}};
}
inline BusValue bus_bytes(std::string bytes) { return {'a', "y", 0, {}, std::move(bytes)}; }
inline BusValue bus_entry(BusValue key, BusValue value) { return {'e', {}, 0, {std::move(key), std::move(value)}, {}}; }
inline BusValue bus_struct(std::vector<BusValue> items) { return {'r', {}, 0, std::move(items), {}}; }

// A value's D-Bus signature, as a message to send gives it.
std::string bus_signature(const BusValue& value);

struct BusMessage {
    std::string sender, path, interface, member;
    std::vector<BusValue> args;
};

// A method call.
struct BusCall {
    std::string destination, path, interface, member;
    std::vector<BusValue> args;
    bool auto_start = true;  // whether the bus may start the destination's service for it
};

struct BusReply {
    bool ok = false;
    std::string error;  // D-Bus's name of the error, when not ok
    std::vector<BusValue> args;
    std::string sender;  // the unique name that answered
};

// The signals one handler hears: an empty field matches every value.
struct BusSignal {
    std::string path, interface, member;
    std::string arg0;  // the first argument, a string
};

// Connects, on the thread, to the bus at `address`, else to the desktop's
// (DBUS_SESSION_BUS_ADDRESS, else the per-user bus in $XDG_RUNTIME_DIR); at once. Once:
// later calls do nothing. With no bus, or once the bus goes away, the thread ends.
void start_session_bus(const std::string& address = {});

// Runs `work` on the bus's thread once connected, in the order handed over.
void on_session_bus(std::function<void()> work);

// On the bus's thread only (in work or a handler). Blocks for the reply, for
// `timeout_ms` at most; other messages wait meanwhile.
BusReply call_bus_method(const BusCall& call, int timeout_ms);
// Asks the bus for the signals `signal` names, and hands each to `handler` on the bus's
// thread; false when the bus refused the match.
bool match_bus_signal(const BusSignal& signal, std::function<void(const BusMessage&)> handler);

// Answers the method calls made to the object at `path` with what `handler` returns, on
// the bus's thread: its args when ok, else the error it names. Calls of other objects are
// answered as unknown by the bus library. False off the bus's thread.
bool export_bus_object(const std::string& path, std::function<BusReply(const BusMessage&)> handler);
// Sends a signal from the object at `path`.
bool emit_bus_signal(const std::string& path, const std::string& interface, const std::string& member,
                     const std::vector<BusValue>& args);
// Asks the bus for `name`, not queueing for it: whether this connection owns it now.
bool own_bus_name(const std::string& name);

// Ends the thread and closes the connection, which a later start opens again. The
// wallet keeps its connection to the end: this is for tests.
void stop_session_bus();

}  // namespace platform
