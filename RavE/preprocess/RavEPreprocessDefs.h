// What the raw pre-processing stages share: their class ids, the working
// pixel formats that pass between the stages of a pair or trio (with their
// records), the CFA code of a line's first sample, saturation, and the way
// a stage adds its values to a chain's cache key.
//
// The working records are packed: a stage steps through a line at the
// record size, and lines handed in by a consumer carry no alignment promise
// beyond two bytes.  Fields a stage does not compute are written as 0, so
// equal inputs always give equal bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/demosaic_core/RavECFACode.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZRect.h"

// --- Class ids ---------------------------------------------------------------------------
inline constexpr int32_t RAVE_CLASSID_BAND_NR_D200_PRE = 3670;
inline constexpr int32_t RAVE_CLASSID_BAND_NR_D200 = 3680;
inline constexpr int32_t RAVE_CLASSID_BAND_NR_FIRST = 3682;
inline constexpr int32_t RAVE_CLASSID_BAND_NR_SECOND = 3684;
inline constexpr int32_t RAVE_CLASSID_BAND_NR = 3686;
inline constexpr int32_t RAVE_CLASSID_CROMANR2_PREPROCESS = 3450;
inline constexpr int32_t RAVE_CLASSID_CROMANR2 = 3460;
inline constexpr int32_t RAVE_CLASSID_CROMANR2_H = 3470;
inline constexpr int32_t RAVE_CLASSID_CROMANR2_V = 3480;
inline constexpr int32_t RAVE_CLASSID_FILTER_INTERGRAD = 3490;
inline constexpr int32_t RAVE_CLASSID_FILTER_S452S = 3710;
inline constexpr int32_t RAVE_CLASSID_FILTER_S452S_SECOND = 3720;
inline constexpr int32_t RAVE_CLASSID_FILTER_S452S_BACKEND = 3730;
inline constexpr int32_t RAVE_CLASSID_FILTER_S2S = 3740;
inline constexpr int32_t RAVE_CLASSID_FILTER_S2S_BACKEND = 3745;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_DEFECTS = 4010;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_TMC = 4020;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_NR = 4060;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_SR2BAYER = 4070;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_NR2 = 4062;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_OB = 4082;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_LPFH = 4085;
inline constexpr int32_t RAVE_CLASSID_DEVELOP_LPFV = 4086;

// The widest half-width or radius of the band noise stages: their sums stay
// within 32 bits and their windows bounded.
inline constexpr int32_t RAVE_BAND_NR_MAX_WIDTH = 16383;

// --- Working pixel formats ---------------------------------------------------------------
inline constexpr int32_t RAVE_PIXEL_D200_BAYER = 4023;  // _RAVEPIXEL4023
inline constexpr int32_t RAVE_PIXEL_D200_BGR = 4032;    // _RAVEPIXEL4032
inline constexpr int32_t RAVE_PIXEL_LPF = 4035;         // _RAVEPIXEL4035
inline constexpr int32_t RAVE_PIXEL_BAND_H = 4036;      // _RAVEPIXEL4036
inline constexpr int32_t RAVE_PIXEL_BAND_D = 4037;      // _RAVEPIXEL4037
inline constexpr int32_t RAVE_PIXEL_BAND_H48 = 4038;    // _RAVEPIXEL4038
inline constexpr int32_t RAVE_PIXEL_BAND_D48 = 4039;    // _RAVEPIXEL4039
// The second chroma noise-reduction family's records: a whole demosaic
// record (4010 of 14 bytes, 4011 of 18) with what the pass after needs.
inline constexpr int32_t RAVE_PIXEL_CROMANR2_KX1 = 4026;    // _RAVEPIXEL4026
inline constexpr int32_t RAVE_PIXEL_CROMANR2_KX1SR = 4027;  // _RAVEPIXEL4027
inline constexpr int32_t RAVE_PIXEL_CROMANR2H_KX1 = 4028;   // _RAVEPIXEL4028
inline constexpr int32_t RAVE_PIXEL_CROMANR2H_KX1SR = 4029; // _RAVEPIXEL4029

