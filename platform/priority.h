#pragma once

// Puts the calling thread in the real-time class (SCHED_FIFO at the lowest real-time priority);
// threads it creates afterwards inherit it. False where the system refuses (no privilege, a
// cgroup without real-time time), and where RLIMIT_RTTIME would end the process: a worker
// renders its rows without blocking, and a real-time thread that runs past the soft limit
// that way is sent SIGXCPU, past the hard one SIGKILL. A finite soft limit is raised to the
// hard one first; a finite hard limit keeps the run at normal priority, since no limit set in
// advance is sure to cover a worker's view on every machine. Where it returns false the thread
// is at normal priority (run_at_normal_priority), also when it came with a real-time class.
// A thread already at this class and priority keeps it without privilege, so a second call
// after the privilege is given up answers as the first did.
bool raise_to_realtime();

// Moves the calling thread out of a real-time class it inherited from whoever started the
// program into the default one (SCHED_OTHER, its nice value kept), so that the threads it
// creates afterwards do not inherit it either; a thread outside the real-time classes is left
// as it is (a nice value, SCHED_BATCH or SCHED_IDLE stay the caller's choice). Needs no
// privilege. False when the thread is still in a real-time class.
bool run_at_normal_priority();
