// Detached platform threads: started and forgotten.  Whoever starts one
// learns of its end through its own synchronisation, not through a join.
#pragma once

#include "platform/rav_threadproc.h"
#include "platform/rav_types.h"

// Runs proc(argument) on a new detached thread at the priority class (best
// effort).  FALSE when no thread can be made.
BOOL RavPlatformStartDetachedThread(DWORD (*proc)(void*), void* argument, int priorityClass = RAV_PRIORITY_NORMAL);

// Sets the priority class of the thread with the given id, best effort;
// answers whether the system took it.
bool RavPlatformSetThreadPriorityClass(DWORD threadId, int priorityClass);

// The calling thread's nice value (0 when it cannot be read), and setting it
// (best effort; answers whether the system took it).  Used to restore a
// priority after a temporary change.
int RavPlatformGetCurrentThreadNice();
bool RavPlatformSetCurrentThreadNice(int nice);
