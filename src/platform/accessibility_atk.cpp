// The tree published over AT-SPI through ATK objects and the ATK bridge, which serve
// readers from GLib's default main context: both live on one thread of their own, which
// runs that context all the time, so a reader is answered while the frame loop sleeps.
// The thread exists only while a screen reader is announced, and the bridge is loaded
// only then.

#include "accessibility.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include <atk/atk.h>
#include <dbus/dbus.h>

namespace {

using a11y::Node;
using a11y::NO_NODE;
using a11y::Role;

// How long the check for a reader waits for the session bus to answer.
constexpr int STATUS_REPLY_TIMEOUT_MS = 2000;

// Shared by the two threads, under the lock.
std::mutex lock;
// The handover from the interface thread to the service: publish_access_tree fills it,
// take_published empties it. The tree is moved out when taken, so it holds nothing useful while
// `waiting` is false.
struct Published {
    a11y::Tree tree;
    float window_x = 0, window_y = 0;
    bool waiting = false;  // a tree the service has not taken yet
} published;
// What the reader asked for, oldest first. ask appends on the service thread, and
// take_access_requests hands the whole list to its caller and leaves it empty.
std::vector<a11y::Request> requests;

// Set once in serve, after the bridge has joined the bus, and not cleared again.
std::atomic<bool> running{false};
// Called from the service thread, so whatever is passed to start_accessibility must be callable
// off the interface thread. Null until then.
void (*wake_interface)() = nullptr;
std::string application_name;

// ---- whether a reader is announced ------------------------------------------------

// The session bus's client library, loaded for the check alone (and let go after it
// when no reader is announced): a wallet that is never read keeps none of it.
struct DBusLibrary {
    // Each pointer takes its type from the header's declaration through decltype, which does not
    // evaluate the function, so nothing here makes the program link against libdbus. A new entry
    // also needs its find line in load_dbus.
    decltype(&dbus_error_init) error_init;
    decltype(&dbus_error_free) error_free;
    decltype(&dbus_connection_open_private) connection_open_private;
    decltype(&dbus_connection_set_exit_on_disconnect) connection_set_exit_on_disconnect;
    decltype(&dbus_bus_register) bus_register;
    decltype(&dbus_connection_close) connection_close;
    decltype(&dbus_connection_unref) connection_unref;
    decltype(&dbus_message_new_method_call) message_new_method_call;
    decltype(&dbus_message_set_auto_start) message_set_auto_start;
    decltype(&dbus_message_append_args) message_append_args;
    decltype(&dbus_connection_send_with_reply_and_block) connection_send_with_reply_and_block;
    decltype(&dbus_message_unref) message_unref;
    decltype(&dbus_message_iter_init) message_iter_init;
    decltype(&dbus_message_iter_get_arg_type) message_iter_get_arg_type;
    decltype(&dbus_message_iter_recurse) message_iter_recurse;
    decltype(&dbus_message_iter_get_basic) message_iter_get_basic;
    decltype(&dbus_address_escape_value) address_escape_value;
    decltype(&dbus_free) free;
};

constexpr char DBUS_LIBRARY[] = "libdbus-1.so.3";

// Returns the library handle with all of `dbus` filled in, or null with the library closed again.
// The caller owns the handle, and the pointers are valid only while it stays open.
void* load_dbus(DBusLibrary& dbus)
{
    void* library = dlopen(DBUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    bool complete = true;
    // Takes the field by reference and casts the symbol to that field's own type. One missing
    // symbol leaves `complete` false for good, whatever is found after it.
    auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        complete = complete && function;
    };
    find(dbus.error_init, "dbus_error_init");
    find(dbus.error_free, "dbus_error_free");
    find(dbus.connection_open_private, "dbus_connection_open_private");
    find(dbus.connection_set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect");
    find(dbus.bus_register, "dbus_bus_register");
    find(dbus.connection_close, "dbus_connection_close");
    find(dbus.connection_unref, "dbus_connection_unref");
    find(dbus.message_new_method_call, "dbus_message_new_method_call");
    find(dbus.message_set_auto_start, "dbus_message_set_auto_start");
    find(dbus.message_append_args, "dbus_message_append_args");
    find(dbus.connection_send_with_reply_and_block, "dbus_connection_send_with_reply_and_block");
    find(dbus.message_unref, "dbus_message_unref");
    find(dbus.message_iter_init, "dbus_message_iter_init");
    find(dbus.message_iter_get_arg_type, "dbus_message_iter_get_arg_type");
    find(dbus.message_iter_recurse, "dbus_message_iter_recurse");
    find(dbus.message_iter_get_basic, "dbus_message_iter_get_basic");
    find(dbus.address_escape_value, "dbus_address_escape_value");
    find(dbus.free, "dbus_free");
    // A partly filled table is refused, so the code that uses it can call any entry without
    // checking it for null.
    if (complete) return library;
    dlclose(library);
    return nullptr;
}

// The session bus the desktop runs: the one the environment names, else the
// per-user bus's socket.
std::string session_bus_address(const DBusLibrary& dbus)
{
    // An empty variable counts as unset and falls through to the per-user socket.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    std::string path = std::string(runtime) + "/bus";
    struct stat info {};
    // Without a socket at that path the address stays empty, which ask_bus takes as no reader, and
    // no connection is tried.
    if (stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    // Some characters are special in a D-Bus address, so the path has to be escaped. For example,
    // /run/user/1000 as runtime directory gives unix:path=/run/user/1000/bus. The result is
    // libdbus's own allocation and goes back through its free function.
    char* escaped = dbus.address_escape_value(path.c_str());
    if (!escaped) return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus.free(escaped);
    return address;
}

// Reads one boolean property of the accessibility status object with a blocking call. A failed
// call, a timeout and a reply of another type all come back as false, so the caller cannot tell
// them from a plain no.
bool status_property(const DBusLibrary& dbus, DBusConnection* connection, const char* property)
{
    DBusMessage* call = dbus.message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (!call) return false;
    // Asking must not start the accessibility bus: a desktop with a reader runs it.
    dbus.message_set_auto_start(call, FALSE);
    const char* interface = "org.a11y.Status";
    // libdbus takes strings by the address of the pointer, hence &interface and &property. The two
    // arguments are what Properties.Get expects: the interface name, then the property name.
    dbus.message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus.error_init(&error);
    DBusMessage* reply = dbus.connection_send_with_reply_and_block(connection, call, STATUS_REPLY_TIMEOUT_MS, &error);
    dbus.message_unref(call);
    // The error's text is not used, since a null reply already tells of the failure, but it must
    // be freed whenever it was set.
    dbus.error_free(&error);
    if (!reply) return false;
    dbus_bool_t value = FALSE;
    DBusMessageIter iter, variant;
    // Properties.Get wraps its answer in a variant. Both types are checked before the value is
    // read, because message_iter_get_basic writes as many bytes as the type in the message has,
    // and `value` has room for a boolean.
    if (dbus.message_iter_init(reply, &iter) && dbus.message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus.message_iter_recurse(&iter, &variant);
        if (dbus.message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) dbus.message_iter_get_basic(&variant, &value);
    }
    dbus.message_unref(reply);
    return value;
}

// Opens a connection for this one question and closes it again. Having no address, no connection
// or no registration is answered as no reader.
bool ask_bus(const DBusLibrary& dbus)
{
    std::string address = session_bus_address(dbus);
    if (address.empty()) return false;
    DBusError error;
    dbus.error_init(&error);
    // A private connection belongs to this function alone, so it can be closed below. A shared one
    // could be in use elsewhere in the process and must not be closed by one of its users.
    DBusConnection* connection = dbus.connection_open_private(address.c_str(), &error);
    if (!connection) {
        dbus.error_free(&error);
        return false;
    }
    // With this set to true, libdbus ends the whole process when the connection drops. The wallet
    // has to outlive its session bus.
    dbus.connection_set_exit_on_disconnect(connection, FALSE);
    bool announced = false;
    if (dbus.bus_register(connection, &error)) {
        // Either property is enough. The second is asked for only when the first was not true, so
        // a silent bus can hold this up for two timeouts, 2 × 2000 ms.
        announced = status_property(dbus, connection, "ScreenReaderEnabled") ||
                    status_property(dbus, connection, "IsEnabled");
    }
    dbus.error_free(&error);
    // A private connection must be closed before its last reference is dropped.
    dbus.connection_close(connection);
    dbus.connection_unref(connection);
    return announced;
}

// Runs the whole check and blocks while the bus answers, which is why serve calls it on its own
// thread.
bool screen_reader_announced()
{
    DBusLibrary dbus{};
    void* library = load_dbus(dbus);
    if (!library) return false;
    bool announced = ask_bus(dbus);
    // ask_bus has closed its connection by now, so nothing still uses the library. When a reader
    // is announced the handle is left open and the library stays loaded for the rest of the
    // process.
    if (!announced) dlclose(library);
    return announced;
}

// ---- the objects --------------------------------------------------------------------

// The service thread's own: what the reader is shown.
a11y::Tree shown;
// The service thread's copy of the window's position, taken together with the tree so that
// get_extents can turn window coordinates into screen ones without the lock.
float window_x = 0, window_y = 0;

// Negative, so that node_of finds no node for it, and tested by name where the application object
// needs an answer of its own.
constexpr int APPLICATION = -2;  // the node of the application object, above the frame

// An object holds only an index, and its answers are looked up in `shown` at the time they are
// asked for. `parent` must stay the first member: GObject and the casts in this code treat a
// pointer to the whole as a pointer to it.
struct ZelkAccessible {
    AtkObject parent;
    int node;  // in `shown`; NO_NODE once its item is gone
};
struct ZelkAccessibleClass {
    AtkObjectClass parent_class;
};

// The root that get_root gives the bridge. It stands outside `objects`, because it has no node and
// no key.
AtkObject* application = nullptr;
// Holds one reference to each object. The key is what ties an object to its item from one tree to
// the next, so a reader keeps the same object while the item's index changes.
std::map<std::string, AtkObject*> objects;  // by node key

// Valid only for objects made from the types registered below, since the cast is not checked.
int node_index(AtkObject* object) { return reinterpret_cast<ZelkAccessible*>(object)->node; }

// Null for the application object and for an object whose item is gone, so callers must test it.
// The pointer leads into `shown` and must not be kept across a call to show, which replaces the
// tree.
const Node* node_of(AtkObject* object)
{
    int i = node_index(object);
    return i >= 0 && i < static_cast<int>(shown.nodes.size()) ? &shown.nodes[i] : nullptr;
}

// Takes NO_NODE or a valid index into `shown`; other values are not checked. The reference stays
// with `objects`, so a caller that hands the object on as owned must add one, as ref_child does.
AtkObject* object_of(int node)
{
    if (node == NO_NODE) return nullptr;
    auto found = objects.find(shown.nodes[node].key);
    return found == objects.end() ? nullptr : found->second;
}

std::vector<int> children_of(AtkObject* object)
{
    int i = node_index(object);
    // The application object has one child, the tree's node 0, or none before the first tree has
    // arrived.
    if (i == APPLICATION) return shown.nodes.empty() ? std::vector<int>{} : std::vector<int>{0};
    return i >= 0 ? shown.children(i) : std::vector<int>{};
}

gint get_n_children(AtkObject* object) { return static_cast<gint>(children_of(object).size()); }

// The caller gets a reference of its own and must release it. An index out of range gives null.
AtkObject* ref_child(AtkObject* object, gint at)
{
    std::vector<int> children = children_of(object);
    if (at < 0 || at >= static_cast<gint>(children.size())) return nullptr;
    AtkObject* child = object_of(children[at]);
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

AtkObject* get_parent(AtkObject* object)
{
    const Node* node = node_of(object);
    if (!node) return nullptr;
    // A node without a parent is the top of the tree, and the application object stands above it.
    // This agrees with children_of, which lists that node under the application.
    return node->parent == NO_NODE ? application : object_of(node->parent);
}

gint get_index_in_parent(AtkObject* object)
{
    const Node* node = node_of(object);
    if (!node) return -1;
    // The top node is the application's only child, so its index is 0.
    if (node->parent == NO_NODE) return 0;
    std::vector<int> siblings = shown.children(node->parent);
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] == node_index(object)) return static_cast<gint>(i);
    }
    return -1;
}

// Builds a new set on each call, owned by the caller. The states come from the node as it is now
// shown, so the state changes that show emits have to agree with what is read here.
AtkStateSet* ref_state_set(AtkObject* object)
{
    AtkStateSet* states = atk_state_set_new();
    if (node_index(object) == APPLICATION) return states;
    const Node* node = node_of(object);
    if (!node) {
        // A reader may still hold a reference to an object after its item has gone. This tells it
        // that the object stands for nothing any more.
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    if (node->showing) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    // For the frame, `focused` means that the window is active, so it is told as ACTIVE. The early
    // return keeps it from also claiming FOCUSED, which belongs to the control inside it.
    if (node->role == Role::Frame) {
        atk_state_set_add_state(states, ATK_STATE_RESIZABLE);
        if (node->focused) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
        return states;
    }
    if (node->focusable) atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    if (node->focused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    if (node->selectable) atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
    if (node->selected) atk_state_set_add_state(states, ATK_STATE_SELECTED);
    if (node->role == Role::Entry) {
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
    }
    return states;
}

AtkRelationSet* ref_relation_set(AtkObject* object)
{
    AtkRelationSet* relations = atk_relation_set_new();
    const Node* node = node_of(object);
    if (!node) return relations;
    if (AtkObject* label = object_of(node->labelled_by)) {
        atk_relation_set_add_relation_by_type(relations, ATK_RELATION_LABELLED_BY, label);
    }
    // A node records only the label that names it. The opposite link, from a label to its fields,
    // is found by going through the whole tree, so one label may get several LABEL_FOR targets.
    for (int i = 0; i < static_cast<int>(shown.nodes.size()); ++i) {
        if (shown.nodes[i].labelled_by != node_index(object)) continue;
        if (AtkObject* field = object_of(i)) atk_relation_set_add_relation_by_type(relations, ATK_RELATION_LABEL_FOR, field);
    }
    return relations;
}

// Returns the list's head, which may differ from the one passed in, so the caller must store the
// result. The parts are allocated with GLib because ATK frees an attribute set with g_free.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value)
{
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value);
    return g_slist_append(set, attribute);
}

AtkAttributeSet* get_attributes(AtkObject* object)
{
    AtkAttributeSet* attributes = nullptr;
    const Node* node = node_of(object);
    if (!node) return attributes;
    // Marks a live region whose changes a reader may speak without interrupting. Both attributes
    // are given, so the object is named as live itself and as its own live container.
    if (node->polite) {
        attributes = add_attribute(attributes, "live", "polite");
        attributes = add_attribute(attributes, "container-live", "polite");
    }
    if (node->role == Role::Heading) attributes = add_attribute(attributes, "level", "1");
    return attributes;
}

// The component: where the object is.
void get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    *x = *y = *width = *height = 0;
    const Node* node = node_of(ATK_OBJECT(component));
    if (!node) return;
    // Node boxes are in window coordinates. A box at x 30 in a window at x 100 is at 130 on the
    // screen, and at 10 relative to a parent whose box starts at 20. The top node has no parent
    // node to subtract, so its window coordinates stand.
    a11y::Box box = node->box;
    if (coords == ATK_XY_SCREEN) {
        box.x += window_x;
        box.y += window_y;
    } else if (coords != ATK_XY_WINDOW && node->parent != NO_NODE) {  // relative to the parent
        box.x -= shown.nodes[node->parent].box.x;
        box.y -= shown.nodes[node->parent].box.y;
    }
    *x = static_cast<gint>(box.x);
    *y = static_cast<gint>(box.y);
    *width = static_cast<gint>(box.width);
    *height = static_cast<gint>(box.height);
}

AtkLayer get_layer(AtkComponent* component)
{
    const Node* node = node_of(ATK_OBJECT(component));
    return node && node->role == Role::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void init_component(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkComponentIface*>(interface);
    iface->get_extents = get_extents;
    iface->get_layer = get_layer;
}

// ---- what the reader asks of the window -------------------------------------------

void ask(a11y::Request request)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(std::move(request));
    }
    // Called after the lock is released, so that the woken interface thread can fetch the request
    // at once instead of waiting for it.
    if (wake_interface) wake_interface();
}

