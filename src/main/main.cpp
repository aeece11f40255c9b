#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/process.h"
#include "screens/window.h"
#include "shell/environment.h"
#include "shell/shell.h"

namespace {

// Ends the process without running static destructors or exit handlers: detached
// workers may still be inside the HTTP or TLS libraries, and tearing those down under
// them is how a clean close turns into a crash.
[[noreturn]] void exit_now(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main()
{
    drop_file_writing_environment();
    title_own_console(CONSOLE_TITLE);
    auto error = run_shell(APP_NAME, WALLET_WINDOW, [] { return std::make_unique<WalletApp>(); }, draw_frame);
    if (error) {
        std::fprintf(stderr, "Error: %s\n", error->c_str());
        exit_now(1);
    }
    exit_now(0);
}
