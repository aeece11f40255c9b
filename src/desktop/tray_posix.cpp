/*
 * Puts the wallet's icon, menu and notifications on the session bus and passes the user's clicks
 * back as requests. Calls from the rest of the wallet copy their data into a job for the bus
 * thread, which alone touches the shared TrayState. There the item is registered once a watcher is
 * found, and the bus calls on its two objects are answered from the last view handed over. Clicks
 * travel the other way, through the `asked` callback, which start_tray sets before it looks for a
 * host. The single piece of state read from other threads is the atomic `shown`.
 */
#include "desktop/tray.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/wake.h"
#include "icon_pixels.h"
#include "platform/session_bus.h"

// The tray on the session bus: a StatusNotifierItem with a com.canonical.dbusmenu menu,
// registered with the desktop's StatusNotifierWatcher whenever one runs, and
// org.freedesktop.Notifications. Everything but `shown` is the bus thread's.

namespace desktop {
namespace {

using platform::BusMessage;
using platform::BusReply;
using platform::BusValue;
using platform::bus_array;
using platform::bus_bool;
using platform::bus_entry;
using platform::bus_int32;
using platform::bus_path;
using platform::bus_string;
using platform::bus_struct;
using platform::bus_uint32;
using platform::bus_variant;

constexpr char BUS[] = "org.freedesktop.DBus";
// Serves both as the bus name to look for and as the interface that is called on it.
constexpr char WATCHER[] = "org.kde.StatusNotifierWatcher";
constexpr char ITEM_PATH[] = "/StatusNotifierItem";
constexpr char ITEM_INTERFACE[] = "org.kde.StatusNotifierItem";
// The item's Menu property hands this path to the host, so the menu object has to be exported
// under the same one.
constexpr char MENU_PATH[] = "/MenuBar";
constexpr char MENU_INTERFACE[] = "com.canonical.dbusmenu";
constexpr char PROPERTIES[] = "org.freedesktop.DBus.Properties";
constexpr char INTROSPECTABLE[] = "org.freedesktop.DBus.Introspectable";
constexpr char NOTIFICATIONS[] = "org.freedesktop.Notifications";
constexpr char NOTIFICATIONS_PATH[] = "/org/freedesktop/Notifications";
constexpr char TITLE[] = "ZELK Wallet";
// A desktop's own services answer at once; a bus that does not is not waited on longer.
constexpr int CALL_TIMEOUT_MS = 5000;
// A notification daemon may be started by the bus for the first one.
constexpr int NOTIFY_TIMEOUT_MS = 10000;

// Standard D-Bus error names, which callers can tell apart: a method that is not served, a
// property that does not exist, and arguments of the wrong type, number or range.
constexpr char UNKNOWN_METHOD[] = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr char UNKNOWN_PROPERTY[] = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr char INVALID_ARGS[] = "org.freedesktop.DBus.Error.InvalidArgs";

// What the bus thread remembers between jobs. `asked` is called without a null check, so
// start_tray must have run before a click can arrive. `last_notice` stays 0 until a daemon has
// given a notification an id; 0 in a Notify call means a new notification rather than a
// replacement.
struct TrayState {
    void (*asked)(Request) = nullptr;
    std::string name;  // the item's name on the bus, once owned
    bool exported = false;
    TrayView view;
    std::uint32_t revision = 1;  // the menu's layout, counted up when a label changes
    bool notices_heard = false;  // the notification daemon's clicks are matched
    std::uint32_t last_notice = 0;
    std::string notifier;  // the unique name of the daemon that took the last notice
};

TrayState& state()
{
    // Allocated on first use and never deleted, so a bus job or signal handler that runs while the
    // process is exiting still finds it, whatever the order in which static objects are destroyed.
    static TrayState& tray = *new TrayState;
    return tray;
}

// Written on the bus thread as watchers come and go, and read through tray_shown by other threads,
// hence atomic.
std::atomic<bool> shown{false};

// A successful reply. With no arguments it is the empty reply that methods without a result, such
// as Activate, still owe their caller.
BusReply answer(std::vector<BusValue> args = {}) { return {true, {}, std::move(args), {}}; }

// What a call asked for is handed on after its reply goes out: a Quit would otherwise end
// the process before the host hears that its click was taken.
void ask_after_reply(Request request)
{
    // Queued rather than called here: this code runs inside the handler, whose reply exists only
    // once the handler has returned.
    platform::on_session_bus([request] { state().asked(request); });
}
BusReply refuse(const char* error) { return {false, error, {}, {}}; }

// One entry of a property list, a{sv}.
BusValue property(const char* name, BusValue value) { return bus_entry(bus_string(name), bus_variant(std::move(value))); }

// The icon as the protocol's a(iiay): ARGB32, each pixel in network byte order. Made
// once: the host asks for it with every property list and tooltip.
const BusValue& icon_pixmaps()
{
    // Built by the first call and shared afterwards. The element type is given to bus_array by
    // hand, as an array without items has nothing to take it from.
    static const BusValue pixmaps = [] {
        BusValue made = bus_array("(iiay)");
        for (const IconPixels& icon : ICON_PIXELS) {
            // Four bytes a pixel: an icon 16 pixels wide would take 16 * 16 * 4 = 1024 bytes.
            std::string argb(static_cast<std::size_t>(icon.size * icon.size * 4), '\0');
            for (std::size_t at = 0; at < argb.size(); at += 4) {
                // Alpha moves from last to first and the colours shift up by one: the RGBA bytes
                // 10 20 30 FF become FF 10 20 30. Writing single bytes gives network order
                // whatever the machine's own byte order is.
                argb[at] = static_cast<char>(icon.rgba[at + 3]);
                argb[at + 1] = static_cast<char>(icon.rgba[at]);
                argb[at + 2] = static_cast<char>(icon.rgba[at + 1]);
                argb[at + 3] = static_cast<char>(icon.rgba[at + 2]);
            }
            made.items.push_back(bus_struct({bus_int32(icon.size), bus_int32(icon.size), platform::bus_bytes(argb)}));
        }
        return made;
    }();
    return pixmaps;
}

// The largest icon, as a notification's image-data (iiibiiay): RGBA rows.
BusValue notice_image()
{
    // Takes the last element, so ICON_PIXELS has to keep its largest icon at the end.
    const IconPixels& icon = ICON_PIXELS[std::size(ICON_PIXELS) - 1];
    std::string rgba(reinterpret_cast<const char*>(icon.rgba), static_cast<std::size_t>(icon.size * icon.size * 4));
    // In order: width, height, bytes in a row, whether there is alpha, bits in a sample, channels,
    // pixels. An icon 48 pixels wide would have rows of 48 * 4 = 192 bytes and 192 * 48 = 9216
    // bytes in total. No reordering is needed, unlike in icon_pixmaps, because this format is RGBA
    // already.
    return bus_struct({bus_int32(icon.size), bus_int32(icon.size), bus_int32(icon.size * 4), bus_bool(true),
                       bus_int32(8), bus_int32(4), platform::bus_bytes(rgba)});
}

// The tooltip's description is read as markup by some hosts: the text stays text.
std::string escaped(const std::string& text)
{
    // One pass over the input, so the ampersands it writes are not escaped again: "a<b & c"
    // becomes "a&lt;b &amp; c".
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The host finds the icon in IconPixmap: a name would need the icon installed in the
// desktop's theme, which a wallet run from its folder has not.
std::vector<BusValue> item_properties()
{
    const TrayState& tray = state();
    BusValue empty_pixmaps = bus_array("(iiay)");
    // The protocol's (sa(iiay)ss): icon name, icon pixmaps, title, description. Only the
    // description goes through escaped(), since the title is a constant with no markup characters
    // in it.
    BusValue tooltip =
        bus_struct({bus_string(""), icon_pixmaps(), bus_string(TITLE), bus_string(escaped(tooltip_text(tray.view)))});
    // Rebuilt for each property call, so the tooltip follows the current view. Names and types
    // here must agree with ITEM_INTROSPECTION, which describes the same list to callers.
    return {
        property("Category", bus_string("ApplicationStatus")),
        property("Id", bus_string("zelk-wallet")),
        property("Title", bus_string(TITLE)),
        property("Status", bus_string("Active")),
        property("WindowId", bus_int32(0)),
        property("IconName", bus_string("")),
        property("IconPixmap", icon_pixmaps()),
        property("IconThemePath", bus_string("")),
        property("OverlayIconName", bus_string("")),
        property("OverlayIconPixmap", empty_pixmaps),
        property("AttentionIconName", bus_string("")),
        property("AttentionIconPixmap", empty_pixmaps),
        property("AttentionMovieName", bus_string("")),
        property("ToolTip", tooltip),
        property("ItemIsMenu", bus_bool(false)),
        property("Menu", bus_path(MENU_PATH)),
    };
}

// The menu object's own properties, as opposed to those of its entries. They do not depend on the
// view. Keep them in step with MENU_INTROSPECTION.
std::vector<BusValue> menu_properties()
{
    return {
        property("Version", bus_uint32(3)),
        property("TextDirection", bus_string("ltr")),
        property("Status", bus_string("normal")),
        property("IconThemePath", bus_array("s")),
    };
}

// Properties.Get and GetAll over one interface's list of properties.
BusReply answer_properties(const BusMessage& call, const char* interface, const std::vector<BusValue>& all)
{
    // Checks both presence and type before an argument's text is read, so a call with too few
    // arguments is refused instead of read past its end.
    auto asks_for = [&](std::size_t at) { return call.args.size() > at && call.args[at].type == 's'; };
    if (!asks_for(0)) return refuse(INVALID_ARGS);
    if (call.member == "GetAll") {
        // GetAll for another interface gets an empty list, not an error, whereas Get below is
        // refused: it has no value it could return.
        if (call.args[0].text != interface) return answer({bus_array("{sv}")});
        return answer({bus_array("{sv}", all)});
    }
    if (call.member == "Get") {
        if (!asks_for(1) || call.args[0].text != interface) return refuse(UNKNOWN_PROPERTY);
        for (const BusValue& entry : all) {
            // The second half of an entry is already wrapped in a variant by property(), which is
            // just what Get returns, so it goes out as it is.
            if (entry.items[0].text == call.args[1].text) return answer({entry.items[1]});
        }
        return refuse(UNKNOWN_PROPERTY);
    }
    // Set is refused whatever the property, in line with the "read" access that the introspection
    // data declares.
    if (call.member == "Set") return refuse("org.freedesktop.DBus.Error.PropertyReadOnly");
    return refuse(UNKNOWN_METHOD);
}

// Wraps one interface description in the document that Introspect returns. The body is inserted
// unescaped, so it has to be well-formed XML itself.
std::string introspection(const char* body)
{
    return std::string("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>") +
           body + "</node>\n";
}

// Describes to callers what answer_item and item_properties serve. Nothing ties the two together
// at compile time: a property or method added in one place has to be added in the other as well.
constexpr char ITEM_INTROSPECTION[] =
    "<interface name=\"org.kde.StatusNotifierItem\">"
    "<property name=\"Category\" type=\"s\" access=\"read\"/><property name=\"Id\" type=\"s\" access=\"read\"/>"
    "<property name=\"Title\" type=\"s\" access=\"read\"/><property name=\"Status\" type=\"s\" access=\"read\"/>"
    "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
    "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"IconThemePath\" type=\"s\" access=\"read\"/>"
    "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
    "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
    "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/><property name=\"Menu\" type=\"o\" access=\"read\"/>"
    "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
    "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
    "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
    "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
    "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewToolTip\"/>"
    "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
    "</interface>";

// The same for answer_menu and menu_properties. Of the signals named here, LayoutUpdated is the
// one show_tray_view emits.
constexpr char MENU_INTROSPECTION[] =
    "<interface name=\"com.canonical.dbusmenu\">"
    "<property name=\"Version\" type=\"u\" access=\"read\"/>"
    "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
    "<property name=\"Status\" type=\"s\" access=\"read\"/>"
    "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
    "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
    "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
    "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
    "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
    "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"name\" direction=\"in\"/><arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
    "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"eventId\" direction=\"in\"/><arg type=\"v\" name=\"data\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
    "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
    "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
    "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
    "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
    "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
    "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/><arg type=\"i\" name=\"parent\"/></signal>"
    "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/><arg type=\"u\" name=\"timestamp\"/></signal>"
    "</interface>";

// Serves calls on the item's object, dispatching on the interface first and the member second.
BusReply answer_item(const BusMessage& call)
{
    if (call.interface == PROPERTIES) return answer_properties(call, ITEM_INTERFACE, item_properties());
    if (call.interface == INTROSPECTABLE && call.member == "Introspect") {
        return answer({bus_string(introspection(ITEM_INTROSPECTION))});
    }
    // D-Bus lets a caller leave the interface out; such a call is matched by its member name
    // alone.
    if (!call.interface.empty() && call.interface != ITEM_INTERFACE) return refuse(UNKNOWN_METHOD);
    if (call.member == "Activate") {
        ask_after_reply(Request::ToggleWindow);
        return answer();
    }
    // The menu is the host's to show; the wheel and the middle button do nothing.
    if (call.member == "SecondaryActivate" || call.member == "ContextMenu" || call.member == "Scroll") return answer();
    return refuse(UNKNOWN_METHOD);
}

// A menu item's id is its place in the menu, from 1; the root is 0.
BusValue item_properties_of(const MenuEntry& entry)
{
    if (entry.separator) return bus_array("{sv}", {property("type", bus_string("separator"))});
    return bus_array("{sv}", {property("label", bus_string(entry.label)), property("enabled", bus_bool(true)),
                              property("visible", bus_bool(true))});
}

// The root is not a MenuEntry and has no label. This property tells the host that item 0 has
// children to show.
BusValue root_properties()
{
    return bus_array("{sv}", {property("children-display", bus_string("submenu"))});
}

// One node of the menu as dbusmenu's (ia{sv}av): id, properties, children. The id must have passed
// known_item, because it indexes the menu unchecked. Entries are leaves, so their child array is
// empty and `with_children` matters for the root alone.
BusValue layout_of(int id, const std::vector<MenuEntry>& menu, bool with_children)
{
    if (id > 0) return bus_struct({bus_int32(id), item_properties_of(menu[static_cast<std::size_t>(id - 1)]), bus_array("v")});
    BusValue children = bus_array("v");
    if (with_children) {
        for (std::size_t at = 0; at < menu.size(); ++at) {
            // Children travel as variants, as the signature's "av" demands. The recursion ends
            // after one step, because at + 1 is above 0 and takes the leaf branch.
            children.items.push_back(bus_variant(layout_of(static_cast<int>(at + 1), menu, false)));
        }
    }
    return bus_struct({bus_int32(0), root_properties(), children});
}

// Accepts 0 for the root up to the menu's size. With the four entries tray_menu returns, ids 0 to
// 4 pass, while -1 and 5 do not. The comparison is made in 64 bits, before callers narrow the id
// or subtract 1 from it to index the menu.
bool known_item(std::int64_t id, const std::vector<MenuEntry>& menu)
{
    return id >= 0 && id <= static_cast<std::int64_t>(menu.size());
}

BusReply answer_menu(const BusMessage& call)
{
    TrayState& tray = state();
    if (call.interface == PROPERTIES) return answer_properties(call, MENU_INTERFACE, menu_properties());
    if (call.interface == INTROSPECTABLE && call.member == "Introspect") {
        return answer({bus_string(introspection(MENU_INTROSPECTION))});
    }
    if (!call.interface.empty() && call.interface != MENU_INTERFACE) return refuse(UNKNOWN_METHOD);
    // Made anew from the view for each call, so ids, labels and requests within one answer come
    // from the same menu.
    std::vector<MenuEntry> menu = tray_menu(tray.view);
    auto int_arg = [&](std::size_t at) { return call.args.size() > at && call.args[at].type == 'i'; };
    if (call.member == "GetLayout") {
        if (!int_arg(0) || !int_arg(1) || !known_item(call.args[0].number, menu)) return refuse(INVALID_ARGS);
        // The menu is one level deep, so a recursion depth of 1, a larger one and the negative "no
        // limit" give the same result; only 0 leaves the children out.
        bool children = call.args[1].number != 0;
        return answer({bus_uint32(tray.revision), layout_of(static_cast<int>(call.args[0].number), menu, children)});
    }
    if (call.member == "GetGroupProperties") {
        if (call.args.empty() || call.args[0].type != 'a') return refuse(INVALID_ARGS);
        BusValue found = bus_array("(ia{sv})");
        std::vector<std::int64_t> ids;
        for (const BusValue& id : call.args[0].items) ids.push_back(id.number);
        // An empty list asks for the whole menu, root included: with four entries the ids become
        // 0, 1, 2, 3, 4. That is why this loop runs up to and including the size.
        if (ids.empty()) {
            for (std::size_t at = 0; at <= menu.size(); ++at) ids.push_back(static_cast<std::int64_t>(at));
        }
        for (std::int64_t id : ids) {
            // An id that does not exist is left out of the answer, and the remaining ones are
            // still served.
            if (!known_item(id, menu)) continue;
            BusValue properties = id == 0 ? root_properties() : item_properties_of(menu[static_cast<std::size_t>(id - 1)]);
            found.items.push_back(bus_struct({bus_int32(static_cast<std::int32_t>(id)), properties}));
        }
        return answer({found});
    }
    if (call.member == "GetProperty") {
        if (!int_arg(0) || call.args.size() < 2 || !known_item(call.args[0].number, menu)) return refuse(INVALID_ARGS);
        std::int64_t id = call.args[0].number;
        BusValue properties = id == 0 ? root_properties() : item_properties_of(menu[static_cast<std::size_t>(id - 1)]);
        for (const BusValue& entry : properties.items) {
            if (entry.items[0].text == call.args[1].text) return answer({entry.items[1]});
        }
        // Reached when the item exists but lacks the property, for instance "label" asked of a
        // separator.
        return refuse(UNKNOWN_PROPERTY);
    }
    // What the user clicked: the entry as the menu stands now, which the host was shown.
    auto clicked = [&](std::int64_t id, const std::string& event) {
        // Hosts report other events too, such as hovering or the menu opening; these are accepted
        // without effect. Id 0 is the root, which has nothing to choose and no entry at id - 1.
        if (event != "clicked" || id < 1 || !known_item(id, menu)) return;
        const MenuEntry& entry = menu[static_cast<std::size_t>(id - 1)];
        // A separator's `request` field holds Quit, so without this test a click reported on the
        // line would end the wallet.
        if (!entry.separator) ask_after_reply(entry.request);
    };
    if (call.member == "Event") {
        if (!int_arg(0) || call.args.size() < 2 || !known_item(call.args[0].number, menu)) return refuse(INVALID_ARGS);
        clicked(call.args[0].number, call.args[1].text);
        return answer();
    }
    if (call.member == "EventGroup") {
        if (call.args.empty() || call.args[0].type != 'a') return refuse(INVALID_ARGS);
        BusValue errors = bus_array("i");
        for (const BusValue& event : call.args[0].items) {
            // An event without both an id and a name cannot be acted on or reported by id, so it
            // is passed over.
            if (event.items.size() < 2) continue;
            std::int64_t id = event.items[0].number;
            // One bad id does not spoil the group: it is listed in the reply and the other events
            // still take effect.
            if (known_item(id, menu)) clicked(id, event.items[1].text);
            else errors.items.push_back(bus_int32(static_cast<std::int32_t>(id)));
        }
        return answer({errors});
    }
    // No update is needed before the menu opens, because show_tray_view announces a change of
    // labels with LayoutUpdated when it happens.
    if (call.member == "AboutToShow") return answer({bus_bool(false)});
    if (call.member == "AboutToShowGroup") return answer({bus_array("i"), bus_array("i")});
    return refuse(UNKNOWN_METHOD);
}

// Gives the watcher the item, serving it first; once per owner of the watcher's name.
void register_item()
{
    TrayState& tray = state();
    // Done until it has succeeded once. When a watcher is replaced later, the name and objects are
    // still in place and only the registration below is repeated.
    if (!tray.exported) {
        // The process id keeps the names of two running wallets apart; process 1234 would own
        // "org.kde.StatusNotifierItem-1234-1".
        std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        if (!platform::own_bus_name(name)) return;
        tray.name = name;
        tray.exported = platform::export_bus_object(ITEM_PATH, answer_item) &&
                        platform::export_bus_object(MENU_PATH, answer_menu);
        if (!tray.exported) return;
    }
    // Comes after the exports, since a host may ask for the item's properties as soon as it learns
    // the name.
    BusReply reply = platform::call_bus_method(
        {WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisterStatusNotifierItem", {bus_string(tray.name)}, false},
        CALL_TIMEOUT_MS);
    // A refused or timed out registration also clears the flag, so tray_shown does not go on
    // reporting an icon from an earlier watcher.
    shown = reply.ok;
    // The frame hands over its view at once, rather than at the next repaint.
    if (reply.ok) wake_frame();
}

void watch_for_a_host()
{
    // The match goes in before the question below. The other way round, a watcher starting between
    // the two would be missed; in this order the worst case is registering twice.
    platform::match_bus_signal({"/org/freedesktop/DBus", BUS, "NameOwnerChanged", WATCHER}, [](const BusMessage& signal) {
        // The arguments are the name, its old owner and its new owner. Only the bus itself may
        // announce such a change, hence the check of the sender.
        if (signal.sender != BUS || signal.args.size() < 3 || signal.args[2].type != 's') return;
        // An empty new owner means that the watcher has gone. Otherwise a watcher has started or
        // taken over from another, and it does not know the item yet.
        if (signal.args[2].text.empty()) shown = false;
        else register_item();
    });
    BusReply owned = platform::call_bus_method(
        {BUS, "/org/freedesktop/DBus", BUS, "NameHasOwner", {bus_string(WATCHER)}, false}, CALL_TIMEOUT_MS);
    // Covers a watcher that was running before the wallet, for which no signal will come.
    if (owned.ok && !owned.args.empty() && owned.args[0].number != 0) register_item();
}

// A click on the notification, from the daemon that showed it.
void hear_notices()
{
    TrayState& tray = state();
    if (tray.notices_heard) return;
    // Keeps the result, so a match that failed is tried again with the next notification, and one
    // that succeeded is not added twice.
    tray.notices_heard = platform::match_bus_signal(
        {NOTIFICATIONS_PATH, NOTIFICATIONS, "ActionInvoked", {}}, [](const BusMessage& signal) {
            const TrayState& now = state();
            // Ids are counted by each daemon for itself, so the same number from another daemon
            // can mean another program's notification. The state is read when the signal arrives,
            // which makes the latest notification the one that counts.
            if (signal.sender != now.notifier || signal.args.size() < 2) return;
            if (signal.args[0].number == now.last_notice && signal.args[1].text == "default") {
                // Called directly, without ask_after_reply: a signal has no reply to wait for.
                now.asked(Request::ShowWindow);
            }
        });
}

}  // namespace

// Returns without waiting for a host; tray_shown turns true later, if a registration succeeds. The
// window is not needed on this system.
void start_tray(GLFWwindow*, void (*asked)(Request))
{
    platform::start_session_bus();
    platform::on_session_bus([asked] {
        state().asked = asked;
        watch_for_a_host();
    });
}

bool tray_shown() { return shown; }

// The view is copied into the job, as the caller's reference may no longer be valid when the bus
// thread gets to it.
void show_tray_view(const TrayView& view)
{
    platform::on_session_bus([view] {
        TrayState& tray = state();
        // Compared before the stored view is overwritten. These two flags are what tray_menu's
        // labels depend on, so a new balance or hash rate refreshes the tooltip and leaves the
        // menu alone.
        bool menu_changed = view.window_shown != tray.view.window_shown || view.mining != tray.view.mining;
        tray.view = view;
        platform::emit_bus_signal(ITEM_PATH, ITEM_INTERFACE, "NewToolTip", {});
        if (menu_changed) {
            // Raised before the signal, so that a host calling GetLayout in response gets the same
            // number. From the initial 1, starting to mine would announce revision 2, with parent
            // 0 meaning the whole menu.
            ++tray.revision;
            platform::emit_bus_signal(MENU_PATH, MENU_INTERFACE, "LayoutUpdated",
                                      {bus_uint32(tray.revision), bus_int32(0)});
        }
    });
}

void notify(const Notice& notice)
{
    platform::on_session_bus([notice] {
        TrayState& tray = state();
        // Listening starts before the notification is sent, so that an early click finds the match
        // in place.
        hear_notices();
        BusValue hints =
            bus_array("{sv}", {property("desktop-entry", bus_string(ZELK_APP_ID)), property("image-data", notice_image())});
        // Passing the previous id makes the daemon replace that notification if it still shows it.
        // The action key "default" stands for a click on the notification itself and is the key
        // hear_notices looks for. The final -1 leaves the display time to the daemon.
        BusReply reply = platform::call_bus_method(
            {NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, "Notify",
             {bus_string(TITLE), bus_uint32(tray.last_notice), bus_string(ZELK_APP_ID), bus_string(notice.summary),
              bus_string(notice.body), bus_array("s", {bus_string("default"), bus_string("Show ZELK Wallet")}), hints,
              bus_int32(-1)},
             true},
            NOTIFY_TIMEOUT_MS);
        // No daemon, or one that failed: the desktop shows none, and the wallet says nothing.
        if (!reply.ok || reply.args.empty() || reply.args[0].type != 'u') return;
        // Id and sender are stored together, since hear_notices accepts a click only if both
        // match. After a failed call the earlier pair stays in force.
        tray.last_notice = static_cast<std::uint32_t>(reply.args[0].number);
        tray.notifier = reply.sender;
    });
}

// The watcher drops the item when the process's connection closes, as it ends.
void end_tray() {}

}  // namespace desktop
