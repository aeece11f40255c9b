/*
 * Answers the launcher's questions with Win32 calls, converting between the UTF-8 of the interface
 * and the wide text of the system. start_child builds one quoted command line, limits which
 * handles the child inherits, and creates it suspended so that a job can be attached before it
 * runs. The process handle and pipe it returns are what read_child_line, wait_child and kill_child
 * work on. GetLastError is overwritten by later calls, so a failure's code is saved before
 * clean-up where clean-up comes first.
 */
#include "platform/process.h"

#include <cstdio>

#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/wide_text_windows.h"

namespace {

using platform::narrow;
using platform::wide;

std::string system_error(DWORD code)
{
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // The system allocates the text and stores its address in `text`, hence the cast and the
    // LocalFree below. When it has no such message the result is the bare number, as in "error 5".
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                             reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out = n ? narrow(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

// One argument as CommandLineToArgvW and the C runtime read it back.
void append_quoted(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty()) line += L' ';
    // An empty argument must take the quoted path, or it would vanish from the line and shift
    // those after it.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are special just before a quote, so each run of them is counted first and
    // written once what follows is known. The argument a\"b becomes "a\\\"b": one backslash
    // doubled, plus one to escape the quote.
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            // Before an ordinary character backslashes stand for themselves, as in C:\my dir.
            line.append(backslashes, L'\\');
        }
        line += argument[i];
    }
    line += L'"';
}

// An inheritable copy of `handle` for one child, or null.
HANDLE inheritable(HANDLE handle)
{
    // The original handle keeps its own inherit flag; the copy is the caller's to close.
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return copy;
    }
    return nullptr;
}

}  // namespace

void title_own_console(const char* title)
{
    // Windows made the console for this program when it is the only one attached to it;
    // started from cmd.exe or PowerShell, the shell is attached too.
    DWORD attached[2];
    // The call returns how many processes are attached even when they do not fit, so two slots are
    // enough to tell one from more. With no console it returns 0, which also leaves here.
    if (GetConsoleProcessList(attached, 2) != 1) return;
    wchar_t text[128];
    // The -1 includes the terminating zero, so a title that needs more than 128 units with it
    // fails, and the console keeps its title.
    if (MultiByteToWideChar(CP_UTF8, 0, title, -1, text, 128) == 0) return;
    SetConsoleTitleW(text);
}

std::string program_beside_self(const char* name)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and reported as exactly the buffer's size, so a smaller
        // number means the whole path. The buffer doubles until then: 260, 520, 1040.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    path = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    return narrow(path.c_str()) + "\\" + name + ".exe";
}

std::string user_state_folder(std::string& error)
{
    wchar_t* local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
        // The buffer is the caller's to free even when the call fails.
        if (local) CoTaskMemFree(local);
        error = "Windows names no local application data folder";
        return {};
    }
    std::wstring folder = std::wstring(local) + L"\\ZELK Wallet";
    CoTaskMemFree(local);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot make " + narrow(folder.c_str()) + ": " + system_error(GetLastError());
        return {};
    }
    return narrow(folder.c_str()) + "\\";
}

std::FILE* open_log_file(const std::string& path, long limit)
{
    std::wstring name = wide(path);
    WIN32_FILE_ATTRIBUTE_DATA info;
    // The size comes in two halves: a high half above zero is already 4 GiB or more. If the
    // deletion fails, the open below appends to the old file.
    if (GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &info) &&
        (info.nFileSizeHigh > 0 || info.nFileSizeLow > static_cast<DWORD>(limit))) {
        DeleteFileW(name.c_str());
    }
    return _wfopen(name.c_str(), L"abN");  // N: not inherited
}

bool hold_shared_lock(const std::string& path, std::string& error)
{
    // The sharing flags let other processes open the same file while this one has it; without them
    // a second holder would be refused before it reached the lock.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED first_byte{};
    // Flags of 0 ask for a shared lock and wait for it. It covers one byte at offset 0, which need
    // not exist: an empty file can be locked.
    if (file == INVALID_HANDLE_VALUE || !LockFileEx(file, 0, 0, 1, 0, &first_byte)) {
        error = path + ": " + system_error(GetLastError());
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return false;
    }
    return true;  // the handle stays open, and with it the lock, until the process ends
}