constexpr char CLICK[] = "click";

// Runs on the service thread and only queues the click. TRUE therefore means that the request was
// passed on, not that the control has acted. An item without a toolkit id cannot be activated.
gboolean do_action(AtkAction* action, gint i)
{
    const Node* node = node_of(ATK_OBJECT(action));
    if (!node || i != 0 || node->toolkit_id == 0) return FALSE;
    ask({a11y::Request::Kind::Activate, node->toolkit_id, {}});
    return TRUE;
}
gint get_n_actions(AtkAction*) { return 1; }
const gchar* get_action_name(AtkAction*, gint i) { return i == 0 ? CLICK : nullptr; }

void init_action_iface(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkActionIface*>(interface);
    iface->do_action = do_action;
    iface->get_n_actions = get_n_actions;
    iface->get_name = get_action_name;
    iface->get_localized_name = get_action_name;
}

// ---- text, by character offsets in UTF-8 -------------------------------------------

std::string text_of(AtkText* text)
{
    const Node* node = node_of(ATK_OBJECT(text));
    return node ? node->text : std::string();
}

// Counts characters, not bytes, as ATK offsets do: "é1" has 2 characters and 3 bytes. An offset
// must go through the g_utf8 functions before it is used on the bytes.
glong character_count(const std::string& text) { return g_utf8_strlen(text.c_str(), -1); }

