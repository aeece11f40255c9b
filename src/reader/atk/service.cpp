// The program's side of the screen reader's service: on the wallet's session-bus
// connection, whether a reader is announced is asked at start and heard as it changes;
// only once one is does a thread of its own load the ATK module, which serves the reader
// on that thread from then on.

#include "reader/service.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/session_bus.h"
#include "reader/atk/module.h"
#include "reader/atk/reader_check.h"

namespace reader {
namespace {

// The program's side of the service, in one: the file's one instance, which the module's
// `started`, given nothing, reaches as the rest of the file does.
struct ReaderService {
    std::atomic<bool> started{false};  // the service has a thread, or had one that failed
    std::atomic<bool> running{false};
    const ServiceModule* module = nullptr;  // set before `running`, never changed after
    void (*wake_interface)() = nullptr;
    std::string application_name;
} service;

// The wallet's own library folder, from the program's folder: the package's and the
// tarball's layout (a folder below lib/zelk-wallet, which the system's library cache
// need not know of); in the build, the module is beside the program.
constexpr const char* MODULE_PLACES[] = {"", "../lib/zelk-wallet/reader/"};

std::string program_folder()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

// The module, or null having said why: once, as the service is started once.
const ServiceModule* load_module()
{
    std::string folder = program_folder(), tried;
    for (const char* place : MODULE_PLACES) {
        std::string path = folder + place + MODULE_FILE;
        if (access(path.c_str(), F_OK) != 0) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<ModuleEntry>(dlsym(library, MODULE_ENTRY)) : nullptr;
        const ServiceModule* found = entry ? entry() : nullptr;
        if (found && std::strcmp(found->version, ZELK_VERSION) == 0) return found;
        const char* why = library ? nullptr : dlerror();
        std::fprintf(stderr, "A screen reader is on, but %s could not be loaded (%s): the window cannot be read\n",
                     path.c_str(), why ? why : found ? "it is another version's" : "it is not the wallet's");
        return nullptr;
    }
    std::fprintf(stderr, "A screen reader is on, but the wallet's %s is not installed: the window cannot be read\n",
                 MODULE_FILE);
    return nullptr;
}

void started() { service.running.store(true); }

void serve()
{
    pthread_setname_np(pthread_self(), "accessibility");
    service.module = load_module();
    if (service.module) service.module->serve(service.application_name.c_str(), service.wake_interface, started);
}

// On the session bus's thread, as are the two below.
void start_service()
{
    if (service.started.exchange(true)) return;
    std::thread(serve).detach();
}

void status_changed(const platform::BusMessage& change)
{
    // Anyone on the bus may send the signal: the accessibility bus's owner is asked.
    if (!service.started.load() && reader_turned_on(change) && screen_reader_announced()) start_service();
}

void watch_for_a_reader()
{
    // The match first: a reader turned on while the answer is on its way is heard.
    platform::match_bus_signal(status_changes(), status_changed);
    if (screen_reader_announced()) start_service();
}

}  // namespace

void start_accessibility(const char* app_name, void (*wake)(), GLFWwindow*)
{
    service.application_name = app_name;
    service.wake_interface = wake;
    platform::start_session_bus();
    platform::on_session_bus(watch_for_a_reader);
}

bool accessibility_running() { return service.running.load(); }

void publish_access_tree(a11y::Tree tree, float x, float y)
{
    if (service.running.load()) service.module->publish(std::move(tree), x, y);
}

std::vector<a11y::Request> take_access_requests()
{
    return service.running.load() ? service.module->take_requests() : std::vector<a11y::Request>{};
}

bool reader_takes_keys() { return service.running.load(); }

void offer_keys(std::vector<Key> keys)
{
    if (service.running.load()) service.module->offer_keys(std::move(keys));
}

std::vector<KeyVerdict> take_key_verdicts()
{
    return service.running.load() ? service.module->take_verdicts() : std::vector<KeyVerdict>{};
}

}  // namespace reader
