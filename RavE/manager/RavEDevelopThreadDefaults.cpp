/*
 * Computes the default thread settings for a processor count and keeps them in one process-wide
 * record. A fill starts from a neutral record, overlays the slot and stage tables for the machine,
 * then publishes the result under the lock. Readers take a copy under the same lock, so a later
 * fill does not change settings they already hold.
 */
#include "RavE/manager/RavEDevelopThreadDefaults.h"

#include <initializer_list>
#include <mutex>

namespace {

// The baseline the fill functions rely on: whatever they do not name stays off, with parameter -1,
// or at count 1 and mode 1.
RavEDevelopThreadDefaults Reset() {
  RavEDevelopThreadDefaults d{};
  for (int32_t i = 0; i < kRavEPipelineThreadSlots; ++i) {
    d.slotEnabled[i] = 0;
    d.slotParameter[i] = -1;
  }
  for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
    d.threadCount[i] = 1;
    d.threadMode[i] = 1;
  }
  return d;
}

std::mutex g_lock;
RavEDevelopThreadDefaults g_defaults = Reset();

// Indexes are not checked here or in Set: slots must lie in 0 to 16, places in 0 to 23.
void Enable(RavEDevelopThreadDefaults& d, std::initializer_list<int32_t> slots) {
  for (int32_t s : slots) d.slotEnabled[s] = 1;
}
void Set(int32_t* table, std::initializer_list<int32_t> places, int32_t value) {
  for (int32_t p : places) table[p] = value;
}

// With a service, a count of 1, 0 or less lands in the last branch and enables slot 3 alone.
void FillSlots(RavEDevelopThreadDefaults& d, int32_t processors, bool service) {
  if (!service) {
    Enable(d, {3, 4, 8, 12});
  } else if (processors >= 3) {
    Enable(d, {14, 15, 16});
    d.slotParameter[14] = 3;
    d.slotParameter[15] = 2;
    d.slotParameter[16] = 1;
  } else if (processors == 2) {
    Enable(d, {3, 4, 6, 8, 9, 12, 14});
    d.slotParameter[14] = 3;
  } else {
    Enable(d, {3});
  }
}

// With a service and fewer than two processors no branch applies, and the baseline stands. With 4
// processors place 8 gets count 32 and mode 10, while place 9, listed from 5 processors up, stays
// at 1 and 1.
void FillTables(RavEDevelopThreadDefaults& d, int32_t processors, bool service) {
  int32_t* count = d.threadCount;
  int32_t* mode = d.threadMode;
  if (!service) {
    Set(count, {2, 3, 4, 10, 23}, 2);
    Set(mode, {2, 3, 4}, 0);
  } else if (processors >= 5) {
    const auto lines = {0, 2, 3, 4, 8, 9, 10, 11, 12, 13, 15, 16, 18, 21, 22};
    Set(count, lines, 32);
    Set(mode, lines, 10);
    count[23] = 2;
    mode[23] = 2;
  } else if (processors >= 3) {
    const auto lines = {0, 2, 3, 4, 8, 10, 11, 12, 13, 15, 16, 18, 21, 22};
    Set(count, lines, 32);
    Set(mode, lines, 10);
    count[23] = 2;
  } else if (processors == 2) {
    Set(count, {0, 12, 13, 15, 16}, 32);
    Set(count, {2, 3, 4, 22, 23}, 2);
    Set(mode, {0, 12, 13, 15, 16}, 10);
    Set(mode, {2, 3, 4, 22}, 2);
  }
}

}  // namespace

void RavEInitDevelopThreadDefaults(int32_t processorCount, bool threadService) {
  // Built in a local record so the lock is held just for the copy, and no reader can see a partly
  // filled table.
  RavEDevelopThreadDefaults d = Reset();
  FillSlots(d, processorCount, threadService);
  FillTables(d, processorCount, threadService);
  std::lock_guard<std::mutex> guard(g_lock);
  g_defaults = d;
}

RavEDevelopThreadDefaults RavEGetDevelopThreadDefaults() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_defaults;
}
