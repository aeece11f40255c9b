// The tree published over AT-SPI through ATK objects and the ATK bridge, which serve
// readers from GLib's default main context: both live on one thread of their own, which
// runs that context all the time, so a reader is answered while the frame loop sleeps.
// The thread exists only while a screen reader is announced, and the bridge is loaded
// only then.

#include "reader/atk/module.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include <atk/atk.h>

#include "reader/atk/events.h"
#include "reader/atk/keys.h"
#include "reader/atk/objects.h"
#include "reader/atk/state.h"

namespace reader {
namespace {

// The service being served, owned by `serve`: where ATK's utility functions, which are
// given no object, and the program's calls through the module's table find it. Set
// before the bridge starts; the program calls only once the service has started.
AtkService* serving = nullptr;

// Takes the newest published tree; the interface thread schedules this once per tree.
gboolean take_published(gpointer data)
{
    AtkService& service = *static_cast<AtkService*>(data);
    a11y::Tree tree;
    {
        std::lock_guard<std::mutex> hold(service.lock);
        tree = std::move(service.published.tree);
        service.shown.window_x = service.published.window_x;
        service.shown.window_y = service.published.window_y;
        service.published.waiting = false;
    }
    show(service, std::move(tree));
    return G_SOURCE_REMOVE;
}

guint add_key_event_listener(AtkKeySnoopFunc listener, gpointer data)
{
    serving->key_listeners[++serving->last_listener] = {listener, data};
    return serving->last_listener;
}
void remove_key_event_listener(guint id) { serving->key_listeners.erase(id); }

// Whether a listener consumed the key; every listener sees it, as in GTK.
bool tell_listeners(const AtkService& service, const Key& key)
{
    AtkKey atk = atk_key_of(key);
    AtkKeyEventStruct event{atk.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE,
                            atk.state,
                            atk.keyval,
                            atk.length,
                            atk.string.data(),
                            atk.keycode,
                            atk.timestamp};
    bool consumed = false;
    auto listeners = service.key_listeners;  // a listener may remove itself
    for (auto& [id, listener] : listeners) consumed = listener.first(&event, listener.second) != 0 || consumed;
    return consumed;
}

// Tells the keys offered, in order. The bridge's listener waits for the readers' answer
// in a main loop of its own, in which this may run again: the outer call goes on with
// the keys, so that they keep their order.
gboolean tell_keys(gpointer data)
{
    AtkService& service = *static_cast<AtkService*>(data);
    if (service.telling_keys) return G_SOURCE_REMOVE;
    service.telling_keys = true;
    for (;;) {
        Key key;
        {
            std::lock_guard<std::mutex> hold(service.lock);
            if (service.keys_offered.empty()) {
                service.keys_scheduled = false;
                break;
            }
            key = std::move(service.keys_offered.front());
            service.keys_offered.pop_front();
        }
        bool consumed = tell_listeners(service, key);
        {
            std::lock_guard<std::mutex> hold(service.lock);
            service.verdicts.push_back({key.serial, consumed});
        }
        if (service.wake_interface) service.wake_interface();
    }
    service.telling_keys = false;
    return G_SOURCE_REMOVE;
}

AtkObject* get_root() { return serving->shown.application; }
const gchar* get_toolkit_name() { return "ZELK Wallet"; }
const gchar* get_toolkit_version() { return ZELK_VERSION; }

// ATK's bridge to the accessibility bus (Debian's libatk-bridge2.0-0).
constexpr char BRIDGE[] = "libatk-bridge-2.0.so.0";

void serve(const char* app_name, void (*wake)(), void (*started)())
{
    // Lives as long as it serves: once started, the main loop below never returns.
    AtkService service;
    service.wake_interface = wake;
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
        return;
    }
    serving = &service;
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;
    util->add_key_event_listener = add_key_event_listener;
    util->remove_key_event_listener = remove_key_event_listener;
    service.shown.application = new_application(service, app_name);
    if (init(nullptr, nullptr) != 0) {
        std::fprintf(stderr, "A screen reader is on, but the accessibility bus could not be joined\n");
        serving = nullptr;  // no main loop runs to call on it
        return;
    }
    started();
    if (service.wake_interface) service.wake_interface();  // the first tree
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}

void publish(a11y::Tree tree, float x, float y)
{
    AtkService& service = *serving;
    std::lock_guard<std::mutex> hold(service.lock);
    service.published.tree = std::move(tree);
    service.published.window_x = x;
    service.published.window_y = y;
    if (service.published.waiting) return;
    service.published.waiting = true;
    g_idle_add(take_published, &service);
}

std::vector<a11y::Request> take_requests()
{
    std::lock_guard<std::mutex> hold(serving->lock);
    return std::exchange(serving->requests, {});
}

void offer(std::vector<Key> keys)
{
    if (keys.empty()) return;
    AtkService& service = *serving;
    std::lock_guard<std::mutex> hold(service.lock);
    for (Key& key : keys) service.keys_offered.push_back(std::move(key));
    if (service.keys_scheduled) return;
    service.keys_scheduled = true;
    g_idle_add(tell_keys, &service);
}

std::vector<KeyVerdict> take_verdicts()
{
    std::lock_guard<std::mutex> hold(serving->lock);
    return std::exchange(serving->verdicts, {});
}

}  // namespace
}  // namespace reader

extern "C" __attribute__((visibility("default"))) const reader::ServiceModule* zelk_reader_service_module()
{
    static const reader::ServiceModule module{ZELK_VERSION,    reader::serve,       reader::publish,
                                              reader::take_requests, reader::offer, reader::take_verdicts};
    return &module;
}
