/*
 * Holds three small services of the parameter layer: resetting the copy switches, mapping a preset
 * category to its bits through a fixed table, and feeding grouped values to a cache key. They
 * share no state. The key feeders return silently on a null key, while the category lookup reports
 * a null output as -1.
 */
#include "parameters/devparam/RavGDPSmallOps.h"

#include "RavZ/foundation/RavZCacheManKey.h"

void RavGDevelopParamCopyOptions::SetAll(bool x) {
  // The loop also turns on the argument switch, so the assignment after it must come last or x
  // would be lost.
  for (int32_t i = 0; i < kCount; ++i) m_Switch[i] = 1;
  m_Switch[kArgumentSwitch] = x ? 1 : 0;
}

void RavGDevelopParamCopyOptions::ClearAll() {
  for (int32_t i = 0; i < kCount; ++i) m_Switch[i] = 0;
}

int16_t RavGPresetCategoryBits(int32_t category, int32_t* out) {
  if (!out) return -1;
  struct Row {
    int32_t first;
    int32_t second;
    int32_t bits;
  };
  // The raw category and its JPEG twin share their bits.
  static const Row kRows[] = {
      {0, 14, 0x1800000},       {1, 15, 0x2},          {2, 16, 0x4},     {3, 17, 0x8},       {4, 18, 0x10},
      {5, 19, 0x20},            {6, 20, 0x40},         {7, 21, 0x80},    {8, 22, 0x100},     {9, 23, 0x200},
      {10, 24, 0x400},          {11, 25, 0x800},       {12, 26, 0x1000}, {13, 27, 0x2000},   {28, 29, 0x80000},
      {30, 30, 0x200000},       {31, 33, 0x1000000},   {32, 34, 0x800000}, {999997, 999999, 0x1881ffe},
      {999998, 999998, 0x1883ffe}, {-1, -1, -1}};
  // Category 20 matches the second number of {6, 20, 0x40} and yields 0x40. Category -1 is an
  // ordinary match that stores -1, all bits set, and returns 0.
  for (const Row& r : kRows) {
    if (category == r.first || category == r.second) {
      *out = r.bits;
      return 0;
    }
  }
  return -1;
}

void RavGDPCacheKeyAddMatrixGroup(RavZCacheManKey* key, int32_t a, const RavZMatrix3& matrix, double x, int32_t b,
                                  int32_t c) {
  if (!key) return;
  // The cast keeps the bit pattern, so -1 is fed as 0xFFFFFFFF.
  key->AddInt32(static_cast<uint32_t>(a));
  key->AddMatrix3(matrix);
  key->AddDouble(x);
  key->AddInt32(static_cast<uint32_t>(b));
  key->AddInt32(static_cast<uint32_t>(c));
}

void RavGDPCacheKeyAddMatrixGroup2(RavZCacheManKey* key, int32_t a1, int32_t a2, const RavZMatrix3& matrix, double x,
                                   int32_t b, int32_t c) {
  if (!key) return;
  key->AddInt32(static_cast<uint32_t>(a1));
  key->AddInt32(static_cast<uint32_t>(a2));
  key->AddMatrix3(matrix);
  key->AddDouble(x);
  key->AddInt32(static_cast<uint32_t>(b));
  key->AddInt32(static_cast<uint32_t>(c));
}

void RavGDPCacheKeyAddMethodAndTwoValues(RavZCacheManKey* key, int32_t method, double a, double b) {
  if (!key) return;
  key->AddInt32(static_cast<uint32_t>(method));
  key->AddDouble(a);
  key->AddDouble(b);
}
