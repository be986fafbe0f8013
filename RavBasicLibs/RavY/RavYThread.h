// Small thread and timing services of the system layer: priority classes,
// processor count, timer resolution, ideal processor, the processor's APIC id
// and the high-resolution counter with its conversion to microseconds.
#pragma once

#include <cstdint>

#include "platform/rav_threadproc.h"
#include "platform/rav_types.h"

// Engine priority classes 10..16; 13 is the default of every engine thread.
constexpr int32_t RAVY_PRIORITY_CLASS_NORMAL = 13;

// System priority of an engine priority class (0 for anything outside 10..16).
int32_t RavYPriorityToThreadPriority(int32_t priorityClass);

// Applies a priority class to the calling thread: 1 for class 0 (nothing
// changed), 0 for 10..16 (applied best effort), -1 for any other value.
int16_t RavYSetCurrentThreadPriority(int32_t priorityClass);

// Number of online processors, asked once and cached.
int32_t RavYGetProcessorCount();
// Test seam: RavYGetProcessorCount answers count (0 restores the machine's).
void RavYSetProcessorCountForTest(int32_t count);

// The engine-wide processor count that other subsystems read: -1 until
// RavYGetProcessorCount has run.
int32_t RavYGetEngineProcessorCount();

// Timer resolution.  Linux timers need no system call: Begin records a period
// of 1 ms (0; -1 when one is recorded already), End clears it (0; -1 when
// none was recorded).
int16_t RavYBeginTimerResolution();
int16_t RavYEndTimerResolution();
// The recorded period in milliseconds, 0 while none is set.
int32_t RavYGetTimerResolution();

// Initial APIC id of the processor running the caller, or -1 when the
// processor does not report hyper-threading.
int32_t RavYGetCurrentApicId();

// Ideal processor of the calling thread: a per-thread value, initially the
// processor the thread first asked on.  Set stores it (0; -1 for a negative
// number); Get answers it.  No affinity is applied.
int16_t RavYSetThreadIdealProcessor(int32_t number);
int32_t RavYGetThreadIdealProcessor();

// High-resolution counter (monotonic clock) and its frequency.
int64_t RavYQueryPerformanceCounter();
// Test seam: a replacement counter source (null restores the clock).
void RavYSetCounterSourceForTest(int64_t (*source)());
int64_t RavYQueryPerformanceFrequency();
// The process-wide cached frequency, filled on first use.
int64_t RavYGetPerformanceFrequency();

// Microseconds of a counter difference, with a 128-bit intermediate so that
// differences of any length convert without overflow; saturated to 64 bits.
// Every counter-to-microsecond conversion of the engine goes through here.
int64_t RavYCounterToMicroseconds(int64_t counterDifference);
// The same with an explicit frequency (0 or less gives 0).
int64_t RavYCounterToMicroseconds(int64_t counterDifference, int64_t frequency);

// Debug stop: forwards to the foundation's debug break.
void RavYDebugBreak();
