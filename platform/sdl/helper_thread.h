#pragma once

#include <pthread.h>

// Starts a thread of the window backend in the real-time class one step above the workers,
// where that is granted, so it can act while real-time workers fill every processor; where it
// is refused, in the default class. Not pinned. False when no thread could be started.
bool start_helper_thread(pthread_t& thread, void* (*routine)(void*));
