/*
 * Answers the launcher's questions with Linux calls: /proc for its own folder, flock for the lock,
 * fork and exec for children. start_child gives back a process id and, for a child set apart, the
 * read end of a pipe; read_child_line consumes that pipe once, and wait_child or kill_child take
 * the id. Failures come back as false, null or an empty value, in several calls with a text in
 * `error`. Descriptors opened here are close-on-exec, so a child keeps just the streams it is
 * given.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

void title_own_console(const char*) {}

std::string program_beside_self(const char* name)
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    // "/opt/zelk/launcher" gives "/opt/zelk/" plus the name; an unreadable link gives "./" plus
    // the name.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

std::string user_state_folder(std::string& error)
{
    // The XDG base directories: a relative value is to be ignored.
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        error = "neither XDG_STATE_HOME nor HOME names a folder";
        return {};
    }
    std::string folder = base + "/zelk-wallet";
    // Makes each missing level in turn: "/home/u/.local" is tried as "/home", "/home/u", then
    // whole. The search starts past the leading slash, so the root is not tried, and a level that
    // exists already is no error.
    for (size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1)) {
        std::string part = folder.substr(0, folder.find('/', at + 1));
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return {};
        }
    }
    return folder + "/";
}

std::FILE* open_log_file(const std::string& path, long limit)
{
    struct stat info;
    // Unlinking, unlike truncating, leaves a process that still has the old log open writing to
    // its own file.
    if (stat(path.c_str(), &info) == 0 && info.st_size > limit) unlink(path.c_str());
    return std::fopen(path.c_str(), "abe");
}

bool hold_shared_lock(const std::string& path, std::string& error)
{
    // A flock belongs to the open file, not the process: without O_CLOEXEC a child that outlives
    // us would keep the lock held. Many processes can share it; an exclusive holder makes this
    // call wait.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_SH) != 0) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and with it the lock, until the process ends
}

std::optional<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                        const ChildOptions& options, std::string& error)
{
    // Built before the fork, since allocating is not allowed after it. The pointers borrow from
    // `program` and `arguments`.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // exec's failure comes back through a pipe that a successful exec closes.
    int failure[2];
    int output[2] = {-1, -1};
    if (pipe2(failure, O_CLOEXEC) != 0 || (options.apart && pipe2(output, O_CLOEXEC) != 0)) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    int error_fd = options.error_to ? fileno(options.error_to) : -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec: other threads may hold locks.
        if (options.dies_with_us) {
            // The kernel ties this to the thread that forked: the child is killed when that thread
            // ends, so start such a child from one that lasts.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);  // the parent ended before the line above
        }
        if (options.apart) {
            setsid();  // no terminal of ours: its Ctrl-C and hang-up do not reach the child
            int null = open("/dev/null", O_RDWR);
            // dup2's copies lose the close-on-exec flag and survive the exec, while the originals
            // close with it.
            dup2(null, 0);
            dup2(output[1], 1);
            dup2(error_fd >= 0 ? error_fd : null, 2);
        }
        execv(program.c_str(), argv.data());
        int code = errno;
        (void)!write(failure[1], &code, sizeof code);
        _exit(127);
    }
    int fork_errno = errno;
    // Our copies of the write ends must go, or the reads here and in read_child_line would wait
    // for an end that does not come.
    close(failure[1]);
    if (options.apart) close(output[1]);
    if (pid < 0) {
        close(failure[0]);
        if (options.apart) close(output[0]);
        error = std::strerror(fork_errno);
        return std::nullopt;
    }
    int code = 0;
    ssize_t n;
    // Zero bytes mean the exec closed the pipe and the program runs; a whole int is the errno of
    // an exec that failed.
    while ((n = read(failure[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    close(failure[0]);
    if (n == sizeof code) {
        // Collects the failed child, which would otherwise stay as a zombie.
        waitpid(pid, nullptr, 0);
        if (options.apart) close(output[0]);
        error = std::strerror(code);
        return std::nullopt;
    }
    return ChildProcess{pid, options.apart ? output[0] : -1};
}

std::optional<std::string> read_child_line(ChildProcess& child)
{
    std::string line;
    bool ended = true;
    char c;
    for (;;) {
        ssize_t n = read(static_cast<int>(child.output), &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // "ready\n" gives "ready"; "rea" followed by the end of the output gives nothing, the
        // partial text being dropped.
        if (c == '\n') {
            ended = false;
            break;
        }
        line.push_back(c);
    }
    close(static_cast<int>(child.output));
    child.output = -1;
    if (ended) return std::nullopt;
    return line;
}

ChildEnd wait_child(const ChildProcess& child)
{
    int status = 0;
    // This collects the child, after which the system may reuse its id: do not pass it to
    // kill_child afterwards.
    while (waitpid(static_cast<pid_t>(child.process), &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WTERMSIG(status)};
}

void kill_child(const ChildProcess& child) { kill(static_cast<pid_t>(child.process), SIGKILL); }

std::string describe_end(const ChildEnd& end)
{
    if (end.exited) return "exit status " + std::to_string(end.code);
    const char* name = strsignal(end.code);
    return "signal " + std::to_string(end.code) + (name ? std::string(" (") + name + ")" : "");
}
