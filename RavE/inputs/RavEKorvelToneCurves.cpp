#include "RavE/inputs/RavEKorvelToneCurves.h"

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "RavZ/foundation/RavZMath.h"

namespace {

struct Anchor {
  int32_t index;
  int32_t value;
};

// The table through the anchors: linear between neighbouring anchors,
// rounded half up.  Anchors are in ascending index and value, so the table
// never decreases.
template <class T, size_t N, size_t A>
std::array<T, N> Interpolate(const Anchor (&anchors)[A]) {
  std::array<T, N> t{};
  for (size_t k = 0; k + 1 < A; ++k) {
    const Anchor a = anchors[k], b = anchors[k + 1];
    for (int32_t i = a.index; i <= b.index; ++i) {
      const double v = a.value + static_cast<double>(b.value - a.value) * (i - a.index) / (b.index - a.index);
      t[static_cast<size_t>(i)] = static_cast<T>(RavZRound(v));
    }
  }
  return t;
}

// Built-in tone tables.  Their telling entries, plus the ends of the stated
// runs: the first is 0 up to index 9 and reaches 255 at index 4072, the
// second is 0 up to index 4 and reaches 255 at index 4011.
constexpr Anchor kToneTable0[] = {{0, 0},       {9, 0},       {10, 1},      {16, 1},      {64, 9},
                                  {128, 24},    {256, 57},    {512, 118},   {1024, 179},  {1536, 208},
                                  {2048, 226},  {2560, 238},  {3072, 246},  {3584, 251},  {4000, 254},
                                  {4071, 254},  {4072, 255},  {4095, 255}};
constexpr Anchor kToneTable1[] = {{0, 0},       {4, 0},       {5, 1},       {8, 1},       {16, 4},
                                  {64, 24},     {128, 57},    {256, 118},   {512, 179},   {1024, 223},
                                  {1536, 239},  {2048, 246},  {2560, 250},  {3072, 252},  {3584, 254},
                                  {4010, 254},  {4011, 255},  {4095, 255}};
// Adjustment tables: their first six and last four entries and the three
// middle entries given.
constexpr Anchor kAdjust0[] = {{0, 0},       {1, 0},        {2, 1},        {3, 1},        {4, 2},
                               {5, 2},       {1023, 511},   {2043, 1126},  {3071, 2039},  {4083, 4029},
                               {4084, 4035}, {4085, 4041},  {4086, 4046}};
constexpr Anchor kAdjust1[] = {{0, 0},       {1, 2},        {2, 4},        {3, 6},        {4, 8},
                               {5, 10},      {1023, 1895},  {2043, 3074},  {3071, 3771},  {4083, 4093},
                               {4084, 4093}, {4085, 4093},  {4086, 4093}};

struct Tables {
  std::array<uint8_t, kRavEKvrToneTablePoints> tone[2] = {
      Interpolate<uint8_t, kRavEKvrToneTablePoints>(kToneTable0),
      Interpolate<uint8_t, kRavEKvrToneTablePoints>(kToneTable1)};
  std::array<uint16_t, kRavEKvrContrastPoints> adjust[2] = {
      Interpolate<uint16_t, kRavEKvrContrastPoints>(kAdjust0),
      Interpolate<uint16_t, kRavEKvrContrastPoints>(kAdjust1)};
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// n points (i / (n - 1), table[i] / (n - 1)) of an adjustment table.
int16_t AdjustmentCurve(RavZCurve& out, const uint16_t* table, int32_t n) {
  std::unique_ptr<_RAVZVECTOR2[]> p(RavZCurve::NewPointArray(n));
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i)
    p[i] = _RAVZVECTOR2{static_cast<double>(i) / (n - 1), static_cast<double>(table[i]) / (n - 1)};
  return out.SetPoints(p.get(), n, false);
}

struct Shared {
  std::once_flag once;
  std::atomic<bool> built{false};
  RavZCurve low;
  RavZCurve high;
};

Shared& GetShared() {
  static Shared shared;
  return shared;
}

}  // namespace

double RavEKvrLevelFactor(int32_t level) {
  static constexpr double kFactors[14] = {0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.125, 1.25, 1.5, 1.7, 1.9, 2.1};
  return (level >= -4 && level <= 9) ? kFactors[level + 4] : 1.0;
}

int16_t RavEKvrMakeToneCurves(RavZCurve* a, RavZCurve* b) {
  if (!a || !b) return -1;
  const Tables& t = GetTables();
  if (AdjustmentCurve(*a, t.adjust[0].data(), kRavEKvrContrastPoints) != 0) return -1;
  return AdjustmentCurve(*b, t.adjust[1].data(), kRavEKvrContrastPoints);
}

int16_t RavEKvrSharedToneCurves(int32_t n, RavZCurve* low, RavZCurve* high) {
  Shared& shared = GetShared();
  if (n >= 2 && n <= kRavEKvrContrastPoints) {
    // A build that cannot allocate throws, so that the next call tries again.
    try {
      std::call_once(shared.once, [&] {
        const Tables& t = GetTables();
        if (AdjustmentCurve(shared.low, t.adjust[0].data(), n) != 0 ||
            AdjustmentCurve(shared.high, t.adjust[1].data(), n) != 0)
          throw std::bad_alloc();
        shared.built.store(true, std::memory_order_release);
      });
    } catch (const std::exception&) {
      return -1;
    }
  }
  // Once built, the curves are only read.
  if (!shared.built.load(std::memory_order_acquire)) return -1;
  if (low) *low = shared.low;
  if (high) *high = shared.high;
  return 0;
}

const uint8_t* RavEKvrBuiltinToneTable(int32_t which) { return GetTables().tone[which == 0 ? 0 : 1].data(); }

const uint16_t* RavEKvrAdjustmentTable(int32_t which) { return GetTables().adjust[which == 0 ? 0 : 1].data(); }

// A point at every input level, so the table's 8-bit steps reach the output
// (docs/kept-behaviours.md).
int16_t RavEKvrByteTableCurve(RavZCurve& out, const uint8_t* table, int32_t n) {
  if (!table || n < 2) return -1;
  std::unique_ptr<_RAVZVECTOR2[]> p(RavZCurve::NewPointArray(n));
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i)
    p[i] = _RAVZVECTOR2{static_cast<double>(i) / (n - 1), RavZMinDouble(table[i], 255.0) / 255.0};
  return out.SetPoints(p.get(), n, false);
}

int16_t RavEKvrIdentityToneCurve(RavZCurve& out) {
  std::unique_ptr<_RAVZVECTOR2[]> p(RavZCurve::NewPointArray(kRavEKvrToneTablePoints));
  if (!p) return -1;
  for (int32_t i = 0; i < kRavEKvrToneTablePoints; ++i) {
    const double v = static_cast<double>(i) / (kRavEKvrToneTablePoints - 1);
    p[i] = _RAVZVECTOR2{v, v};
  }
  return out.SetPoints(p.get(), kRavEKvrToneTablePoints, false);
}
