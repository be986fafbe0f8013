// A demosaic stage for tests and benchmarks of the frame's thread handling:
// bilinear arithmetic over exactly its part's columns, with settable split
// and pipeline limits.  Every part writes only its own span, so the output
// must not depend on how many parts a row is split into.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavE/demosaic/RavEDemosaicKernels.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavTestSplitDemosaicStage : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  explicit RavTestSplitDemosaicStage(int32_t maxParallel = 4, int32_t maxPipeline = 1)
      : m_maxParallel(maxParallel), m_maxPipeline(maxPipeline) {}

  int32_t GetClassID() override { return 4990; }
  int32_t GetMaxParallelThreads() override { return m_maxParallel; }
  int32_t GetMaxThreads() override { return m_maxPipeline; }
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 1;
    *marginY = 1;
    ++prepares;
    return 0;
  }
  int16_t DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count, int32_t cfaCode, _RAVZPIXEL32*,
                       int32_t part, int32_t parts) override {
    const int32_t b0 = RavEDemosaicPartBound(part, count, parts);
    const int32_t b1 = RavEDemosaicPartBound(part + 1, count, parts);
    const unsigned short* rows[3] = {lines[-1] + b0, lines[0] + b0, lines[1] + b0};
    RavEDemosaicBLLine(out + b0, rows + 1, b1 - b0, RavECFACodeAt(b0, 0, cfaCode), nullptr);
    if (part == 0 && parts > maxParts.load()) maxParts.store(parts);
    return 0;
  }
  int16_t FinishDemosaic() override {
    ++finishes;
    return 0;
  }

  int32_t prepares = 0;
  int32_t finishes = 0;
  std::atomic<int32_t> maxParts{0};

 private:
  int32_t m_maxParallel;
  int32_t m_maxPipeline;
};