// Characters [start, end) of `text`; an end of -1 or past the text is its end.
gchar* characters(const std::string& text, glong start, glong end)
{
    glong count = character_count(text);
    if (end < 0 || end > count) end = count;
    // The end is settled first, so the start can be held between 0 and the end. A start past the
    // end then gives an empty string: for "wallet", 2 to -1 gives "llet" and 9 to -1 gives "".
    start = std::clamp<glong>(start, 0, end);
    return g_utf8_substring(text.c_str(), start, end);
}

gchar* get_text(AtkText* text, gint start, gint end) { return characters(text_of(text), start, end); }
gint get_character_count(AtkText* text) { return static_cast<gint>(character_count(text_of(text))); }
// The caret is reported at the end of the text, whatever the field's real caret is.
gint get_caret_offset(AtkText* text) { return get_character_count(text); }

gunichar get_character_at_offset(AtkText* text, gint offset)
{
    std::string content = text_of(text);
    if (offset < 0 || offset >= character_count(content)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(content.c_str(), offset));
}

// A character, the word around it (between spaces), or the whole text as its one line.
gchar* text_around(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end)
{
    std::string content = text_of(text);
    gint count = static_cast<gint>(character_count(content));
    offset = std::clamp(offset, 0, count);
    *start = 0;
    *end = count;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = offset;
        *end = std::min(offset + 1, count);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // Looks left and right from the offset until a space or the edge. In "ab cd", offset 3
        // gives 3 to 5, "cd". Offset 2, the space itself, gives 0 to 2, "ab", because the search
        // to the right stops at once.
        auto space_at = [&](gint i) { return get_character_at_offset(text, i) == ' '; };
        *start = offset;
        while (*start > 0 && !space_at(*start - 1)) --*start;
        *end = offset;
        while (*end < count && !space_at(*end)) ++*end;
    }
    return characters(content, *start, *end);
}

gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end)
{
    return text_around(text, offset, granularity, start, end);
}

// The older form of the call. Its boundaries are mapped onto granularities, and those other than
// character and word, sentences among them, give the whole text as one line.
gchar* get_text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end)
{
    AtkTextGranularity granularity = boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR
                                     : boundary == ATK_TEXT_BOUNDARY_WORD_START || boundary == ATK_TEXT_BOUNDARY_WORD_END
                                         ? ATK_TEXT_GRANULARITY_WORD
                                         : ATK_TEXT_GRANULARITY_LINE;
    return text_around(text, offset, granularity, start, end);
}

gint get_n_selections(AtkText*) { return 0; }

// One run of the whole text, without attributes of its own.
AtkAttributeSet* get_run_attributes(AtkText* text, gint, gint* start, gint* end)
{
    *start = 0;
    *end = get_character_count(text);
    return nullptr;
}
AtkAttributeSet* get_default_attributes(AtkText*) { return nullptr; }

void init_text(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkTextIface*>(interface);
    iface->get_text = get_text;
    iface->get_character_count = get_character_count;
    iface->get_caret_offset = get_caret_offset;
    iface->get_character_at_offset = get_character_at_offset;
    iface->get_string_at_offset = get_string_at_offset;
    iface->get_text_at_offset = get_text_at_offset;
    iface->get_n_selections = get_n_selections;
    iface->get_run_attributes = get_run_attributes;
    iface->get_default_attributes = get_default_attributes;
}

