// Main stage of the KX15 demosaic: pre-stage records (format 4001) into
// full-colour working records (format 4010).  Pixels the pre-stage completed
// keep its colours (optionally denoised and smoothed once more); the others
// get directional estimates (see RavEKX15Kernels.h).
//
// A row splits into at most two parts (never pipelined).  Which columns a
// part computes follows the thread base's mode: mode 0 interleaves the
// columns, mode 1 lets the two parts work from the two ends of the row
// towards each other (part 1 stops 32 columns short of where part 0 has got,
// part 0 goes on up to part 1's next column; both positions are the thread
// base's atomic progress marks), any other mode gives each part its span.
// In mode 1 a part claims each column before computing it, so no column is
// written by both parts; the output equals the one-part output in every mode.
//
// Settings: level (base of the spread threshold), ratioFloor (lower bound of
// the two brightness values of the ratio rescale, stored as at least 1, so
// the rescale never divides by 0) and denoiseLimit (0 or less: no
// denoising and no flat smoothing).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

class RavEISDevelopDemosaicKX15
    : public RavEISDevelopDemosaicBaseT<_RAVEKX15PPIXEL, 4001, _RAVEKX1xPIXEL, 4010> {
 public:
  int32_t GetClassID() override;
  // Two columns and two rows; the column claims of the two-ended split
  // (-1 when they cannot be had).
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX15PPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override;
  int32_t GetMaxThreads() override { return 1; }
  int32_t GetMaxParallelThreads() override { return 2; }

  // Stores level and denoiseLimit unchanged and max(ratioFloor, 1).  0.
  virtual int16_t SetLevel(int32_t level, int32_t ratioFloor, int32_t denoiseLimit);
  int32_t GetLevel() const { return level; }
  int32_t GetRatioFloor() const { return ratioFloor; }
  int32_t GetDenoiseLimit() const { return denoiseLimit; }

 protected:
  int32_t level = 200;
  int32_t ratioFloor = 256;
  int32_t denoiseLimit = 0;

 private:
  // Per column, the stamp of the row whose part claimed it last (mode 1).
  std::unique_ptr<std::atomic<uint64_t>[]> m_claims;
  int32_t m_claimCount = 0;
  uint64_t m_openSerial = 0;
};
