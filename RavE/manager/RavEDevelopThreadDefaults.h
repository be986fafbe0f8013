// The development manager's process-wide thread settings, filled once by the
// engine start-up from the processor count and whether a thread service is
// made.  Every new manager copies them: which of its 17 pipeline-thread
// slots may hold a thread stage (and that stage's parameter), and for each
// of 24 multi-threaded stage places a thread count and a thread mode (10:
// line jobs).
#pragma once

#include <cstdint>

inline constexpr int32_t kRavEPipelineThreadSlots = 17;
inline constexpr int32_t kRavEStageThreadPlaces = 24;

struct RavEDevelopThreadDefaults {
  uint8_t slotEnabled[kRavEPipelineThreadSlots];
  int32_t slotParameter[kRavEPipelineThreadSlots];
  int32_t threadCount[kRavEStageThreadPlaces];
  int32_t threadMode[kRavEStageThreadPlaces];
};

// Fills the process-wide settings for the machine.  Without a thread
// service four slots run their source on a thread of their own and a few
// stages split their lines in two; with one, the tables follow the
// processor count.
void RavEInitDevelopThreadDefaults(int32_t processorCount, bool threadService);
// The settings as last filled (all slots off, every count and mode 1, before
// the first fill).
RavEDevelopThreadDefaults RavEGetDevelopThreadDefaults();
