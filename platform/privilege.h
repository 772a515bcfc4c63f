#pragma once

// A program given CAP_SYS_NICE on its file (setcap cap_sys_nice+ep) runs every user's choice of
// environment with it. These two keep that grant to what it is for, the run's scheduling class.

// Where the process runs with AT_SECURE (its file lent it a capability), removes the variables
// through which SDL, the libraries it loads and their loaders take code or a path to read from
// the user: SDL_DYNAMIC_API and its kind. The loader's own (LD_PRELOAD, ...) it removes itself.
// Call before anything reads the environment.
void clear_secure_environment();

// Takes CAP_SYS_NICE out of the calling thread's effective, permitted and inheritable sets (and
// with them the ambient one), so that no code run afterwards, nor any thread created after,
// can regain it. Call once the scheduling class is set and before the display, SDL or any
// thread starts. Root keeps it: root holds every capability anyway, and the window's helper
// threads take their real-time class above the workers' with it.
void drop_scheduling_privilege();
