// Stand-ins for the two conversions of the development-parameter layer that
// the quick readers call: the translation of a raw-read parameter into the
// fast development chain's block, and the per-family default settings of
// the quick readers.  Until that layer supplies them, both leave the block
// as the caller made it (the chain's defaults and whatever the caller
// stored), so every quick development runs with the chain's defaults where
// the family or the parameter would set something.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

struct RavFDevelopParam;
class RavBRawReadParam;

// What a quick reader knows of its sensor, handed to the per-family
// set-ups: three black levels with their valid flag, the white level, a
// camera matrix (or a list with an index) and tone tables (with an index).
struct RavBQuickReaderData_stub {
  uint16_t blackLevels[3] = {0, 0, 0};
  bool blackValid = false;
  int32_t whiteLevel = 0;
  bool matrixValid = false;
  const RavZMatrix3* matrices = nullptr;
  int32_t matrixCount = 0;
  int32_t matrixIndex = 0;
  bool toneValid = false;
  const uint16_t* toneTables = nullptr;  // tables of 4096 entries
  int32_t toneTableCount = 0;
  int32_t toneIndex = 0;
};

// Stand-in: answers 0 and changes nothing.
int16_t MakeUpFastDevelopParam_stub(const RavBRawReadParam& param, RavFDevelopParam* block);
// Stand-in: 0 for the families that have a set-up, -1 for any other code;
// changes nothing.
int16_t RavBQuickReaderDefaults_stub(RavFDevelopParam* block, int32_t code, double a, double b, double c,
                                     const RavBQuickReaderData_stub* data);
