// Steps shared by the maker-note conversion and the maker-note defaults:
// reading the note's matrix and mode lists, finding the mode's parameter
// sets, and choosing the camera's tone curve.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "parameters/develop/RavBRawReadParam.h"

using RavEKvrModeSet = RavZTiffExifKorvel::KVR_MODEPRM_SET;

// What both operations read of the note.
struct RavEKvrNoteLists {
  int32_t modelIndex = 0;      // u: the camera's model index
  int32_t effectiveModel = 0;  // M: u, or 1 when the lists are unusable
  RavZMatrix3 conversion;      // C: first to second colour space
  std::vector<std::vector<double>> matrices;
  std::vector<std::vector<uint8_t>> toneBlocks;
  std::vector<RavEKvrModeSet> sets;
};

// Reads the matrix list, C, the tone blocks and the mode parameter sets when
// the effective model is a supported model other than 1.  With forceModel1,
// a failure to read the list, C or the sets makes the effective model 1.
// C becomes the default conversion whenever the effective model is 1.
void RavEKvrReadNoteLists(const RavZTiffExifKorvel& note, RavEKvrNoteLists& lists, bool forceModel1);

// The sets of mode o: the last set whose key is o, and the last other set
// whose key is 0 (the default set); null when there is none.
void RavEKvrFindModeSets(const std::vector<RavEKvrModeSet>& sets, int32_t o, const RavEKvrModeSet*& selected,
                         const RavEKvrModeSet*& defaultSet);

// The mode a mode byte of tag 51 stands for: 5 -> 2, 6 -> 3, 7 -> 4, 8 -> 5,
// 9 -> 6, any other 1.
int32_t RavEKvrModeFromByte(int32_t modeByte);

// The selected set of "first set" rules: the list's first set, or the
// current one when the list is empty.
inline const RavEKvrModeSet* RavEKvrFirstSet(const std::vector<RavEKvrModeSet>& sets,
                                             const RavEKvrModeSet* current) {
  return sets.empty() ? current : &sets.front();
}

// Whose rules choose the camera's tone curve.
enum class RavEKvrToneRules {
  kConversion,  // failures give the identity curve or none, with status -1
  kDefaults,    // failures keep the caller's default curve; no status
};

// Chooses the camera's tone curve T for mode o.  toneTable is the note's
// 4096-byte tone table, null when it could not be read.  Answers true when T
// was set (false leaves T as it was: absent, or the default curve); with the
// conversion's rules a failure sets status to -1.
bool RavEKvrCameraToneCurve(const RavZTiffExifKorvel& note, const RavEKvrNoteLists& lists, int32_t o,
                            const RavEKvrModeSet* selected, const RavEKvrModeSet* defaultSet,
                            const uint8_t* toneTable, RavEKvrToneRules rules, RavZCurve& T, int16_t& status);

// Contrast and tones for the camera contrast method (10) with contrast step
// c: consumes the contrast method, builds the contrast curve shaped by the
// working copy's tone adjustment, sets the camera's tone curve and the user
// tone on record.  Failures set status to -1; the step still completes.
void RavEKvrContrastAndTones(RavBRawReadParam& record, const RavBRawReadParam& work, const RavZTiffExifKorvel& note,
                             const RavEKvrNoteLists& lists, int32_t o, const RavEKvrModeSet* selected,
                             const RavEKvrModeSet* defaultSet, const uint8_t* toneTable, int32_t c,
                             int16_t& status);