// Every edit becomes the field's whole new text, typed over the old.
void type_text(AtkEditableText* editable, std::string text)
{
    const Node* node = node_of(ATK_OBJECT(editable));
    if (node && node->role == Role::Entry) ask({a11y::Request::Kind::Type, node->toolkit_id, std::move(text)});
}

void set_text_contents(AtkEditableText* editable, const gchar* text) { type_text(editable, text ? text : ""); }

// `length` counts bytes and may be negative for a text that ends in a null, while `position`
// counts characters and is moved past the insertion for the caller.
void insert_text(AtkEditableText* editable, const gchar* text, gint length, gint* position)
{
    std::string content = text_of(ATK_TEXT(editable));
    gint count = static_cast<gint>(character_count(content));
    gint at = std::clamp(*position, 0, count);
    std::string inserted = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
    // Turns the character offset into a byte offset for std::string. In "é1", character 1 is byte
    // 2; inserting "23" there gives "é231" and moves the position from 1 to 3.
    std::size_t byte = static_cast<std::size_t>(g_utf8_offset_to_pointer(content.c_str(), at) - content.c_str());
    content.insert(byte, inserted);
    *position = at + static_cast<gint>(character_count(inserted));
    type_text(editable, content);
}

// Keeps what lies before `start` and from `end` on: deleting 2 to 4 from "abcdef" types "abef". A
// negative end, or one past the text, deletes to the end.
void delete_text(AtkEditableText* editable, gint start, gint end)
{
    std::string content = text_of(ATK_TEXT(editable));
    gint count = static_cast<gint>(character_count(content));
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    gchar* before = characters(content, 0, start);
    gchar* after = characters(content, end, -1);
    type_text(editable, std::string(before) + after);
    g_free(before);
    g_free(after);
}

void init_editable_text(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkEditableTextIface*>(interface);
    iface->set_text_contents = set_text_contents;
    iface->insert_text = insert_text;
    iface->delete_text = delete_text;
}

// ---- the types: one base, and one for each set of interfaces ----------------------

void zelk_accessible_class_init(gpointer klass, gpointer)
{
    // These replace the defaults of AtkObject. Name and role are not among them, so ATK keeps
    // those itself, and show has to set them on each object.
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = get_n_children;
    atk->ref_child = ref_child;
    atk->get_parent = get_parent;
    atk->get_index_in_parent = get_index_in_parent;
    atk->ref_state_set = ref_state_set;
    atk->ref_relation_set = ref_relation_set;
    atk->get_attributes = get_attributes;
}

// A type name can be registered only once per process, so the static runs this on the first call
// and keeps the result. The component interface is added here, and the derived types inherit it.
GType base_type()
{
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(ZelkAccessibleClass);
        info.class_init = zelk_accessible_class_init;
        info.instance_size = sizeof(ZelkAccessible);
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "ZelkAccessible", &info, GTypeFlags(0));
        GInterfaceInfo component{init_component, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return type;
}

// Bits, so that one number names a set of interfaces: an entry is TEXT | EDITABLE, 2 + 4 = 6, and
// its type is called ZelkAccessible6.
enum Interfaces { ACTION = 1, TEXT = 2, EDITABLE = 4, WINDOW = 8 };

