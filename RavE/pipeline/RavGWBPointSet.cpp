// The white-balance points of four fixed records.
#include "RavE/pipeline/RavGWBPointSet.h"

int32_t RavGWBPointSet::CollectPoints(RavZVector2* ratios, double* values, double* tints, int32_t n) const {
  if (n < 1 || !ratios || !values || !tints) return 0;
  int32_t j = 0;
  for (int32_t i = 0; i < kRecords && j < n; ++i) {
    const RavERawInfoWB& r = m_records[i];
    if (r.m_valid == 0) continue;
    values[j] = r.m_kelvin;
    if (r.m_kelvin == 0.0) continue;
    // Tests the record index, not the output slot: when record 0 is skipped, record 1 fills slot 0
    // and a missing tint there keeps its marker value.
    tints[j] = r.m_tint == RavERawInfoWB::kNoTint && i == 0 ? kFirstTint : r.m_tint;
    ratios[j] = RavZVector2(r.m_redGain, r.m_blueGain);
    ++j;
  }
  return j;
}
