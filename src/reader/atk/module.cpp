// The tree published over AT-SPI through ATK objects and the ATK bridge, which serve
// readers from GLib's default main context: both live on one thread of their own, which
// runs that context all the time, so a reader is answered while the frame loop sleeps.
// The thread exists only while a screen reader is announced, and the bridge is loaded
// only then.

#include "reader/atk/module.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <atk/atk.h>

#include "reader/atk/events.h"
#include "reader/atk/keys.h"
#include "reader/atk/objects.h"

namespace reader {
namespace {

// Shared by the two threads, under the lock.
std::mutex lock;
struct Published {
    a11y::Tree tree;
    float window_x = 0, window_y = 0;
    bool waiting = false;  // a tree the service has not taken yet
} published;
std::vector<a11y::Request> requests;
std::deque<Key> keys_offered;
bool keys_scheduled = false;  // an idle source will tell the keys offered
std::vector<KeyVerdict> verdicts;

void (*wake_interface)() = nullptr;

// Takes the newest published tree; the interface thread schedules this once per tree.
gboolean take_published(gpointer)
{
    a11y::Tree tree;
    {
        std::lock_guard<std::mutex> hold(lock);
        tree = std::move(published.tree);
        shown.window_x = published.window_x;
        shown.window_y = published.window_y;
        published.waiting = false;
    }
    show(std::move(tree));
    return G_SOURCE_REMOVE;
}

// ATK's key event listeners (the bridge's, which asks the readers): the service thread's.
std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>> key_listeners;
guint last_listener = 0;

guint add_key_event_listener(AtkKeySnoopFunc listener, gpointer data)
{
    key_listeners[++last_listener] = {listener, data};
    return last_listener;
}
void remove_key_event_listener(guint id) { key_listeners.erase(id); }

// Whether a listener consumed the key; every listener sees it, as in GTK.
bool tell_listeners(const Key& key)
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
    auto listeners = key_listeners;  // a listener may remove itself
    for (auto& [id, listener] : listeners) consumed = listener.first(&event, listener.second) != 0 || consumed;
    return consumed;
}

// Tells the keys offered, in order. The bridge's listener waits for the readers' answer
// in a main loop of its own, in which this may run again: the outer call goes on with
// the keys, so that they keep their order.
gboolean tell_keys(gpointer)
{
    static bool telling = false;
    if (telling) return G_SOURCE_REMOVE;
    telling = true;
    for (;;) {
        Key key;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (keys_offered.empty()) {
                keys_scheduled = false;
                break;
            }
            key = std::move(keys_offered.front());
            keys_offered.pop_front();
        }
        bool consumed = tell_listeners(key);
        {
            std::lock_guard<std::mutex> hold(lock);
            verdicts.push_back({key.serial, consumed});
        }
        if (wake_interface) wake_interface();
    }
    telling = false;
    return G_SOURCE_REMOVE;
}

AtkObject* get_root() { return shown.application; }
const gchar* get_toolkit_name() { return "ZELK Wallet"; }
const gchar* get_toolkit_version() { return ZELK_VERSION; }

// ATK's bridge to the accessibility bus (Debian's libatk-bridge2.0-0).
constexpr char BRIDGE[] = "libatk-bridge-2.0.so.0";

void serve(const char* app_name, void (*wake)(), void (*started)())
{
    wake_interface = wake;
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
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = get_toolkit_name;
    util->get_toolkit_version = get_toolkit_version;
    util->add_key_event_listener = add_key_event_listener;
    util->remove_key_event_listener = remove_key_event_listener;
    shown.application = new_application(app_name);
    if (init(nullptr, nullptr) != 0) {
        std::fprintf(stderr, "A screen reader is on, but the accessibility bus could not be joined\n");
        return;
    }
    started();
    if (wake_interface) wake_interface();  // the first tree
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}

void publish(a11y::Tree tree, float x, float y)
{
    std::lock_guard<std::mutex> hold(lock);
    published.tree = std::move(tree);
    published.window_x = x;
    published.window_y = y;
    if (published.waiting) return;
    published.waiting = true;
    g_idle_add(take_published, nullptr);
}

std::vector<a11y::Request> take_requests()
{
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(requests, {});
}

void offer(std::vector<Key> keys)
{
    if (keys.empty()) return;
    std::lock_guard<std::mutex> hold(lock);
    for (Key& key : keys) keys_offered.push_back(std::move(key));
    if (keys_scheduled) return;
    keys_scheduled = true;
    g_idle_add(tell_keys, nullptr);
}

std::vector<KeyVerdict> take_verdicts()
{
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(verdicts, {});
}

}  // namespace

void ask(a11y::Request request)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(std::move(request));
    }
    if (wake_interface) wake_interface();
}

}  // namespace reader

extern "C" __attribute__((visibility("default"))) const reader::ServiceModule* zelk_reader_service_module()
{
    static const reader::ServiceModule module{ZELK_VERSION,    reader::serve,       reader::publish,
                                              reader::take_requests, reader::offer, reader::take_verdicts};
    return &module;
}