// Registers a type the first time its set of interfaces is asked for and returns the same one
// afterwards. The map has no lock of its own, since show, on the service thread, is what calls
// this.
GType type_with(int interfaces)
{
    static std::map<int, GType> types;
    if (interfaces == 0) return base_type();
    auto found = types.find(interfaces);
    if (found != types.end()) return found->second;
    // No class_init is needed: GObject starts a derived class as a copy of its parent's, so the
    // functions set for the base type carry over.
    GTypeInfo info{};
    info.class_size = sizeof(ZelkAccessibleClass);
    info.instance_size = sizeof(ZelkAccessible);
    std::string name = "ZelkAccessible" + std::to_string(interfaces);
    GType t = g_type_register_static(base_type(), name.c_str(), &info, GTypeFlags(0));
    auto add = [&](int flag, GType iface, GInterfaceInitFunc init) {
        if (!(interfaces & flag)) return;
        GInterfaceInfo info_iface{init, nullptr, nullptr};
        g_type_add_interface_static(t, iface, &info_iface);
    };
    add(ACTION, ATK_TYPE_ACTION, init_action_iface);
    add(TEXT, ATK_TYPE_TEXT, init_text);
    add(EDITABLE, ATK_TYPE_EDITABLE_TEXT, init_editable_text);
    // This interface has no functions to fill in. It is added for its signals, among them the
    // "activate" and "deactivate" that show emits.
    add(WINDOW, ATK_TYPE_WINDOW, nullptr);
    types[interfaces] = t;
    return t;
}

AtkRole atk_role(Role role)
{
    switch (role) {
    case Role::Frame: return ATK_ROLE_FRAME;
    case Role::Heading: return ATK_ROLE_HEADING;
    case Role::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
    case Role::PageTab: return ATK_ROLE_PAGE_TAB;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::StatusBar: return ATK_ROLE_STATUSBAR;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Notification: return ATK_ROLE_NOTIFICATION;
    case Role::Entry: return ATK_ROLE_ENTRY;
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    }
    return ATK_ROLE_UNKNOWN;
}

// Decides which calls a reader can make on an item. A role without a case gets the plain base
// type, so a new role that carries text or can be pressed has to be added here as well as in
// atk_role.
int interfaces_of(Role role)
{
    switch (role) {
    case Role::Frame: return WINDOW;
    case Role::PageTab:
    case Role::PushButton: return ACTION;
    case Role::Heading:
    case Role::Label:
    case Role::Notification: return TEXT;
    case Role::Entry: return TEXT | EDITABLE;
    default: return 0;
    }
}

// The caller owns the one reference. For the tree's items it passes to `objects`, and show drops
// it when the item is gone.
AtkObject* new_object(GType type, int node)
{
    auto* object = static_cast<AtkObject*>(g_object_new(type, nullptr));
    reinterpret_cast<ZelkAccessible*>(object)->node = node;
    return object;
}

// ---- the tree's changes, told as the reader's events ------------------------------

