#pragma once

// Puts the calling thread in the real-time class (SCHED_FIFO at the lowest real-time priority);
// threads it creates afterwards inherit it. False where the system refuses (no privilege).
bool raise_to_realtime();
