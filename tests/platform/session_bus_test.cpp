// The session bus's connection against a real bus: a dbus-daemon of the test's own,
// with gdbus as the other side.

#include "platform/session_bus.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/atk/reader_check.h"
#include "../support/eventually.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using platform::BusMessage;

// Starts `argv` with its output into `output` (or the test's own), on the bus at
// `address` if one is given; the child's id, or -1.
pid_t spawn(const std::vector<std::string>& argv, int output = -1, const std::string& address = {})
{
    std::vector<std::string> variables;
    for (char** each = environ; *each; ++each) {
        if (std::string(*each).rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) variables.push_back(*each);
    }
    if (!address.empty()) variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    std::vector<char*> env;
    for (std::string& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        // The daemon's complaints of limits it may not raise, unprivileged.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What `argv` printed, run on the bus at `address`.
std::string output_of(const std::vector<std::string>& argv, const std::string& address)
{
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = spawn(argv, out[1], address);
    close(out[1]);
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while (pid > 0 && (got = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return text;
}

int run(const std::vector<std::string>& argv, const std::string& address)
{
    pid_t pid = spawn(argv, -1, address);
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A dbus-daemon of the test's own, ended with it.
struct TestBus {
    pid_t pid = -1;
    std::string address;

    TestBus()
    {
        int out[2];
        if (pipe(out) != 0) return;
        pid = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, out[1]);
        close(out[1]);
        pollfd wait{out[0], POLLIN, 0};
        char line[512];
        ssize_t got = 0;
        if (pid > 0 && poll(&wait, 1, 10000) == 1) got = read(out[0], line, sizeof line - 1);
        close(out[0]);
        if (got > 0) address.assign(line, static_cast<std::size_t>(got));
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    }
    ~TestBus()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }

    int emit(const std::string& path, const std::string& signal, const std::vector<std::string>& args) const
    {
        // On the session bus, not by --address, with which gdbus sends before the bus has
        // taken its connection, and the bus drops the signal.
        // Bounded: a sender that hangs fails the test rather than holding it.
        std::vector<std::string> argv{"timeout", "30", "gdbus", "emit", "--session", "--object-path", path,
                                      "--signal", signal};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, address);
    }
};

// The thread named `name` in this process, by its id; 0 when there is none.
pid_t thread_named(const std::string& name)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    pid_t found = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) found = static_cast<pid_t>(std::atoi(entry->d_name));
    }
    closedir(tasks);
    return found;
}

// How often the thread was switched out, for a wait or by the scheduler.
long context_switches(pid_t thread)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        if (fields >> key >> value && (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:"))
            total += value;
    }
    return total;
}

// Whether the thread sleeps in poll: the kernel's wait channel names it, where it shows
// one; else the thread's state is at least asleep, not running or runnable.
bool asleep_in_poll(pid_t thread)
{
    std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream wchan(task + "/wchan");
    std::string channel;
    std::getline(wchan, channel);
    if (!channel.empty() && channel != "0") return channel.find("poll") != std::string::npos;
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t after_name = line.rfind(") ");
    return after_name != std::string::npos && line.compare(after_name + 2, 1, "S") == 0;
}

constexpr char BUS_THREAD[] = "session bus";
constexpr char A11Y_PATH[] = "/org/a11y/bus";
constexpr char PROPERTIES_CHANGED[] = "org.freedesktop.DBus.Properties.PropertiesChanged";

// What the bus's thread handed over, for the test's thread to wait on.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<BusMessage> messages;
    std::vector<std::string> notes;

    void add(const BusMessage& message)
    {
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(message);
        changed.notify_all();
    }
    void note(std::string text)
    {
        std::lock_guard<std::mutex> hold(lock);
        notes.push_back(std::move(text));
        changed.notify_all();
    }
    bool wait_for(std::size_t messages_wanted, std::size_t notes_wanted)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 10s, [&] {
            return messages.size() >= messages_wanted && notes.size() >= notes_wanted;
        });
    }
};

class SessionBus : public testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address.empty()) GTEST_SKIP() << "no dbus-daemon to run a bus with";
    }
    void TearDown() override { platform::stop_session_bus(); }

    // Connects, and hands the bus's thread `watch` to run once connected.
    void connect(std::function<void()> watch)
    {
        platform::start_session_bus(bus.address);
        platform::on_session_bus(std::move(watch));
    }

    TestBus bus;
    Heard heard;
};

