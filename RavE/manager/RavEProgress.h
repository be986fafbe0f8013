// The progress a caller hands to the engine's develop entry points: the
// rendering of a chain reports its percent here and polls a caller's
// callback for a cancel.  The callback always receives the total 100, so it
// can map the percent linearly into its own range.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZString.h"

// (total, percent, context, name): 0 asks to cancel.
using RavEProgressCallback = uint8_t (*)(int32_t total, int32_t percent, void* context, RavZString* name);

class RavEProgress : public RavZProgress {
 public:
  RavEProgress() = default;
  ~RavEProgress() override = default;

  // With a callback: asks it with the last percent (0 before any report);
  // an answer of 0 cancels, and the cancel holds for every later poll.
  // Without: the base's cancel flag.
  bool IsCanceled() override;
  // Keeps the percent for the next poll (which a stage may make from
  // another thread than the one that reports).
  void OnProgress(int32_t percent) override { m_reportedPercent.store(percent, std::memory_order_relaxed); }
  // Stores the callback and its context; a given name is copied.
  virtual void SetCallback(RavEProgressCallback callback, void* context, const char* name);

  int32_t GetReportedPercent() const { return m_reportedPercent.load(std::memory_order_relaxed); }

 private:
  RavEProgressCallback m_callback = nullptr;
  void* m_context = nullptr;
  RavZString m_name;
  std::atomic<int32_t> m_reportedPercent{0};
};
