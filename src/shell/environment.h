#pragma once

// Removes the variables under which the wallet's own libraries would write files of
// their own. Call first thing in main, while the process has one thread: the
// environment is not safe to change beside running threads.
void drop_file_writing_environment();
