// Setters of the raw description's items that need more than a store.
#include "RavE/pipeline/RavERawInfo.h"

#include <new>

#include "RavE/pipeline/RavGWBPointSet.h"

// Fills and copies the items of a raw description whose setters must check their input or copy
// lists and curves. Each setter keeps value and valid flag in step: the flag is raised only after
// the input has passed its test, while refused input either resets the item or leaves it alone,
// depending on the item. Readers therefore look at the flag before the value.
RavERawInfo* RavERawInfo::Clone() const {
  try {
    return new RavERawInfo(*this);
  } catch (...) {
    return nullptr;
  }
}

void RavERawInfoCurveItem::SetCurve(const RavZCurve* curve) {
  if (curve && curve->GetCount() >= 2) {
    m_curve = *curve;
    m_valid = 1;
  } else {
    m_curve.Clear();
    m_valid = 0;
  }
}

void RavERawInfoCurveRGB::Set(const RavZCurveRGB* curves) {
  if (curves && curves->IsActive()) {
    m_curves = *curves;
    m_valid = 1;
  } else {
    m_curves.Clear();
    m_valid = 0;
  }
}

void RavERawInfoCurvePair::Set(const RavZCurve* first, const RavZCurve* second) {
  // Unlike SetCurve, a missing input does not reset the item: an earlier pair and its flag
  // survive.
  if (!first || !second) return;
  m_first = *first;
  m_second = *second;
  m_valid = 1;
}

void RavERawInfoShad::Set(const RavZCurve* c0, const RavZCurve* c1, const RavZCurve* c2) {
  const RavZCurve* given[3] = {c0, c1, c2};
  m_valid = 0;
  for (int c = 0; c < 3; ++c) {
    if (given[c]) {
      m_curves[c] = *given[c];
    } else {
      m_curves[c].Clear();
    }
    // One usable curve is enough. With 0, 5 and 1 points the item is valid although two curves are
    // not usable, so a reader must check each curve's count.
    if (m_curves[c].GetCount() >= 2) m_valid = 1;
  }
}

void RavERawInfoCurve::Set(const RavZCurve* curve, double scale, bool flag1, bool flag2) {
  // A NaN scale fails this comparison too and resets the item.
  if (curve && curve->GetCount() >= 2 && scale > 0) {
    m_curve = *curve;
    m_scale = scale;
    m_flag1 = flag1 ? 1 : 0;
    m_flag2 = flag2 ? 1 : 0;
    m_valid = 1;
  } else {
    m_curve.Clear();
    m_scale = 0;
    m_flag1 = 0;
    m_flag2 = 0;
    m_valid = 0;
  }
}

void RavERawInfoCodeText::SetCodeText(int32_t code, const char* text) {
  if (code == -1) {
    // The old code stays in m_code, so only the flag tells that it no longer applies.
    m_valid = 0;
    return;
  }
  m_code = code;
  m_valid = 1;
  m_text = text;  // null empties it
}

void RavERawInfoDefects::SetDefects(const RavZPixelDefects* defects) {
  // The order matters: a failed Assign falls through to the Clear below, so no partial list stays
  // behind.
  if (defects && defects->GetCount() > 0 && m_defects.Assign(*defects) == 0 && m_defects.GetCount() > 0) {
    m_valid = 1;
    return;
  }
  m_defects.Clear();
  m_valid = 0;
}

int16_t RavERawInfoPointTable::Set(const _RAVZVECTOR2* first, int32_t firstCount, const _RAVZVECTOR2* second,
                                   int32_t secondCount) {
  if (firstCount < 0 || secondCount < 0 || (firstCount > 0 && !first) || (secondCount > 0 && !second)) return -1;
  RavZBuffer<RavZVector2> a;
  RavZBuffer<RavZVector2> b;
  if (firstCount > 0 && !a.Alloc(firstCount, true)) return -1;
  if (secondCount > 0 && !b.Alloc(secondCount, true)) return -1;
  for (int32_t i = 0; i < firstCount; ++i) a[i] = first[i];
  for (int32_t i = 0; i < secondCount; ++i) b[i] = second[i];
  m_first = a;
  m_second = b;
  m_valid = 1;
  return 0;
}

int16_t RavERawInfoTables::SetTables(const RavZBuffer<RavZBufferINT8U>* tables) {
  if (!tables) return -1;
  const int32_t n = tables->GetValidCount();
  if (n <= 0) return -1;
  for (int32_t i = 0; i < n; ++i) {
    // All sizes are checked before anything is copied.
    if ((*tables)[i].GetValidCount() != RAVE_RAWINFO_TABLE_BYTES) return -1;
  }
  RavZBuffer<RavZBufferINT8U> copy;
  if (!copy.Alloc(n, true)) return -1;
  for (int32_t i = 0; i < n; ++i) {
    copy[i].Assign((*tables)[i]);
    if (copy[i].GetValidCount() != RAVE_RAWINFO_TABLE_BYTES) return -1;
  }
  m_tables = copy;
  if (m_tables.GetValidCount() != n) return -1;
  m_valid = 1;
  return 0;
}

int32_t RavERawInfo::GetLightSourceReferences(RavZVector2* gains, double* kelvins, double* tints, int32_t n) const {
  RavGWBPointSet points;
  // Unset presets are copied too, flag included, so record i stays preset i.
  for (int32_t i = 0; i < kLightSourceReferences; ++i) points.m_records[i] = m_presets[i].m_wb;
  return points.CollectPoints(gains, kelvins, tints, n);
}