#pragma pack(push, 1)
// Column band measurement of a Bayer sample: the weighted second difference
// and its weight.
struct _RAVEPIXEL4023 {
  uint16_t sample;
  uint16_t pad;
  int32_t value;
  int32_t weight;
};
// The same per channel of a BGR48 pixel.
struct _RAVEPIXEL4032 {
  uint16_t sample[3];
  uint16_t pad;
  int32_t value[3];
  int32_t weight[3];
};
// Horizontal low-pass of a Bayer sample: the sample, the low-pass of its own
// colour (0 at green sites) and the green value (interpolated at red and
// blue sites, low-passed at green ones).
struct _RAVEPIXEL4035 {
  uint16_t sample;
  uint16_t colour;
  uint16_t green;
};
// A Bayer sample and its horizontal sigma mean.
struct _RAVEPIXEL4036 {
  uint16_t sample;
  uint16_t pad;
  int32_t mean;
};
// A Bayer sample and its three band correction terms (row, column, residue).
struct _RAVEPIXEL4037 {
  uint16_t sample;
  int16_t d[3];
};
// A BGR48 pixel and its horizontal sigma means.
struct _RAVEPIXEL4038 {
  uint16_t sample[3];
  uint16_t mean[3];
};
// A BGR48 pixel and its three correction terms per channel: d[term][channel].
struct _RAVEPIXEL4039 {
  uint16_t sample[3];
  int16_t d[3][3];
};
// The pre-pass of the second chroma family on a 4010 record: the record,
// its box-smoothed colour and the similarity threshold (0: left alone).
struct _RAVEPIXEL4026 {
  uint8_t record[14];
  uint16_t smoothed[3];
  uint16_t threshold;
};
// The same on a 4011 record.
struct _RAVEPIXEL4027 {
  uint8_t record[18];
  uint16_t smoothed[3];
  uint16_t threshold;
};
// The horizontal pass's result: the record with its colour replaced, and
// the threshold for the vertical pass.
struct _RAVEPIXEL4028 {
  uint8_t record[14];
  uint16_t threshold;
};
struct _RAVEPIXEL4029 {
  uint8_t record[18];
  uint16_t threshold;
};
#pragma pack(pop)

static_assert(sizeof(_RAVEPIXEL4026) == 22);
static_assert(sizeof(_RAVEPIXEL4027) == 26);
static_assert(sizeof(_RAVEPIXEL4028) == 16);
static_assert(sizeof(_RAVEPIXEL4029) == 20);
static_assert(sizeof(_RAVEPIXEL4023) == 12);
static_assert(sizeof(_RAVEPIXEL4032) == 32);
static_assert(sizeof(_RAVEPIXEL4035) == 6);
static_assert(sizeof(_RAVEPIXEL4036) == 8);
static_assert(sizeof(_RAVEPIXEL4037) == 8);
static_assert(sizeof(_RAVEPIXEL4038) == 12);
static_assert(sizeof(_RAVEPIXEL4039) == 24);

// --- Small helpers -----------------------------------------------------------------------

// The CFA code of the sample at (x, y) for a source whose code is `code`:
// 0..3 are XORed with the parities, 4..7 and 8..11 stay in their group,
// anything else (negative codes included) is -1.
inline int32_t RavEPreCFACode(int32_t code, int32_t x, int32_t y) { return code < 0 ? -1 : RavECFACodeAt(x, y, code); }

inline uint16_t RavEPreClampU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
inline int16_t RavEPreClampS16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
inline int32_t RavEPreClampS32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The sigma rule of the band stages: a pair sum s is taken when it lies
// within 2c +- t2 (t2 = 2t).  Sums of two 16-bit samples differ from 2c by at
// most 131070, so t2 is clamped to -1 (nothing taken) .. 262144 (everything
// taken) without changing any answer, and the test is one unsigned compare.
inline int32_t RavEPreSigmaSpan(int64_t t2) { return static_cast<int32_t>(std::clamp<int64_t>(t2, -1, 262144)); }
// 1 when taken, else 0 (an integer, to combine and count without branches).
inline int32_t RavEPreSigmaTakes(int32_t s, int32_t c, int32_t t2) {
  return static_cast<int32_t>(t2 >= 0) &
         static_cast<int32_t>(static_cast<uint32_t>(s - 2 * c + t2) <= 2 * static_cast<uint32_t>(t2));
}

// Adds a stage's own key to the chain key and, when the region key is set
// and the rectangle is not empty, to the region key as well, widening the
// rectangle by the stage's margins (left, top, right, bottom; saturated).
inline void RavEPreAddStageKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect,
                               const RavZCacheManKey& local, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (key) key->AddKey(local);
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    key2->AddKey(local);
    rect->Set(RavEPreClampS32(int64_t{rect->left} - left), RavEPreClampS32(int64_t{rect->top} - top),
              RavEPreClampS32(int64_t{rect->right} + right), RavEPreClampS32(int64_t{rect->bottom} + bottom));
  }
}

inline void RavEPreAddStageKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect,
                               const RavZCacheManKey& local, int32_t margin) {
  RavEPreAddStageKey(key, key2, rect, local, margin, margin, margin, margin);
}