void announce(AtkObject* object, const Node& node)
{
    // ATK 2.50 and later tell a notification, polite; older ones only an announcement,
    // which the readers of their time do not speak: to those a notification of the
    // status bar is spoken as it is shown.
    if (g_signal_lookup("notification", ATK_TYPE_OBJECT)) {
        g_signal_emit_by_name(object, "notification", node.text.c_str(), 1 /* polite */);
        return;
    }
    g_signal_emit_by_name(object, "announcement", node.text.c_str());
    if (node.role == Role::Notification) atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

std::vector<std::string> child_keys(const a11y::Tree& tree, int parent)
{
    std::vector<std::string> keys;
    // A parent that was not in the tree has no keys, so the callers see all its children as new
    // and none as removed.
    if (parent == NO_NODE) return keys;
    for (int i : tree.children(parent)) keys.push_back(tree.nodes[i].key);
    return keys;
}

bool holds(const std::vector<std::string>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The object of another node than `now` that had the focus or the selection (`state`)
// in `tree`, while it is still there.
AtkObject* former(const a11y::Tree& tree, bool Node::*state, const std::string& now)
{
    for (const Node& node : tree.nodes) {
        // The frame is passed over because its `focused` flag tells of the active window, not of
        // the control with the focus.
        if (!(node.*state) || node.role == Role::Frame || node.key == now) continue;
        // An item that has gone is no longer in `objects` when this is called, so no state change
        // is sent for it and the search goes on.
        auto found = objects.find(node.key);
        if (found != objects.end()) return found->second;
    }
    return nullptr;
}

// Brings the reader from the old tree to the new one. Removals are told from the old tree, then
// the trees are swapped and the objects matched to the new nodes, and then the remaining changes
// are told. Handlers may query an object during a signal, so `shown` must hold the matching tree
// at each step.
void show(a11y::Tree tree)
{
    std::vector<a11y::Change> changes = a11y::changes_between(shown, tree);
    // Children that go are told of first, while they are still what they were.
    for (const a11y::Change& change : changes) {
        if (change.kind != a11y::Change::Kind::Children) continue;
        // A change's node is an index into the new tree, so the parent is looked up by key in the
        // old one. When it is not there, `before` is empty and the loop below does not use
        // `parent`.
        int parent = shown.find(tree.nodes[change.node].key);
        std::vector<std::string> before = child_keys(shown, parent), after = child_keys(tree, change.node);
        // Goes from the last child to the first, so that each index is still right after the
        // removals already told. From a, b, c to b alone, c is told at 2 and then a at 0.
        for (int i = static_cast<int>(before.size()) - 1; i >= 0; --i) {
            if (holds(after, before[i])) continue;
            g_signal_emit_by_name(objects.at(shown.nodes[parent].key), "children-changed::remove", i,
                                  objects.at(before[i]));
        }
    }
    a11y::Tree before = std::exchange(shown, std::move(tree));
    // Objects for new items; those whose items are gone are let go.
    std::map<std::string, AtkObject*> gone = objects;
    for (int i = 0; i < static_cast<int>(shown.nodes.size()); ++i) {
        const Node& node = shown.nodes[i];
        // What stays in `gone` after this loop are the keys that the new tree no longer has.
        gone.erase(node.key);
        // A reference into the map: a new key starts out as null, and assigning to it below stores
        // the new object.
        AtkObject*& object = objects[node.key];
        if (!object) {
            // Type and role are fixed when the object is made, so a key has to keep its role from
            // one tree to the next.
            object = new_object(type_with(interfaces_of(node.role)), i);
            atk_object_set_role(object, atk_role(node.role));
        }
        // Indexes shift when items come and go, so each kept object is pointed at its node's new
        // place.
        reinterpret_cast<ZelkAccessible*>(object)->node = i;
        const gchar* name = atk_object_get_name(object);
        if (!name || node.name != name) atk_object_set_name(object, node.name.c_str());  // told as a name change
    }
    for (auto& [key, object] : gone) {
        objects.erase(key);
        // Cleared before the reference is dropped: a reader's own reference can keep the object
        // alive, and it must then answer as defunct and not for whichever node now has the old
        // index.
        reinterpret_cast<ZelkAccessible*>(object)->node = NO_NODE;
        g_object_unref(object);
    }
    for (const a11y::Change& change : changes) {
        const Node& node = shown.nodes[change.node];
        AtkObject* object = objects.at(node.key);
        switch (change.kind) {
        case a11y::Change::Kind::Children: {
            std::vector<std::string> before_keys = child_keys(before, before.find(node.key));
            std::vector<int> after = shown.children(change.node);
            // Goes upwards, so each index is the child's place in the new list: from b to a, b, d,
            // a is told at 0 and d at 2.
            for (std::size_t i = 0; i < after.size(); ++i) {
                if (holds(before_keys, shown.nodes[after[i]].key)) continue;
                // Signal arguments pass through C varargs, which convert nothing, so the index is
                // cast to the int size the signal reads.
                g_signal_emit_by_name(object, "children-changed::add", static_cast<guint>(i),
                                      objects.at(shown.nodes[after[i]].key));
            }
            break;
        }
        // Already told by atk_object_set_name in the loop above.
        case a11y::Change::Kind::Name: break;
        case a11y::Change::Kind::Text: {
            if (!ATK_IS_TEXT(object)) break;  // a button's text is its name, told as that
            // A change is told as the whole old text going and the whole new text coming, both
            // from offset 0. From "12" to "123", that is a removal of 2 characters and an
            // insertion of 3.
            if (!change.before_text.empty()) {
                g_signal_emit_by_name(object, "text-remove", 0, static_cast<gint>(character_count(change.before_text)),
                                      change.before_text.c_str());
            }
            g_signal_emit_by_name(object, "text-insert", 0, static_cast<gint>(character_count(node.text)),
                                  node.text.c_str());
            if (change.announce) announce(object, node);
            break;
        }
        case a11y::Change::Kind::Focused:
            // The old holder's loss is told before the new holder's gain, so that a reader does
            // not see two focused objects at once.
            if (AtkObject* was = former(before, &Node::focused, node.key)) {
                atk_object_notify_state_change(was, ATK_STATE_FOCUSED, FALSE);
            }
            atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
            break;
        case a11y::Change::Kind::Selected:
            if (AtkObject* was = former(before, &Node::selected, node.key)) {
                atk_object_notify_state_change(was, ATK_STATE_SELECTED, FALSE);
            }
            atk_object_notify_state_change(object, ATK_STATE_SELECTED, TRUE);
            break;
        case a11y::Change::Kind::Active:
            // Covers both directions: `focused` says whether the window has just become active or
            // stopped being so.
            atk_object_notify_state_change(object, ATK_STATE_ACTIVE, node.focused);
            g_signal_emit_by_name(object, node.focused ? "activate" : "deactivate");
            break;
        }
    }
}

// Takes the newest published tree; the interface thread schedules this once per tree.
gboolean take_published(gpointer)
{
    a11y::Tree tree;
    {
        // The lock covers the handover only. Holding it through show would keep the interface
        // thread waiting in publish_access_tree while the signals go out.
        std::lock_guard<std::mutex> hold(lock);
        tree = std::move(published.tree);
        window_x = published.window_x;
        window_y = published.window_y;
        // Cleared under the same lock that takes the tree, so a tree published from now on
        // schedules a callback of its own.
        published.waiting = false;
    }
    show(std::move(tree));
    // Removes this idle source. The next publication adds a new one.
    return G_SOURCE_REMOVE;
}

// ---- the service ----------------------------------------------------------------

AtkObject* get_root() { return application; }
const gchar* get_toolkit_name() { return "ZELK Wallet"; }
const gchar* get_toolkit_version() { return ZELK_VERSION; }

std::atomic<bool> checking{false};  // a check, or the service, has a thread

// ATK's bridge to the accessibility bus (Debian's libatk-bridge2.0-0).
constexpr char BRIDGE[] = "libatk-bridge-2.0.so.0";

// The body of the service thread: checks for a reader, loads the bridge, sets up the root and then
// serves the main context. It ends early when there is no reader or the bridge cannot be used.
void serve()
{
    // Linux allows 16 bytes for a thread name with its terminator, and this one takes 14. A longer
    // name would be refused.
    pthread_setname_np(pthread_self(), "accessibility");
    if (!screen_reader_announced()) {
        // Lets a later check_for_screen_reader start a new thread, so a reader turned on
        // afterwards can still be found.
        checking.store(false);
        return;
    }
    // The bridge publishes what ATK's root holds; it comes with the reader only.
    void* bridge = dlopen(BRIDGE, RTLD_NOW | RTLD_LOCAL);
    // It would parse options from the arguments it is given: it is given none.
    using Init = int (*)(int*, char***);
    auto init = bridge ? reinterpret_cast<Init>(dlsym(bridge, "atk_bridge_adaptor_init")) : nullptr;
    if (!init) {
        // Said once: the reader's user, or whoever installed the wallet, can mend it.
        const char* why = dlerror();
        std::fprintf(stderr, "A screen reader is on, but %s could not be loaded (%s): the window cannot be read\n",
                     BRIDGE, why ? why : "no reason given");
        // `checking` stays true here, so later checks return at once and the message is not
        // repeated.
        return;
    }
    // The class reference is kept, so the functions set on it stay in place for the life of the
    // process.
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;
    // The root has to exist before the bridge is started, because the bridge asks for it through
    // get_root.
    application = new_object(base_type(), APPLICATION);
    atk_object_set_role(application, ATK_ROLE_APPLICATION);
    atk_object_set_name(application, application_name.c_str());
    if (init(nullptr, nullptr) != 0) {
        std::fprintf(stderr, "A screen reader is on, but the accessibility bus could not be joined\n");
        return;
    }
    // Set before the wake, so that the interface thread sees the service running when it looks.
    running.store(true);
    if (wake_interface) wake_interface();  // the first tree
    // A null context means GLib's default one, which is also where g_idle_add puts take_published.
    // A tree published before the loop starts waits there. Nothing quits this loop, so the thread
    // lasts as long as the process.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}

}  // namespace

// Both values are stored before the first thread is started, and the service thread then reads
// them without the lock. The name is copied, so the caller's string need not outlive the call.
void start_accessibility(const char* app_name, void (*wake)())
{
    application_name = app_name;
    wake_interface = wake;
    check_for_screen_reader();
}

// Returns at once; the answer shows later in accessibility_running. It may be called repeatedly,
// and does nothing while a check or the service has the thread.
void check_for_screen_reader()
{
    // The exchange tests and claims in one step, so two callers cannot both start a thread.
    if (checking.exchange(true)) return;  // the service runs, or a check is under way
    std::thread(serve).detach();
}

bool accessibility_running() { return running.load(); }

// `x` and `y` are the window's position on the screen, in the same units as the node boxes they
// are added to in get_extents.
void publish_access_tree(a11y::Tree tree, float x, float y)
{
    std::lock_guard<std::mutex> hold(lock);
    published.tree = std::move(tree);
    published.window_x = x;
    published.window_y = y;
    // A callback is already scheduled and will take this newer tree in place of the earlier one.
    // Three trees published before the service gets to run cost one update, with the last of them.
    if (published.waiting) return;
    published.waiting = true;
    g_idle_add(take_published, nullptr);
}

// Each request is handed out once, in the order the reader made them.
std::vector<a11y::Request> take_access_requests()
{
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(requests, {});
}
