#pragma once

// A node that serves while others want it: they hold a shared lock on a file, and the
// node waits for the exclusive one, which it gets once the last of them has let go or
// ended, however it ended (the system releases the locks of a process that dies).

#include <string>

// Opens (or makes) the lock file; -1 with `error` set when it cannot.
long open_hold_file(const std::string& path, std::string& error);

// Blocks until no other process holds a lock on the file.
void wait_until_unheld(long file);

// Asks the node to stop in order, as a stop signal does.
void request_stop();