TEST_F(SessionBus, ASignalMatchedReachesItsHandlerAndAMethodCallItsReply)
{
    connect([this] {
        bool matched = platform::match_bus_signal({"/zelk/test", "zelk.Test", "Said", "yes"},
                                                  [this](const BusMessage& m) { heard.add(m); });
        heard.note(matched ? "matched" : "refused");
        platform::BusReply owner = platform::call_bus_method(
            {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
             {platform::bus_string("org.freedesktop.DBus")}},
            5000);
        heard.note(owner.ok && owner.args.size() == 1 ? owner.args[0].text : "error " + owner.error);
        platform::BusReply missing = platform::call_bus_method(
            {"zelk.NoSuchName", "/", "zelk.Test", "Anything", {}, false}, 5000);
        heard.note(missing.ok ? "answered" : missing.error);
    });
    ASSERT_TRUE(heard.wait_for(0, 3));
    EXPECT_EQ(heard.notes[0], "matched");
    EXPECT_EQ(heard.notes[1], "org.freedesktop.DBus");
    EXPECT_EQ(heard.notes[2], "org.freedesktop.DBus.Error.NameHasNoOwner");

    // Another first argument, member and path are not this handler's; the last signal is.
    ASSERT_EQ(bus.emit("/zelk/test", "zelk.Test.Said", {"'no'"}), 0);
    ASSERT_EQ(bus.emit("/zelk/test", "zelk.Test.Other", {"'yes'"}), 0);
    ASSERT_EQ(bus.emit("/zelk/other", "zelk.Test.Said", {"'yes'"}), 0);
    ASSERT_EQ(bus.emit("/zelk/test", "zelk.Test.Said", {"'yes'", "<uint32 7>", "[('a', {'b': <true>})]"}), 0);
    ASSERT_TRUE(heard.wait_for(1, 3));
    std::lock_guard<std::mutex> hold(heard.lock);
    ASSERT_EQ(heard.messages.size(), 1u);
    const BusMessage& said = heard.messages[0];
    EXPECT_EQ(said.path, "/zelk/test");
    EXPECT_EQ(said.member, "Said");
    EXPECT_EQ(said.sender.substr(0, 1), ":");
    ASSERT_EQ(said.args.size(), 3u);
    EXPECT_EQ(said.args[0].text, "yes");
    EXPECT_EQ(said.args[1].type, 'v');
    ASSERT_EQ(said.args[1].items.size(), 1u);
    EXPECT_EQ(said.args[1].items[0].type, 'u');
    EXPECT_EQ(said.args[1].items[0].number, 7);
    // [('a', {'b': <true>})]: an array of one structure of a string and a dictionary.
    const platform::BusValue& array = said.args[2];
    ASSERT_EQ(array.type, 'a');
    ASSERT_EQ(array.items.size(), 1u);
    ASSERT_EQ(array.items[0].type, 'r');
    ASSERT_EQ(array.items[0].items.size(), 2u);
    EXPECT_EQ(array.items[0].items[0].text, "a");
    const platform::BusValue& entry = array.items[0].items[1].items.at(0);
    EXPECT_EQ(entry.type, 'e');
    EXPECT_EQ(entry.items.at(0).text, "b");
    EXPECT_EQ(entry.items.at(1).items.at(0).type, 'b');
    EXPECT_EQ(entry.items.at(1).items.at(0).number, 1);
}

// The calls another program makes of an object the wallet serves, and their replies with
// every kind of container the tray's protocols use.
TEST_F(SessionBus, AnObjectServedUnderItsNameAnswersWithContainersAndSendsSignals)
{
    using namespace platform;
    connect([this] {
        heard.note(own_bus_name("org.example.ZelkServed") ? "owned" : "not owned");
        bool exported = export_bus_object("/zelk/served", [this](const BusMessage& call) {
            heard.add(call);
            if (call.member != "Ask") return BusReply{false, "org.example.Zelk.Refused", {}, {}};
            BusValue properties = bus_array("{sv}", {bus_entry(bus_string("n"), bus_variant(bus_int32(-7))),
                                                     bus_entry(bus_string("bytes"), bus_variant(bus_bytes("\x01\xff")))});
            return BusReply{true, {}, {properties, bus_struct({bus_string("s"), bus_uint32(3)}), bus_array("s")}, {}};
        });
        heard.note(exported ? "exported" : "not exported");
        match_bus_signal({"/zelk/served", "org.example.Zelk", "Changed", {}}, [this](const BusMessage& m) { heard.add(m); });
        heard.note(emit_bus_signal("/zelk/served", "org.example.Zelk", "Changed", {bus_uint32(5), bus_int32(0)})
                       ? "sent"
                       : "not sent");
    });
    ASSERT_TRUE(heard.wait_for(1, 3));
    BusMessage changed;
    {
        // The bus's thread goes on adding what the calls below bring.
        std::lock_guard<std::mutex> hold(heard.lock);
        EXPECT_EQ(heard.notes, (std::vector<std::string>{"owned", "exported", "sent"}));
        changed = heard.messages[0];
    }
    EXPECT_EQ(changed.member, "Changed");
    ASSERT_EQ(changed.args.size(), 2U);
    EXPECT_EQ(changed.args[0].number, 5);

    auto call = [&](const char* method, std::vector<std::string> args) {
        std::vector<std::string> argv{"timeout", "30", "gdbus", "call", "--session", "--dest", "org.example.ZelkServed",
                                      "--object-path", "/zelk/served", "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return output_of(argv, bus.address);
    };
    EXPECT_EQ(call("org.example.Zelk.Ask", {"hello", "42"}),
              "({'n': <-7>, 'bytes': <[byte 0x01, 0xff]>}, ('s', uint32 3), @as [])\n");
    // The reply came after the handler ran; gdbus asked for the object's introspection first.
    BusMessage asked;
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        for (const BusMessage& each : heard.messages) {
            if (each.member == "Ask") asked = each;
        }
    }
    EXPECT_EQ(asked.interface, "org.example.Zelk");
    ASSERT_EQ(asked.args.size(), 2U);
    EXPECT_EQ(asked.args[0].text, "hello");
    EXPECT_EQ(asked.args[1].number, 42);
    // An error the handler names goes back as that error; an object not served, as unknown.
    EXPECT_EQ(call("org.example.Zelk.Other", {}), "");
    EXPECT_EQ(output_of({"timeout", "30", "sh", "-c",
                         "gdbus call --session --dest org.example.ZelkServed --object-path /zelk/served "
                         "--method org.example.Zelk.Other 2>&1 | grep -q org.example.Zelk.Refused && echo refused; "
                         "gdbus call --session --dest org.example.ZelkServed --object-path /zelk/other "
                         "--method org.example.Zelk.Ask 2>&1 | grep -q UnknownMethod && echo unknown"},
                        bus.address),
              "refused\nunknown\n");
}

