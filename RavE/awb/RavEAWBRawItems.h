// What the automatic settings read of an input's raw description, item by
// item (the chain builder's items are named in the manager's
// RavEDevelopRawItems.h; these are the ones the scans add):
//
//   mode flag                 the first scan flag of item 34
//   level-ratio flag, ratio   the second scan flag of item 34 and its value
//   level record              the value-and-four-levels item (item 6): its
//                             valid flag and the four 16-bit levels
//   S-R preset                the seven doubles of item 36: valid flag, then
//                             the gain and the two relative ratios, each
//                             counting as given when above 0
//
// An item counts as present only when its flag is set.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavERawInfo.h"

inline bool RavEAWBModeFlag(const RavERawInfo* raw) { return raw && raw->m_scanFlag1 != 0; }

// The level ratio; false without one.
inline bool RavEAWBLevelRatio(const RavERawInfo* raw, double* ratio) {
  if (!raw || raw->m_scanFlag2 == 0) return false;
  *ratio = raw->m_scanValue;
  return true;
}

// The four levels of the level record; null without one.
inline const uint16_t* RavEAWBLevelRecord(const RavERawInfo* raw) {
  return raw && raw->m_value6.m_valid ? raw->m_words6 : nullptr;
}

// The S-R preset: gain (1 when not given) and the two relative ratios of
// classes 0 and 3 (1 when not given); false without the preset.
inline bool RavEAWBSRPreset(const RavERawInfo* raw, double* gain, double* ratio0, double* ratio3) {
  if (!raw || !raw->m_doubles36.m_valid) return false;
  const double* v = raw->m_doubles36.m_values;
  *gain = v[0] > 0 ? v[0] : 1.0;
  *ratio0 = v[1] > 0 ? v[1] : 1.0;
  *ratio3 = v[2] > 0 ? v[2] : 1.0;
  return true;
}
