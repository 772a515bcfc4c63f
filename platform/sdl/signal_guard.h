#pragma once

// From this call on, SIGINT, SIGTERM and SIGHUP end the process with exit code 128 + signal
// once `restore_desktop` has run, and a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGQUIT) gets `restore_desktop` run before the process dies of it, unless the restore
// cannot finish within a few seconds. `restore_desktop` runs on a thread of the guard's own;
// the signals above are blocked in the calling thread and so in every thread it creates later,
// but not in a process forked later, which also ends when this process ends.
// Call it from the main thread before any other thread exists; later calls do nothing.
void start_signal_guard(void (*restore_desktop)());