std::optional<ChildProcess> start_child(const std::string& program, const std::vector<std::string>& arguments,
                                        const ChildOptions& options, std::string& error)
{
    std::wstring line;
    // The program is also the first item of the line, where a C program expects its own name.
    append_quoted(line, wide(program));
    for (const std::string& a : arguments) append_quoted(line, wide(a));

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    HANDLE output_read = nullptr;
    HANDLE given[3] = {};
    if (options.apart) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE output_write = nullptr;
        if (!CreatePipe(&output_read, &output_write, &inherit, 0)) {
            error = system_error(GetLastError());
            return std::nullopt;
        }
        // The pipe was made with both ends inheritable; the read end is ours, so the flag is taken
        // back from it.
        SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
        given[0] = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
        given[1] = output_write;
        if (options.error_to) {
            given[2] = inheritable(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(options.error_to))));
        }
    } else {
        given[0] = inheritable(GetStdHandle(STD_INPUT_HANDLE));
        given[1] = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
        given[2] = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    }
    // The child inherits these handles and no other of ours.
    HANDLE listed[3];
    // Null and invalid handles may not be in the list. A program without standard streams can end
    // with a count of 0, and then no list is set and nothing is inherited.
    DWORD count = 0;
    for (HANDLE h : given) {
        if (h && h != INVALID_HANDLE_VALUE) listed[count++] = h;
    }
    info.StartupInfo.hStdInput = given[0];
    info.StartupInfo.hStdOutput = given[1];
    info.StartupInfo.hStdError = given[2];
    SIZE_T size = 0;
    // This first call has no buffer and just reports the size to allocate.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // The attribute keeps a pointer to `listed` rather than a copy, so the array has to live until
    // CreateProcessW returns.
    bool listed_ok = InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size) &&
                     (count == 0 || UpdateProcThreadAttribute(info.lpAttributeList, 0,
                                                              PROC_THREAD_ATTRIBUTE_HANDLE_LIST, listed,
                                                              count * sizeof(HANDLE), nullptr, nullptr));

    // Suspended, the child runs nothing until it is in its job, so it cannot start a process of
    // its own outside it.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    // A process group of its own keeps our console's Ctrl-C from the child.
    if (options.apart) flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    bool started = listed_ok && CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, count > 0, flags,
                                               nullptr, nullptr, &info.StartupInfo, &process);
    DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(info.lpAttributeList);
    // Closed whether or not the start worked. While we held the pipe's write end, read_child_line
    // would not see the output end; the log file itself stays open, since the child got a copy.
    for (HANDLE h : given) {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (!started) {
        if (output_read) CloseHandle(output_read);
        error = system_error(failure);
        return std::nullopt;
    }
    if (options.dies_with_us) {
        // A job that ends its processes once its last handle closes: this one, which the
        // system closes however this process ends.
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!job || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
            !AssignProcessToJobObject(job, process.hProcess)) {
            failure = GetLastError();
            // Still suspended, the child is ended before it has run any of its code.
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            if (job) CloseHandle(job);
            if (output_read) CloseHandle(output_read);
            error = "cannot tie it to this process: " + system_error(failure);
            return std::nullopt;
        }
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    // The process handle stays open for wait_child and kill_child, and keeps the process id from
    // being reused.
    return ChildProcess{reinterpret_cast<std::intptr_t>(process.hProcess),
                        output_read ? reinterpret_cast<std::intptr_t>(output_read) : -1};
}

std::optional<std::string> read_child_line(ChildProcess& child)
{
    HANDLE pipe = reinterpret_cast<HANDLE>(child.output);
    std::string line;
    bool ended = true;
    char c;
    DWORD n = 0;
    // ReadFile fails once the write end is closed everywhere, which ends the loop without a line.
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') {
            ended = false;
            break;
        }
        // "ready\r\n" gives "ready": the carriage return a text-mode stream adds is left out.
        if (c != '\r') line.push_back(c);
    }
    CloseHandle(pipe);
    child.output = -1;
    if (ended) return std::nullopt;
    return line;
}

ChildEnd wait_child(const ChildProcess& child)
{
    HANDLE process = reinterpret_cast<HANDLE>(child.process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // Windows has no ending by signal, so `exited` is true here even for a crash or a kill;
    // describe_end tells a crash by its code.
    return {true, static_cast<int>(code)};
}

// The 1 becomes the exit code, so wait_child reports a killed child as exit status 1.
void kill_child(const ChildProcess& child) { TerminateProcess(reinterpret_cast<HANDLE>(child.process), 1); }

std::string describe_end(const ChildEnd& end)
{
    // An exception that ended the program is its exit code, an NTSTATUS such as 0xC0000005.
    auto code = static_cast<unsigned>(end.code);
    if (code < 0xC0000000u) return "exit status " + std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return std::string("exit code ") + hex;
}
