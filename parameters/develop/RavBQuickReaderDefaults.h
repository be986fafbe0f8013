// The per-family default development settings of the quick raw readers:
// before a quick reader develops a file with the fast development chain,
// its host fills the chain's parameter block with the chain's defaults,
// stores its brightness a and white-balance gains b (first) and c (second)
// as the block's exposure gain and red and blue gains, and then applies the
// settings of the reader's camera family with RavBQuickReaderDefaults.
// The raw-read parameter overlays its own settings afterwards
// (RavBRawReadParam::MakeUpFastDevelopParam).
//
// A family sets its white levels from one reference value K: first channel
// K / a / c, green K / a, third channel K / a / b (truncated), so the host's
// gains and brightness scale the raw range; and its black, clip and
// channel levels, demosaic and noise-reduction modes, colour matrices or
// reference colours, output gammas, sharpening, noise cut and tone tables.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

struct RavFDevelopParam;

// What the host knows of the reader's sensor.
struct RavBQuickReaderData {
  // Black levels of the first channel, green and the third channel; taken
  // as 0 while blackValid is off.
  uint16_t blackLevels[3] = {0, 0, 0};
  bool blackValid = false;
  int32_t whiteLevel = 0;
  // The camera matrix (codes 70 and 74: a list of matrixCount matrices, of
  // which matrixIndex is used; the others use the first).
  bool matrixValid = false;
  const RavZMatrix3* matrices = nullptr;
  int32_t matrixCount = 0;
  int32_t matrixIndex = 0;
  // Tone tables of 4096 entries (4088 used), toneTableCount of them; the
  // built-in tables of code 61 are chosen by toneIndex too.
  bool toneValid = false;
  const uint16_t* toneTables = nullptr;
  int32_t toneTableCount = 0;
  int32_t toneIndex = 0;
};

// Entries of a reader tone table.
inline constexpr int32_t kRavBQuickReaderToneEntries = 4096;

// Applies the defaults of the reader code's family (21, 30, 40, 41, 42, 50,
// 51, 52, 53, 60, 61, 70, 72, 73, 74, 80, 100, 101, 200; code 60 takes b x
// 1.588 and c x 0.646).  -1 for any other code, a null block, or a
// brightness or gain of 0 or not finite for a family that divides by them
// (all but 42 and 200), and for code 61 without a white level of at least 1
// or with a black less than a quarter of that white's range below it (the
// bound of RavZRawValueBounds.h); the block is then unchanged.  data may be null
// (no black levels, matrix or tone tables).
int16_t RavBQuickReaderDefaults(RavFDevelopParam* block, int32_t readerCode, double a, double b, double c,
                                const RavBQuickReaderData* data);
