// The white-balance points a development parameter's object holds in four
// fixed records (each a white-balance record of the raw description: in-use
// flag, two colour ratios, the main value and a tint), gathered for the
// parameter sets that blend between them.  A record whose value is 0 holds
// no point; a tint of -10 means none was given.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZVector2.h"

class RavGWBPointSet {
 public:
  static constexpr int32_t kRecords = 4;
  // The tint a missing tint of record 0 stands for.
  static constexpr double kFirstTint = 0.003;

  // Up to n points in record order into the three arrays (ratio pairs,
  // values, tints): a record not in use is skipped; a value of 0 is written
  // but not counted (the next point overwrites it); a tint of -10 becomes
  // 0.003 for record 0 and stays -10 for the others.  The number of points,
  // 0 for n < 1.
  int32_t CollectPoints(RavZVector2* ratios, double* values, double* tints, int32_t n) const;

  RavERawInfoWB m_records[kRecords];
};
