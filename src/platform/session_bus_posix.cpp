/*
 * Runs one private libdbus connection on its own thread, with libdbus reached through function
 * pointers found at run time. Other threads put work in a queue under a lock and write to an
 * eventfd; serve wakes, runs the work, dispatches messages that arrived and sleeps again. Calls,
 * matches, exported objects, signals and names are handled on that thread alone, which a
 * thread-local flag checks, so the connection needs no lock here. Incoming messages pass through
 * one filter, which gives method calls to exported objects and signals to fitting matches. Between
 * the two sides, BusValue trees are read from and written to libdbus's iterators.
 */
#include "platform/session_bus.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include <dbus/dbus.h>

namespace platform {
namespace {

// libdbus, loaded by the first start and never let go: the connection, and the ATK
// bridge a reader brings, use it to the end.
constexpr char DBUS_LIBRARY[] = "libdbus-1.so.3";

// The one list of the functions used: it declares the members and drives the lookups. A function
// added here also becomes required, since a library without it is turned down whole.
#define ZELK_DBUS_FUNCTIONS(X)                                                                     \
    X(threads_init_default) X(error_init) X(error_free) X(error_is_set) X(connection_open_private) \
    X(connection_set_exit_on_disconnect) X(bus_register) X(connection_close) X(connection_unref)   \
    X(connection_get_socket) X(connection_read_write) X(connection_dispatch)                       \
    X(connection_get_is_connected) X(connection_has_messages_to_send) X(connection_add_filter)     \
    X(connection_send_with_reply_and_block) X(bus_add_match) X(message_new_method_call)            \
    X(message_set_auto_start) X(message_unref) X(message_get_type) X(message_get_sender)           \
    X(message_get_path) X(message_get_interface) X(message_get_member) X(message_iter_init)        \
    X(message_iter_init_append) X(message_iter_append_basic) X(message_iter_get_arg_type)          \
    X(message_iter_recurse) X(message_iter_get_basic) X(message_iter_next)                         \
    X(message_get_error_name) X(address_escape_value) X(free) X(message_iter_open_container)             \
    X(message_iter_close_container) X(message_iter_append_fixed_array) X(message_new_method_return)    \
    X(message_new_error) X(message_new_signal) X(message_get_no_reply) X(connection_send)              \
    X(bus_request_name)

// Each member is the libdbus function of its name with "dbus_" before it.
struct DBusLibrary {
// decltype does not evaluate its operand, so the header supplies the exact type without the
// program having to link to libdbus.
#define ZELK_DBUS_MEMBER(name) decltype(&::dbus_##name) name = nullptr;
    ZELK_DBUS_FUNCTIONS(ZELK_DBUS_MEMBER)
#undef ZELK_DBUS_MEMBER
};

const DBusLibrary* load_dbus()
{
    void* library = dlopen(DBUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static DBusLibrary dbus;
    bool complete = true;
// One missing name leaves `complete` false for good, so a partly filled table is not handed out.
#define ZELK_DBUS_LOAD(name)                                                            \
    dbus.name = reinterpret_cast<decltype(dbus.name)>(dlsym(library, "dbus_" #name)); \
    complete = complete && dbus.name != nullptr;
    ZELK_DBUS_FUNCTIONS(ZELK_DBUS_LOAD)
#undef ZELK_DBUS_LOAD
    // Other threads of the process (a reader's bridge) use libdbus beside ours.
    if (!complete || !dbus.threads_init_default()) {
        dlclose(library);
        return nullptr;
    }
    return &dbus;
}

const DBusLibrary* dbus_library()
{
    // The load runs once, even with several threads here at the same time, and its failure is kept
    // too: a null stays null until the process ends.
    static const DBusLibrary* const library = load_dbus();
    return library;
}

// A handler with the signals it wants. libdbus passes the filter whatever arrives, for any rule on
// the connection, so `signal` is kept to compare again on arrival.
struct Match {
    BusSignal signal;
    std::function<void(const BusMessage&)> handler;
};

struct Exported {
    std::string path;
    std::function<BusReply(const BusMessage&)> handler;
};

// The connection and its thread. The connection and the matches are the bus thread's
// alone; the rest is under `lock`.
struct SessionBus {
    std::mutex lock;
    // Stays true when the bus is missing or goes away, so that a later start does nothing;
    // stop_session_bus resets it.
    bool started = false;  // a thread was started, and not stopped since
    // Set before the thread exists, so work handed over while it still connects is kept.
    bool running = false;  // the thread connects or serves: work handed over will run
    bool stopping = false;
    std::vector<std::function<void()>> work;
    // Written under `lock`, and closed after the thread has been joined.
    int wake = -1;  // an eventfd that ends the thread's sleep
    std::thread thread;

    // Null until run has connected, and again once serve has returned.
    DBusConnection* connection = nullptr;
    std::vector<Match> matches;
    // The bus thread's alone too: filled by export_bus_object, read by answer_call and cleared by
    // run without the lock.
    std::vector<Exported> objects;
};

// Made once and never destroyed: the thread may outlive every static of the program.
SessionBus& session_bus()
{
    static SessionBus& bus = *new SessionBus;
    return bus;
}

// Set by run on its own thread. The calls below test it before they look at the connection, so
// another thread is turned away without reading a field it does not share.
thread_local bool on_bus_thread = false;

// The session bus the desktop runs: the one the environment names, else the per-user
// bus's socket.
std::string desktop_bus_address(const DBusLibrary& dbus)
{
    // A variable that is set but empty counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string path = std::string(runtime) + "/bus";
    struct stat info {};
    // A socket must really be there: otherwise the address stays empty and connect gives up
    // without trying.
    if (stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    // Characters with a meaning in an address are escaped, a space as %20. A runtime folder of
    // /run/user/1000 gives "unix:path=/run/user/1000/bus". The text is libdbus's and goes back
    // through its own free.
    char* escaped = dbus.address_escape_value(path.c_str());
    if (!escaped) return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus.free(escaped);
    return address;
}

DBusConnection* connect(const DBusLibrary& dbus, const std::string& address)
{
    if (address.empty()) return nullptr;
    DBusError error;
    dbus.error_init(&error);
    // Private: libdbus's shared connection would be the bridge's too, and its thread's.
    DBusConnection* connection = dbus.connection_open_private(address.c_str(), &error);
    if (!connection) {
        dbus.error_free(&error);
        return nullptr;
    }
    // With this on, libdbus would end the whole process when the bus goes away.
    dbus.connection_set_exit_on_disconnect(connection, FALSE);
    // Registering says hello to the bus and gets the unique name, without which it passes on no
    // messages. A private connection has to be closed before its last reference is dropped, here
    // as in run.
    if (!dbus.bus_register(connection, &error)) {
        dbus.error_free(&error);
        dbus.connection_close(connection);
        dbus.connection_unref(connection);
        return nullptr;
    }
    return connection;
}

// A double or a file descriptor is read as its type alone: nothing the wallet reads has one.
BusValue read_value(const DBusLibrary& dbus, DBusMessageIter* iter)
{
    BusValue value;
    int type = dbus.message_iter_get_arg_type(iter);
    value.type = static_cast<char>(type);
    DBusBasicValue basic{};
    switch (type) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE:
        dbus.message_iter_get_basic(iter, &basic);
        // The characters belong to the message, so they are copied before it is released.
        value.text = basic.str ? basic.str : "";
        break;
    case DBUS_TYPE_BOOLEAN: dbus.message_iter_get_basic(iter, &basic); value.number = basic.bool_val != 0; break;
    case DBUS_TYPE_BYTE: dbus.message_iter_get_basic(iter, &basic); value.number = basic.byt; break;
    case DBUS_TYPE_INT16: dbus.message_iter_get_basic(iter, &basic); value.number = basic.i16; break;
    case DBUS_TYPE_UINT16: dbus.message_iter_get_basic(iter, &basic); value.number = basic.u16; break;
    case DBUS_TYPE_INT32: dbus.message_iter_get_basic(iter, &basic); value.number = basic.i32; break;
    case DBUS_TYPE_UINT32: dbus.message_iter_get_basic(iter, &basic); value.number = basic.u32; break;
    case DBUS_TYPE_INT64: dbus.message_iter_get_basic(iter, &basic); value.number = basic.i64; break;
    case DBUS_TYPE_UINT64:
        dbus.message_iter_get_basic(iter, &basic);
        // Values above the signed range turn negative: 18446744073709551615 is read as -1, and
        // append_basic's cast turns it back.
        value.number = static_cast<std::int64_t>(basic.u64);
        break;
    case DBUS_TYPE_ARRAY:
    case DBUS_TYPE_VARIANT:
    case DBUS_TYPE_STRUCT:
    case DBUS_TYPE_DICT_ENTRY: {
        DBusMessageIter inner;
        // Containers are read by recursion. An array of bytes becomes one item per byte, not
        // `bytes`, and a read array's `text` stays empty: give it its element signature before
        // sending it on.
        dbus.message_iter_recurse(iter, &inner);
        while (dbus.message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID) {
            value.items.push_back(read_value(dbus, &inner));
            dbus.message_iter_next(&inner);
        }
        break;
    }
    default: break;
    }
    return value;
}

std::vector<BusValue> read_args(const DBusLibrary& dbus, DBusMessage* message)
{
    std::vector<BusValue> args;
    DBusMessageIter iter;
    // False here means a message without arguments, which is no error.
    if (!dbus.message_iter_init(message, &iter)) return args;
    while (dbus.message_iter_get_arg_type(&iter) != DBUS_TYPE_INVALID) {
        args.push_back(read_value(dbus, &iter));
        dbus.message_iter_next(&iter);
    }
    return args;
}

// The union lets one pointer serve for every basic type, and libdbus copies the value, text
// included. Numbers are cut to the width of their type: 65537 sent as a 'q' arrives as 1. A type
// outside the list gives false.
bool append_basic(const DBusLibrary& dbus, DBusMessageIter* iter, const BusValue& value)
{
    DBusBasicValue basic{};
    switch (value.type) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: basic.str = const_cast<char*>(value.text.c_str()); break;
    case DBUS_TYPE_BOOLEAN: basic.bool_val = value.number != 0; break;
    case DBUS_TYPE_BYTE: basic.byt = static_cast<unsigned char>(value.number); break;
    case DBUS_TYPE_INT16: basic.i16 = static_cast<dbus_int16_t>(value.number); break;
    case DBUS_TYPE_UINT16: basic.u16 = static_cast<dbus_uint16_t>(value.number); break;
    case DBUS_TYPE_INT32: basic.i32 = static_cast<dbus_int32_t>(value.number); break;
    case DBUS_TYPE_UINT32: basic.u32 = static_cast<dbus_uint32_t>(value.number); break;
    case DBUS_TYPE_INT64: basic.i64 = value.number; break;
    case DBUS_TYPE_UINT64: basic.u64 = static_cast<dbus_uint64_t>(value.number); break;
    default: return false;
    }
    return dbus.message_iter_append_basic(iter, value.type, &basic);
}

// Writes one value, opening a container and calling itself for the items inside. After false the
// message may be half written, so it must not be sent.
bool append_value(const DBusLibrary& dbus, DBusMessageIter* iter, const BusValue& value)
{
    int container = 0;
    std::string signature;
    switch (value.type) {
    case DBUS_TYPE_VARIANT:
        // A variant holds exactly one value, and its signature has to be known before it is
        // opened.
        if (value.items.size() != 1) return false;
        container = DBUS_TYPE_VARIANT;
        signature = bus_signature(value.items[0]);
        break;
    case DBUS_TYPE_ARRAY:
        container = DBUS_TYPE_ARRAY;
        signature = value.text;
        break;
    case DBUS_TYPE_STRUCT: container = DBUS_TYPE_STRUCT; break;
    case DBUS_TYPE_DICT_ENTRY:
        // A dictionary's entry is a key and a value, nothing less or more.
        if (value.items.size() != 2) return false;
        container = DBUS_TYPE_DICT_ENTRY;
        break;
    default: return append_basic(dbus, iter, value);
    }
    DBusMessageIter inner;
    // libdbus wants a signature for arrays and variants and null for structures and entries, whose
    // types follow from what is put in them.
    if (!dbus.message_iter_open_container(iter, container, signature.empty() ? nullptr : signature.c_str(), &inner)) {
        return false;
    }
    bool appended = true;
    // Bytes held as a string go in as one block. When `items` has values they are written one by
    // one and `bytes` is not looked at.
    if (container == DBUS_TYPE_ARRAY && signature == "y" && value.items.empty()) {
        const char* bytes = value.bytes.data();
        appended = dbus.message_iter_append_fixed_array(&inner, DBUS_TYPE_BYTE, &bytes, static_cast<int>(value.bytes.size()));
    } else {
        // After the first failure the remaining items are skipped.
        for (const BusValue& item : value.items) appended = appended && append_value(dbus, &inner, item);
    }
    // Closed even after a failure, which leaves the message to be dropped whole.
    return dbus.message_iter_close_container(iter, &inner) && appended;
}

bool append_args(const DBusLibrary& dbus, DBusMessage* message, const std::vector<BusValue>& args)
{
    DBusMessageIter iter;
    dbus.message_iter_init_append(message, &iter);
    for (const BusValue& arg : args) {
        // The callers drop the message on false, as part of it may be written already.
        if (!append_value(dbus, &iter, arg)) return false;
    }
    return true;
}

bool matches(const BusSignal& signal, const BusMessage& message)
{
    auto same = [](const std::string& wanted, const std::string& got) { return wanted.empty() || wanted == got; };
    // When a first argument is asked for, a message without arguments, or whose first one is not a
    // string, does not fit.
    bool arg0 = signal.arg0.empty() ||
                (!message.args.empty() && message.args[0].type == 's' && message.args[0].text == signal.arg0);
    return same(signal.path, message.path) && same(signal.interface, message.interface) &&
           same(signal.member, message.member) && arg0;
}

BusMessage read_message(const DBusLibrary& dbus, DBusMessage* message)
{
    // libdbus gives null for a header field the message lacks; it becomes an empty string. The
    // result holds copies, so it does not depend on the message.
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    return {text(dbus.message_get_sender(message)), text(dbus.message_get_path(message)),
            text(dbus.message_get_interface(message)), text(dbus.message_get_member(message)), read_args(dbus, message)};
}

// A call of an exported object, answered with what its handler returns.
DBusHandlerResult answer_call(const DBusLibrary& dbus, DBusConnection* connection, DBusMessage* message)
{
    const char* path = dbus.message_get_path(message);
    std::function<BusReply(const BusMessage&)> handler;
    for (const Exported& object : session_bus().objects) {
        // There is no break: of two objects exported at one path, the later one answers. The
        // handler is copied, so it may export more objects while it runs.
        if (path && object.path == path) handler = object.handler;
    }
    if (!handler) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    BusReply reply = handler(read_message(dbus, message));
    // The handler has run for its effect; a caller that wants no reply gets none.
    if (dbus.message_get_no_reply(message)) return DBUS_HANDLER_RESULT_HANDLED;
    DBusMessage* answer = nullptr;
    if (reply.ok) {
        answer = dbus.message_new_method_return(message);
        if (answer && !append_args(dbus, answer, reply.args)) {
            dbus.message_unref(answer);
            // An error takes the place of the half-written answer, so the caller is not left
            // waiting for its time-out.
            answer = dbus.message_new_error(message, "org.freedesktop.DBus.Error.Failed", "the reply could not be written");
        }
    } else {
        const char* name = reply.error.empty() ? "org.freedesktop.DBus.Error.Failed" : reply.error.c_str();
        // The name serves as the error's text as well.
        answer = dbus.message_new_error(message, name, name);
    }
    if (!answer) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    // This queues the answer, with a reference of the connection's own; serve writes out what is
    // left when the socket takes it.
    dbus.connection_send(connection, answer, nullptr);
    dbus.message_unref(answer);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// The connection's one filter, called from serve's dispatch and so on the bus's thread.
DBusHandlerResult hand_to_matches(DBusConnection* connection, DBusMessage* message, void*)
{
    const DBusLibrary& dbus = *dbus_library();
    int type = dbus.message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_METHOD_CALL) return answer_call(dbus, connection, message);
    if (type != DBUS_MESSAGE_TYPE_SIGNAL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    BusMessage signal = read_message(dbus, message);
    // A handler may add a match.
    std::vector<Match> all = session_bus().matches;
    // Several matches may fit one signal, and their handlers run in the order they were added. One
    // added meanwhile hears from the next signal on, as the loop walks a copy.
    for (const Match& match : all) {
        if (matches(match.signal, signal)) match.handler(signal);
    }
    // Signals are passed on as unhandled, so libdbus can still do its own part with them.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Runs what is handed over and what arrives until the bus goes or the thread is stopped,
// sleeping in poll, with no time-out, in between.
void serve(SessionBus& bus, const DBusLibrary& dbus, DBusConnection* connection)
{
    int socket = -1;
    if (!dbus.connection_get_socket(connection, &socket)) return;
    // The filter has to be in place before the first dispatch, or messages would pass without
    // reaching a handler.
    if (!dbus.connection_add_filter(connection, hand_to_matches, nullptr, nullptr)) return;
    for (;;) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> hold(bus.lock);
            // Work still in the queue at a stop is not run; it is cleared afterwards.
            if (bus.stopping) return;
            // Taken out under the lock but run without it: work may call on_session_bus, which
            // needs the same lock. What it adds runs in the next round, as its wake-up makes poll
            // return at once.
            work.swap(bus.work);
        }
        for (auto& each : work) each();
        // The queue has to be empty before the sleep. A blocking call in the work may have read
        // other messages off the socket, and poll would not report those.
        while (dbus.connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        // Checked after dispatching, so messages that came before the bus went away are still
        // handled.
        if (!dbus.connection_get_is_connected(connection)) return;
        // Waiting to write is asked for just while something is queued: a socket is nearly always
        // writable, and poll would return at once, over and over.
        short sending = dbus.connection_has_messages_to_send(connection) ? POLLOUT : 0;
        pollfd wait[2] = {{socket, static_cast<short>(POLLIN | sending), 0}, {bus.wake, POLLIN, 0}};
        if (poll(wait, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (wait[1].revents & POLLIN) {
            std::uint64_t count = 0;
            // One read sets the counter back to zero, so three wake-ups before it cost one round.
            // Left unread, the eventfd would keep poll from sleeping.
            if (read(bus.wake, &count, sizeof count) < 0) {
                // Another wake-up already took it: nothing to do.
            }
        }
        // The time-out of 0 reads and writes what is possible without blocking. Errors and
        // hang-ups set revents too, so they also lead here.
        if (wait[0].revents && !dbus.connection_read_write(connection, 0)) return;
    }
}

// The thread's whole life: find the bus, connect, serve, clean up. The address is taken by value
// because the starter's string may be gone by the time it is read.
void run(SessionBus& bus, std::string address)
{
    pthread_setname_np(pthread_self(), "session bus");
    on_bus_thread = true;
    const DBusLibrary* dbus = dbus_library();
    if (dbus) {
        if (address.empty()) address = desktop_bus_address(*dbus);
        bus.connection = connect(*dbus, address);
    }
    if (bus.connection) {
        serve(bus, *dbus, bus.connection);
        // The handlers go on the thread that ran them, before the connection is closed.
        bus.matches.clear();
        bus.objects.clear();
        dbus->connection_close(bus.connection);
        dbus->connection_unref(bus.connection);
        bus.connection = nullptr;
    }
    // Reached without a bus as well. From here on_session_bus drops what it is given, and work
    // queued but not run is thrown away under the same lock, so none is left behind.
    std::lock_guard<std::mutex> hold(bus.lock);
    bus.running = false;
    bus.work.clear();
}

// Adds one to the eventfd's counter. Both callers hold the lock, which keeps the descriptor from
// being closed under them.
void wake(const SessionBus& bus)
{
    std::uint64_t one = 1;
    if (write(bus.wake, &one, sizeof one) < 0) {
        // The counter is full: the thread is awake already.
    }
}

std::string quoted(const std::string& value)
{
    // A match rule's value in apostrophes, an apostrophe in it as '\''.
    std::string out = "'";
    // Inside apostrophes nothing can be escaped, so the quoting is closed, an escaped apostrophe
    // written and the quoting opened again: it's becomes 'it'\''s'.
    for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

void start_session_bus(const std::string& address)
{
    SessionBus& bus = session_bus();
    std::lock_guard<std::mutex> hold(bus.lock);
    if (bus.started) return;
    bus.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Nothing has been marked as started yet, so a later call may try again.
    if (bus.wake < 0) return;
    bus.started = true;
    bus.running = true;
    bus.thread = std::thread(run, std::ref(bus), address);
}

void on_session_bus(std::function<void()> work)
{
    SessionBus& bus = session_bus();
    std::lock_guard<std::mutex> hold(bus.lock);
    // Work handed over before the start, or after the bus went away, is dropped without a word to
    // the caller.
    if (!bus.running) return;
    bus.work.push_back(std::move(work));
    wake(bus);
}

BusReply call_bus_method(const BusCall& call, int timeout_ms)
{
    SessionBus& bus = session_bus();
    const DBusLibrary* dbus = dbus_library();
    if (!on_bus_thread || !bus.connection || !dbus) return {false, "not on the session bus's thread", {}, {}};
    // An empty destination or interface is passed as null, which libdbus takes as absent; an empty
    // string is not a valid name.
    DBusMessage* message =
        dbus->message_new_method_call(call.destination.empty() ? nullptr : call.destination.c_str(),
                                      call.path.c_str(), call.interface.empty() ? nullptr : call.interface.c_str(),
                                      call.member.c_str());
    if (!message) return {false, "org.freedesktop.DBus.Error.NoMemory", {}, {}};
    dbus->message_set_auto_start(message, call.auto_start ? TRUE : FALSE);
    if (!append_args(*dbus, message, call.args)) {
        dbus->message_unref(message);
        return {false, "org.freedesktop.DBus.Error.InvalidArgs", {}, {}};
    }
    DBusError error;
    dbus->error_init(&error);
    // Returns null for an error reply as well as for a time-out or a lost connection, with the
    // reason in `error`. Messages that arrive during the wait stay queued until serve dispatches
    // them.
    DBusMessage* answer = dbus->connection_send_with_reply_and_block(bus.connection, message, timeout_ms, &error);
    dbus->message_unref(message);
    BusReply reply;
    if (answer) {
        reply.ok = true;
        reply.args = read_args(*dbus, answer);
        if (const char* sender = dbus->message_get_sender(answer)) reply.sender = sender;
        dbus->message_unref(answer);
    } else {
        reply.error = dbus->error_is_set(&error) && error.name ? error.name : "org.freedesktop.DBus.Error.Failed";
    }
    dbus->error_free(&error);
    return reply;
}

bool match_bus_signal(const BusSignal& signal, std::function<void(const BusMessage&)> handler)
{
    SessionBus& bus = session_bus();
    const DBusLibrary* dbus = dbus_library();
    if (!on_bus_thread || !bus.connection || !dbus) return false;
    // Empty fields are left out, so a signal with just a member "Changed" asks for
    // type='signal',member='Changed'.
    std::string rule = "type='signal'";
    if (!signal.path.empty()) rule += ",path=" + quoted(signal.path);
    if (!signal.interface.empty()) rule += ",interface=" + quoted(signal.interface);
    if (!signal.member.empty()) rule += ",member=" + quoted(signal.member);
    if (!signal.arg0.empty()) rule += ",arg0=" + quoted(signal.arg0);
    DBusError error;
    dbus->error_init(&error);
    // With an error to fill, the match waits for the bus's word: it holds from here on.
    dbus->bus_add_match(bus.connection, rule.c_str(), &error);
    bool added = !dbus->error_is_set(&error);
    dbus->error_free(&error);
    // Kept just when the bus agreed, so a refused handler is not called for signals that another
    // rule brings in.
    if (added) bus.matches.push_back({signal, std::move(handler)});
    return added;
}

// An array's signature comes from its `text`, not its items, so an empty one has it too: "{sv}"
// gives "a{sv}". A structure of a string and a 'u' gives "(su)". A variant is "v" whatever it
// holds.
std::string bus_signature(const BusValue& value)
{
    switch (value.type) {
    case DBUS_TYPE_ARRAY: return "a" + value.text;
    case DBUS_TYPE_DICT_ENTRY:
    case DBUS_TYPE_STRUCT: {
        std::string inside;
        for (const BusValue& item : value.items) inside += bus_signature(item);
        return value.type == DBUS_TYPE_STRUCT ? "(" + inside + ")" : "{" + inside + "}";
    }
    default: return std::string(1, value.type);
    }
}

bool export_bus_object(const std::string& path, std::function<BusReply(const BusMessage&)> handler)
{
    SessionBus& bus = session_bus();
    if (!on_bus_thread || !bus.connection) return false;
    // Stays until the connection ends; exporting the same path again puts the new handler in the
    // old one's place.
    bus.objects.push_back({path, std::move(handler)});
    return true;
}

bool emit_bus_signal(const std::string& path, const std::string& interface, const std::string& member,
                     const std::vector<BusValue>& args)
{
    SessionBus& bus = session_bus();
    const DBusLibrary* dbus = dbus_library();
    if (!on_bus_thread || !bus.connection || !dbus) return false;
    DBusMessage* message = dbus->message_new_signal(path.c_str(), interface.c_str(), member.c_str());
    if (!message) return false;
    // True means queued, not received: serve writes it out, and a signal has no reply.
    bool sent = append_args(*dbus, message, args) && dbus->connection_send(bus.connection, message, nullptr);
    dbus->message_unref(message);
    return sent;
}

bool own_bus_name(const std::string& name)
{
    SessionBus& bus = session_bus();
    const DBusLibrary* dbus = dbus_library();
    if (!on_bus_thread || !bus.connection || !dbus) return false;
    DBusError error;
    dbus->error_init(&error);
    // A failed request returns -1, which is neither answer below. A name another connection holds
    // gives false at once, since the request does not queue.
    int answer = dbus->bus_request_name(bus.connection, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus->error_free(&error);
    return answer == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || answer == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
}

void stop_session_bus()
{
    SessionBus& bus = session_bus();
    {
        std::lock_guard<std::mutex> hold(bus.lock);
        // `started` is still true after the bus was lost, so a thread that ended by itself is
        // joined here too.
        if (!bus.started) return;
        bus.stopping = true;
        wake(bus);
    }
    // Joined without the lock, which the thread needs in order to finish. Not to be called from
    // the bus's own thread, which cannot wait for itself.
    bus.thread.join();
    std::lock_guard<std::mutex> hold(bus.lock);
    // Closed after the join, since until then the thread may be polling it.
    close(bus.wake);
    bus.wake = -1;
    // With the three flags down, start_session_bus can open a new connection.
    bus.started = bus.running = bus.stopping = false;
    bus.work.clear();
}

}  // namespace platform
