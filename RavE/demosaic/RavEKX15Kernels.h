// Line kernels of the KX15 demosaic.
//
// Pre-stage: where a site's 3x3 neighbourhood is flat within a tolerance
// that grows with the brightness (tol(v) = v * level / 4095 + level / 4), the
// site is completed at once from neighbour means and marked flat; elsewhere
// it is classified like the KX10 pre-stage (RavEKX10Kernels.h, KX15 rules).
// Sites of no Bayer position are flat with the sample in all three colours.
//
// Main stage, one pixel at a time in any order of columns: the record is
// copied; with a denoise limit above 0 the pixel's own colour is first
// pulled toward its close same-colour neighbours and, where the whole 3x3
// block is flat, the other two colours smoothed; a flat pixel is then done.
// Every other pixel gets the smoothed classification of the KX16 main stage
// (RavEKX16Smoother) and its two missing colours from directional estimates:
// the robust mean of eight colour differences along the row, blended with
// the one along the column by dirHV / 256, with the KX16 tables and
// threshold rule but ratioFloor in place of the rescale floor 64.  Products
// that 16-bit samples can carry beyond 32 bits are formed in 64 bits.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEKX16MainKernel.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

// One run of the pre-stage: lines[-1..1] at the run's first sample, readable
// one sample beyond both ends.
void RavEKX15PreprocessLine(_RAVEKX15PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                            int32_t level);

// The main stage's settings (ratioFloor at least 1).
struct RavEKX15MainParams {
  int32_t level;
  int32_t ratioFloor;
  int32_t denoiseLimit;
};

// The pixels of one run of the main stage: lines[-2..2] at the run's first
// record, readable two records beyond both ends; the run's first pixel has
// the position code cfaCode.  Pixel(x) writes out[x] only.
class RavEKX15MainRow {
 public:
  RavEKX15MainRow(_RAVEKX1xPIXEL* out, const _RAVEKX15PPIXEL* const* lines, int32_t cfaCode,
                  const RavEKX15MainParams& params)
      : m_out(out), m_lines(lines), m_cfaCode(cfaCode), m_params(params), m_smoother(lines) {}

  void Pixel(int32_t x);

 private:
  _RAVEKX1xPIXEL* m_out;
  const _RAVEKX15PPIXEL* const* m_lines;
  int32_t m_cfaCode;
  RavEKX15MainParams m_params;
  RavEKX16Smoother<_RAVEKX15PPIXEL> m_smoother;
};
