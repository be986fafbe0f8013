// Line kernels of the KX16 and KX17 pre-stages: Bayer samples into
// pre-stage records (format 4002) from each site's 3x3 neighbourhood (KX17:
// 5x5, see below).
//
// Every site gets its raw sample, the absolute differences of its left and
// right and of its upper and lower neighbours, first estimates of the three
// colours (means of the neighbours that carry each colour) and a
// classification: flat when the neighbour groups lie within a threshold that
// grows with the sample and the level L, otherwise the size of a line or
// peak pattern (mag) and the direction bytes dirHV and dirDiag decided from
// how the neighbour groups separate or nest.
//
// Two variants write the same records, bit for bit:
// - the plain loop, with truncated means and thresholds
//   thr(s) = L * s / 4095 + L / 4 formed in 64 bits (any level is safe);
// - the SSE2 variant, six sites per eight-sample load of each row, with the
//   same truncated means (the four- and five-term ones summed in 32-bit
//   lanes) and a first flat test on unsigned 16-bit lanes whose threshold
//   L / 4 + s * k / 65536, k = min(65535, L * 65536 / 4095), saturating, is
//   never above the plain one: a site it counts flat is flat, and every
//   other site is tested again with the plain test, then goes through the
//   plain loop's decisions on the samples themselves;
// - for the KX16 rules at levels 0..65535, the SSE2 variant instead takes
//   eight sites per load and every decision in lanes: the plain flat tests
//   exactly (r - L / 4 against L * s / 4095 as 32-bit products), the gaps
//   and nesting margins as their positive parts, and the decision chains
//   as selections.
// Sites of no Bayer position (codes above 3) get the default record: the
// sample in all three colours, flat, mag 0, both directions 128.
//
// Rows are read one site left and right of the run (the stage's margin of
// 1); the SSE2 variant reads its last group through a local copy, so it
// never reads beyond that margin either.
#pragma once

#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"

// Classification bytes of one site.
struct RavEKX16Class {
  uint8_t mag = 0;
  uint8_t dirHV = 128;
  uint8_t dirDiag = 128;
};

// The plain flatness threshold of a sample at level L (64 bits: L * s needs
// more than 32 bits above L = 32767).
inline int64_t RavEKX16Threshold(int32_t level, uint32_t s) { return int64_t{level} * s / 4095 + level / 4; }

// One run of `count` sites: lines[-1], lines[0], lines[1] point at the
// run's first site of the rows above, at and below, each readable one site
// beyond both ends.  cfaCode is the position code of the first site.
void RavEKX16PreprocessLinePlain(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                 int32_t level);
// The SSE2 variant (plain loop where the build has no SSE2).
void RavEKX16PreprocessLineSSE2(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                int32_t level);

// The KX17 pre-stage's run: the same records with its own weak direction
// result and, at red and blue sites with structure, the check against the
// same-colour cross two sites away; lines[-2..2], each readable two sites
// beyond both ends.  Plain and SSE2 give the same records.
void RavEKX17PreprocessLinePlain(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                 int32_t level);
void RavEKX17PreprocessLineSSE2(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                                int32_t level);