TEST_F(SessionBus, TheThreadSleepsUntilAMessageComes)
{
    connect([this] {
        platform::match_bus_signal({"/zelk/test", "zelk.Test", "Said", ""}, [this](const BusMessage& m) { heard.add(m); });
        heard.note("matched");
    });
    ASSERT_TRUE(heard.wait_for(0, 1));
    pid_t thread = 0;
    ASSERT_TRUE(eventually([&] { return (thread = thread_named(BUS_THREAD)) != 0; }));
    // From the moment it has gone to sleep after the work: a busy machine may still be
    // running it, or switching it out, just after the work's note.
    ASSERT_TRUE(eventually([&] { return asleep_in_poll(thread); }));
    long before = context_switches(thread);
    std::this_thread::sleep_for(3s);
    long idle = context_switches(thread) - before;
    // The count moves when a message wakes the thread: zero above is the thread asleep.
    ASSERT_EQ(bus.emit("/zelk/test", "zelk.Test.Said", {}), 0);
    ASSERT_TRUE(heard.wait_for(1, 1));
    EXPECT_EQ(idle, 0) << "the bus's thread woke while nothing came";
    EXPECT_GT(context_switches(thread) - before, 0);
}

TEST_F(SessionBus, WithNoBusTheThreadEndsAndWorkIsDropped)
{
    std::string nowhere = "unix:path=/nonexistent/zelk-no-bus";
    bool ran = false;
    platform::start_session_bus(nowhere);
    platform::on_session_bus([&ran] { ran = true; });
    // The thread was there (its name set first thing), and ends.
    EXPECT_TRUE(eventually([] { return thread_named(BUS_THREAD) == 0; }));
    platform::on_session_bus([&ran] { ran = true; });
    platform::stop_session_bus();  // joins the thread: whatever it ran, it has run
    EXPECT_FALSE(ran);
}

// The change of org.a11y.Status that says a reader is on, as the accessibility bus's
// owner (or anyone) sends it.
TEST_F(SessionBus, AChangeOfTheReadersStatusIsReadAsTheAccessibilityBusSendsIt)
{
    struct Row {
        std::vector<std::string> args;
        bool reader_on;
        const char* why;
    };
    const Row rows[] = {
        {{"'org.a11y.Status'", "{'ScreenReaderEnabled': <true>}", "@as []"}, true, "a reader turned on"},
        {{"'org.a11y.Status'", "{'IsEnabled': <true>}", "@as []"}, true, "the desktop's switch turned on"},
        {{"'org.a11y.Status'", "{'IsEnabled': <false>, 'ScreenReaderEnabled': <true>}", "@as []"}, true,
         "one of the two is enough"},
        {{"'org.a11y.Status'", "{'ScreenReaderEnabled': <false>}", "@as []"}, false, "a reader turned off"},
        {{"'org.a11y.Status'", "@a{sv} {}", "['IsEnabled']"}, false, "only invalidated: no value said"},
        {{"'org.a11y.Status'", "{'IsEnabled': <'true'>}", "@as []"}, false, "a string is not a boolean"},
        {{"'org.a11y.Other'", "{'IsEnabled': <true>}", "@as []"}, false, "another interface's property"},
    };
    // Matched without the first argument, so that every row reaches the judgement.
    platform::BusSignal changes = reader::status_changes();
    changes.arg0.clear();
    connect([this, changes] {
        platform::match_bus_signal(changes, [this](const BusMessage& m) { heard.add(m); });
        heard.note("matched");
    });
    ASSERT_TRUE(heard.wait_for(0, 1));
    std::size_t count = 0;
    for (const Row& row : rows) {
        ASSERT_EQ(bus.emit(A11Y_PATH, PROPERTIES_CHANGED, row.args), 0) << row.why;
        ASSERT_TRUE(heard.wait_for(++count, 1)) << row.why;
        std::lock_guard<std::mutex> hold(heard.lock);
        EXPECT_EQ(reader::reader_turned_on(heard.messages.back()), row.reader_on) << row.why;
    }
}

}  // namespace
