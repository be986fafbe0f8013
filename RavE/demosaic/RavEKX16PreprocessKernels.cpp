// KX16 pre-stage line kernels (see RavEKX16PreprocessKernels.h; the
// machinery lives in RavEKX16PreprocessRules.h).
#include "RavE/demosaic/RavEKX16PreprocessKernels.h"

#include "RavE/demosaic/RavEKX16PreprocessRules.h"

// Binds each line kernel to one rule set and one shared loop template; arguments pass through
// unchanged, and a count of zero writes nothing.
void RavEKX16PreprocessLinePlain(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                 int32_t level) {
  rave_kx16pre::PlainLine<rave_kx16pre::KX16Rules>(out, lines, count, cfaCode, level);
}

void RavEKX16PreprocessLineSSE2(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                int32_t level) {
  // Levels outside 0..65535 do not fit the unsigned 16-bit level lanes, so they take the six-site
  // groups instead.
  rave_kx16pre::SSE2Line<rave_kx16pre::KX16Rules>(out, lines, count, cfaCode, level);
}

void RavEKX17PreprocessLinePlain(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                 int32_t level) {
  // Only non-flat red and blue sites read lines[-2] and lines[2], in the cross check.
  rave_kx16pre::PlainLine<rave_kx16pre::KX17Rules>(out, lines, count, cfaCode, level);
}

void RavEKX17PreprocessLineSSE2(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                int32_t level) {
  // Non-flat sites are decided one by one at every level, since this weak result needs the signed
  // diagonal measure.
  rave_kx16pre::SSE2Line<rave_kx16pre::KX17Rules>(out, lines, count, cfaCode, level);
}
