#pragma once

// Puts the calling thread in the real-time class (SCHED_FIFO at the lowest real-time priority);
// threads it creates afterwards inherit it. False where the system refuses (no privilege, a
// cgroup without real-time time), and where RLIMIT_RTTIME would end the process: a worker
// renders its rows without blocking, and a real-time thread that runs past the soft limit
// that way is sent SIGXCPU, past the hard one SIGKILL. A finite soft limit is raised to the
// hard one first; a finite hard limit keeps the run at normal priority, since no limit set in
// advance is sure to cover a worker's view on every machine.
bool raise_to_realtime();
